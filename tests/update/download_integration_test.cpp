/*
 * Runs the release client against a local HTTPS server, with real TLS and real files, to check
 * downloads, the catalog fetch and the rule for redirects. Blocking client calls go through
 * offMain, which moves them to another thread so that the server can answer on this one, and hands
 * back the release error or nothing. Tests set up a route, make the call, and then check the error
 * together with what was left on disk. The redirect rule needs no server and is checked directly.
 */
#include "https_server.h"
#include "release_fixture.h"
#include "temp_home.h"
#include "update/bundle.h"
#include "update/net/release_client.h"
#include "update/release_error.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <future>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// Runs a blocking call on its own thread while the server runs here; the
// error it ended with, if any.
std::optional<NimbarReleaseError> offMain(const std::function<void()>& call) {
  // The lambda can hold call by reference because get() below waits for the thread before this
  // function returns.
  auto result = std::async(std::launch::async, [&]() -> std::optional<NimbarReleaseError> {
    try {
      call();
      return std::nullopt;
    } catch (const NimbarReleaseFailure& failure) {
      return failure.error();
    }
  });
  // A wait of zero only asks whether the call has ended, so waitUntil stays free to let the server
  // work between two looks.
  test::waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                  120000);
  // An exception other than NimbarReleaseFailure is thrown again here and fails the test.
  return result.get();
}

// Lists entries directly inside the two temporary folders whose names start with prefix. A
// variable that is unset or names no folder is skipped, so with neither usable the result is
// empty.
std::vector<std::string> leftovers(const std::string& prefix) {
  std::vector<std::string> found;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* folder = std::getenv(name);
    if (!folder || !fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  return found;
}

TEST(RedirectRule, OnlyHttpsToTheListedHostsOnTheDefaultPort) {
  const std::vector<std::string> hosts{"releases.example", "files.example"};
  struct Case {
    const char* url;
    bool allowed;
  };
  // Hosts must match in full, so a subdomain of a listed host is refused. Writing out port 443
  // changes nothing, as it is the https default, and a user name is refused even on a listed host.
  for (const Case& c : std::vector<Case>{{"https://files.example/a", true},
                                         {"https://files.example:443/a", true},
                                         {"https://files.example:8443/a", false},
                                         {"http://files.example/a", false},
                                         {"https://evil.example/a", false},
                                         {"https://sub.files.example/a", false},
                                         {"https://user@files.example/a", false},
                                         {"https://user:pw@files.example/a", false},
                                         {"", false}})
    EXPECT_EQ(nimbarRedirectAllowed(QUrl(c.url), hosts), c.allowed) << c.url;
}

// The order of the members matters: the server is built from a folder in home_, and the
// constructor body then gives its certificates to client_.
class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() : server_(home_ / "tls") {
    client_.setExtraCertificates(server_.certificates());
  }
  fs::path to(const std::string& name) { return home_ / name; }

  test::TempHome home_;
  test::HttpsServer server_;
  NimbarReleaseClient client_{NimbarReleaseSettings{}};
};

TEST_F(DownloadTest, SizeLimitStatusTruncationAndTrust) {
  const QByteArray body(1000, 'z');
  server_.route("/file", {200, body, {}, -1, -1});
  server_.route("/short", {200, body, {}, 2000, 1000});
  server_.route("/moved", {302, "", "http://127.0.0.1/file", -1, -1});
  struct Case {
    const char* name;
    std::string url;
    int64_t limit;
    bool good;
  };
  // The body is 1000 bytes, so limits of 1000 and 999 test both sides of the edge. The other
  // failing cases have a limit of 5000, well above the body, so that size cannot be what refuses
  // them.
  const std::vector<Case> cases = {
      {"exact limit", server_.base() + "/file", 1000, true},
      {"one byte over the limit", server_.base() + "/file", 999, false},
      {"404", server_.base() + "/none", 5000, false},
      {"server closes early", server_.base() + "/short", 5000, false},
      {"redirect refused", server_.base() + "/moved", 5000, false},
      {"plain http", "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/file", 5000, false},
  };
  for (const auto& c : cases) {
    const fs::path file = to(c.name);
    const auto error = offMain([&] { client_.download(c.url, file, c.limit); });
    if (c.good) {
      EXPECT_FALSE(error) << c.name;
      EXPECT_EQ(test::readText(file), body.toStdString()) << c.name;
    } else {
      // An empty optional is not equal to an error, so a download that wrongly succeeds fails here
      // as well.
      EXPECT_EQ(error, NimbarReleaseError::unavailable) << c.name;
      EXPECT_FALSE(fs::exists(file)) << c.name;
    }
  }
  // The destination must not exist beforehand.
  EXPECT_EQ(offMain([&] { client_.download(server_.base() + "/file", to("exact limit"), 5000); }),
            NimbarReleaseError::unavailable);
  // Without the test's CA the server is not trusted.
  NimbarReleaseClient untrusting{NimbarReleaseSettings{}};
  EXPECT_EQ(offMain([&] { untrusting.download(server_.base() + "/file", to("untrusted"), 5000); }),
            NimbarReleaseError::unavailable);
  // Runs after good and failed downloads alike, so neither may leave a partial file beside its
  // destination.
  for (const auto& entry : fs::directory_iterator(home_.path()))
    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
}

TEST_F(DownloadTest, CatalogIsFetchedCheckedAndLeavesNoFile) {
  const auto key = test::makeReleaseKey(home_ / "keys");
  const std::string base = server_.base() + "/rel";
  NimbarReleaseClient client(test::testSettings(key, base));
  client.setExtraCertificates(server_.certificates());
  test::makeReleaseFiles(home_ / "files");
  const auto packaged = test::packageRelease(home_ / "files", "2.0.0", key, home_ / "out", base);
  // Built from a really packaged release, with one unknown field added to show that such fields do
  // not make a catalog unusable.
  nlohmann::json catalog = packaged.release().toJson();
  catalog["extra"] = true;
  server_.route("/rel/latest/download/nimbar-update.json",
                {200, QByteArray::fromStdString(catalog.dump()), {}, -1, -1});
  NimbarRelease found;
  // found is written on the other thread; reading it afterwards is sound because offMain returns
  // after that thread's result is ready.
  EXPECT_FALSE(offMain([&] { found = client.latest(); }));
  EXPECT_EQ(found.version, "2.0.0");

  nlohmann::json missing = catalog;
  missing.erase("minimumSystemVersion");
  server_.route("/rel/latest/download/nimbar-update.json",
                {200, QByteArray::fromStdString(missing.dump()), {}, -1, -1});
  // A catalog that arrives but lacks a required field is incompatible, whereas one that cannot be
  // fetched is unavailable.
  EXPECT_EQ(offMain([&] { client.latest(); }), NimbarReleaseError::incompatible);

  QByteArray big = QByteArray::fromStdString(catalog.dump());
  // Spaces after the JSON keep it valid, so only the length counts: first one byte over
  // kCatalogLimit, then, after chop(1), exactly at it.
  big += QByteArray(NimbarReleaseClient::kCatalogLimit + 1 - big.size(), ' ');
  server_.route("/rel/latest/download/nimbar-update.json", {200, big, {}, -1, -1});
  EXPECT_EQ(offMain([&] { client.latest(); }), NimbarReleaseError::unavailable);
  big.chop(1);
  server_.route("/rel/latest/download/nimbar-update.json", {200, big, {}, -1, -1});
  EXPECT_FALSE(offMain([&] { client.latest(); })) << "exactly the limit is accepted";

  server_.route("/rel/latest/download/nimbar-update.json", {404, "", {}, -1, -1});
  EXPECT_EQ(offMain([&] { client.latest(); }), NimbarReleaseError::unavailable);

  // Taken after the earlier fetches, so the comparison below covers the keyless client alone.
  const int before = server_.requests();
  NimbarReleaseClient keyless(NimbarReleaseSettings{base, {}, ""});
  keyless.setExtraCertificates(server_.certificates());
  EXPECT_EQ(offMain([&] { keyless.latest(); }), NimbarReleaseError::unavailable);
  EXPECT_EQ(server_.requests(), before) << "without a key nothing is fetched";
  EXPECT_TRUE(leftovers("zarn-nimbar-catalog-").empty());
}

}  // namespace
}  // namespace nimbar
