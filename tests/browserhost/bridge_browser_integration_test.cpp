// Which browser started the host: the first of its six nearest ancestors
// that runs a known browser's executable.

#include "bridge_harness.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbar::test;

namespace {

struct AncestorCase {
  int shellsBetween;    // processes between the browser and the host
  std::string bundle;   // what the host reports
};
void PrintTo(const AncestorCase& c, std::ostream* out) { *out << c.shellsBetween << " between"; }

class BridgeBrowser : public testing::TestWithParam<AncestorCase> {};

// A copy of the shell installed where Chrome's package puts its browser
// stands in for Chrome; it starts the host through a chain of shells.
TEST_P(BridgeBrowser, NamesTheBrowserAmongSixAncestors) {
  TempHome home;
  const auto chrome = home / "opt/google/chrome/chrome";
  std::filesystem::create_directories(chrome.parent_path());
  std::filesystem::copy_file("/bin/sh", chrome);
  const auto hop = home / "hop.sh";
  // Each hop runs the next as a child (the "exit" after it keeps the shell
  // from replacing itself).
  writeText(hop,
            "n=$1; shift\n"
            "if [ \"$n\" -gt 0 ]; then /bin/sh \"$0\" $((n - 1)) \"$@\"; exit $?; fi\n"
            "\"$@\"; exit $?\n");

  FakeAgentApp app(home.path());
  BridgeProcess host(home.path(), {},
                     {chrome.string(), hop.string(), std::to_string(GetParam().shellsBetween),
                      BridgeProcess::program().string()});
  const auto pid = host.hostPid();  // from the info file: the host is serving
  ASSERT_TRUE(pid);
  EXPECT_NE(*pid, host.pid());
  const auto socket = home / (".zarn-nimbar/browser/" + std::to_string(*pid) + ".sock");
  const auto info = home / (".zarn-nimbar/browser/" + std::to_string(*pid) + ".json");
  EXPECT_EQ(readJson(info)["bundle"], GetParam().bundle);
  EXPECT_EQ(json::parse(askHost(socket, "{\"type\":\"status\"}\n").value_or("null"))["bundle"],
            GetParam().bundle);

  host.writeFrame(json{{"type", "chat"}, {"state", "started"}, {"session", "s"}});
  ASSERT_EQ(app.waitFor(1).size(), 1u);
  EXPECT_EQ(app.received()[0]["bundle"], GetParam().bundle);
  EXPECT_EQ(app.received()[0]["payload"]["browser"], GetParam().bundle);
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bridge, BridgeBrowser,
                         testing::Values(AncestorCase{0, "google-chrome.desktop"},
                                         AncestorCase{5, "google-chrome.desktop"},
                                         AncestorCase{6, ""}));

}  // namespace
