/*
 * Runs a companion program as a child process and steers it through files in a control folder,
 * while the link under test lives in this process and reports through hooks that append to the
 * fixture's vectors. The constructor builds a temporary home with the program and its desktop
 * entry. A test then adjusts hooks or paths, calls makeBridge(), startCompanion() and the bridge's
 * start(). From there send() and command() act on the companion's side, and readLines() and
 * accepts() show what it saw.
 */
#include "link_fixture.h"

#include "companion/fenwa/fenwa_identity.h"
#include "spawn_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace nimbar::test {

namespace fs = std::filesystem;

fs::path fakeProgram() { return binaryDir() / "companion-test/nimbar_fake_fenwa"; }

LinkFixture::LinkFixture() {
  // Both variables point inside the temporary home, so a lookup that follows them finds the entry
  // written here and not one installed on the machine.
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home / "system-share").c_str(), 1);
  unsetenv("ZARN_NIMBAR_BRIDGE");
  fs::create_directories(installedProgram().parent_path());
  fs::copy_file(fakeProgram(), installedProgram());
  installAt(installedProgram());
  controlDir = home / "control";
  fs::create_directories(control());
  fs::create_directories(home / ".zarn-nimbar");
  hooks.pauseAfterEnd = 0.05;
  hooks.pauseAfterFailure = 0.1;
  hooks.update = [this](const std::string& t) { updates.push_back(t); };
  hooks.pluginsUpdate = [this](const std::string& t) { plugins.push_back(t); };
  hooks.ack = [this](const std::string& t) { acks.push_back(t); };
  hooks.openAgent = [this](const std::string& t) { opened.push_back(t); };
  hooks.notify = [this](const std::string& title, const std::string& body, const std::string& session, bool sound) {
    notices.push_back(title + "|" + body + "|" + session + "|" + (sound ? "sound" : "quiet"));
  };
  hooks.linkChanged = [this](bool up) { links.push_back(up); };
  hooks.preferences = [](const std::string& json) -> std::optional<std::string> {
    return R"({"asked":)" + json + "}";
  };
  hooks.agentSession = [](const nlohmann::json& request) {
    return [request] { return nlohmann::json{{"echo", request}}; };
  };
  const fs::path h = home.path();
  // Wraps the real check to keep its verdict. It runs on the reader thread, hence its own copy of
  // the home path and the lock in onMainRecord().
  hooks.checkPeer = [this, h](pid_t pid, uid_t uid) {
    auto verdict = fenwaCheckPeer(pid, uid, fenwaBundle(), h);
    onMainRecord(verdict.trusted ? "trusted" : verdict.reason);
    return verdict;
  };
}

LinkFixture::~LinkFixture() {
  // The link goes before the children: its hooks write into this object, and killing a companion
  // first would look to it like an ended connection.
  bridge.reset();
  for (pid_t pid : children) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

void LinkFixture::installAt(const fs::path& program) {
  writeText(home / ".local/share/applications" / (fenwaBundle() + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=Fenwa\nExec=" + program.string() + " %U\n");
}

void LinkFixture::onMainRecord(const std::string& text) {
  std::lock_guard lock(peersLock);
  peers.push_back(text);
}

std::vector<std::string> LinkFixture::peerVerdicts() {
  std::lock_guard lock(peersLock);
  return peers;
}

std::string LinkFixture::socketPath() const { return pathOverride.empty() ? fenwaSocketPath(home.path()) : pathOverride; }

// `prefix` goes in front of the program, so {"/usr/bin/python3"} gives "python3 listen.py <socket>
// <control>".
void LinkFixture::startCompanion(const fs::path& program, const std::string& path,
                                 const std::vector<std::string>& prefix) {
  std::vector<std::string> args = prefix;
  args.push_back((program.empty() ? installedProgram() : program).string());

  args.push_back(path.empty() ? socketPath() : path);
  args.push_back(control().string());
  // A companion started earlier may have left this file, which would end the wait below too soon.
  fs::remove(control() / "ready");
  pid_t pid = spawnProcess(args, {{"PATH", "/usr/bin:/bin"}}, {});
  ASSERT_GT(pid, 0);
  children.push_back(pid);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(control() / "ready"); }, 10000));
}

void LinkFixture::makeBridge() {
  // The path is worked out anew at each request, and `pathAsked` lets a test count the link's
  // tries even when no connection comes about.
  bridge = std::make_unique<FenwaBridge>(hooks, [] { return std::string("1.2.3"); }, [this] {
    ++pathAsked;
    return socketPath();
  });
}

void LinkFixture::send(const std::string& bytes) {
  writeText(control() / "out.tmp", bytes);
  // The rename makes the file appear whole, since the companion polls for this name. It looks only
  // while serving a connection and removes the file after writing, so a send made before the link
  // connects waits here.
  fs::rename(control() / "out.tmp", control() / "out");
  ASSERT_TRUE(waitUntil([&] { return !fs::exists(control() / "out"); }, 20000));
}

void LinkFixture::command(const std::string& word) {
  writeText(control() / "cmd.tmp", word);
  fs::rename(control() / "cmd.tmp", control() / "cmd");
  ASSERT_TRUE(waitUntil([&] { return !fs::exists(control() / "cmd"); }));
}

std::string LinkFixture::readLog() const {
  return fs::exists(control() / "read.log") ? readText(control() / "read.log") : std::string();
}

// Parses without exceptions: a last line still being written becomes a discarded value.
std::vector<nlohmann::json> LinkFixture::readLines() const {
  std::vector<nlohmann::json> lines;
  std::istringstream in(readLog());
  std::string line;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line, nullptr, false));
  return lines;
}

int LinkFixture::accepts() const {
  if (!fs::exists(control() / "accepts")) return 0;
  auto text = readText(control() / "accepts");
  return int(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace nimbar::test
