// The hook script's python3 client, with no nc on the path, connects as nc
// does: when the application's listen queue is full it waits for room
// instead of giving up at once.
#include "core/paths.h"
#include "hook_harness.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// A path that cannot be opened gives an empty string, so a process that ends while it is being
// looked at just fails the searches on its text.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A process whose command line names `word` and that sleeps with a socket
// open: a client waiting in connect.
bool clientWaitsInConnect(const std::string& word) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  // The scan leaves by break, not by return, so that the directory is closed on the way out.
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    // Process folders have names made of digits alone; this drops ".", "..", "self" and the rest.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::filesystem::path dir = std::filesystem::path("/proc") / pid;
    // The arguments in cmdline are separated by NUL bytes, which find passes over, so the word
    // must lie within a single argument.
    if (fileText(dir / "cmdline").find(word) == std::string::npos) continue;
    const std::string stat = fileText(dir / "stat");
    // The state letter comes after the command name, which stands in parentheses and may hold some
    // itself. The last ") " is the right one: in "12 (a) b) S 1" it is the one before S.
    const auto state = stat.rfind(") ");
    if (state == std::string::npos || stat.compare(state + 2, 1, "S") != 0) continue;
    std::error_code error;
    // With the error code, a process that has gone, or whose descriptors may not be listed, gives
    // an empty range instead of an exception.
    for (const auto& fd : std::filesystem::directory_iterator(dir / "fd", error))
      if (std::filesystem::read_symlink(fd.path(), error).string().rfind("socket:", 0) == 0) found = true;
    if (found) break;
  }
  ::closedir(proc);
  return found;
}

// A listener whose queue holds one connection, filled by one that is never
// accepted until a client waits behind it; then that client is served.
class FullQueueServer {
 public:
  FullQueueServer(const std::filesystem::path& path, std::string answer) {
    std::filesystem::create_directories(path.parent_path());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the field, over a zeroed address, keeps the path terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    // A backlog of 0 still lets Linux queue one connection, so this connect succeeds although
    // nobody has accepted it.
    filler_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    filled_ = ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The probe does not block: on a full queue it gets EAGAIN, where a blocking client would
    // sleep in connect.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    full_ = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EAGAIN;
    ::close(probe);
    thread_ = std::thread([this, path, answer = std::move(answer)] {
      // The limit lets the thread end by itself when no client ever comes.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!stop_ && !clientWaitsInConnect(path.string())) {
        if (std::chrono::steady_clock::now() > until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (stop_) return;
      // Set only after a client was seen asleep, and before room is made for it.
      waited_ = true;
      ::close(::accept(listener_, nullptr, nullptr));  // the filler
      // Connections are accepted in the order they came, so after the filler this one is the
      // waiting client.
      const int client = ::accept(listener_, nullptr, nullptr);
      std::string envelope;
      char buffer[4096];
      // The newline is looked for before each read, since another read after a whole envelope
      // would block on a client that is itself waiting for the answer.
      for (ssize_t n; envelope.find('\n') == std::string::npos && (n = ::read(client, buffer, sizeof buffer)) > 0;)
        envelope.append(buffer, size_t(n));
      const std::string reply = answer + "\n";
      (void)::write(client, reply.data(), reply.size());
      ::close(client);
    });
  }
  ~FullQueueServer() {
    stop_ = true;
    thread_.join();
    ::close(filler_);
    ::close(listener_);
  }
  bool full() const { return filled_ && full_; }
  bool waited() const { return waited_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  bool filled_ = false;
  bool full_ = false;
  // Shared between the test's thread, which sets stop_, and the server's thread, which sets
  // waited_.
  std::atomic<bool> stop_{false}, waited_{false};
  std::thread thread_;
};

TEST(HookConnect, ThePython3ClientWaitsForRoomInAFullListenQueue) {
  struct Case {
    const char* name;
    std::string input;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"a guard, within its 2 s limit", R"({"session_id":"s1","hook_event_name":"PreToolUse","tool_name":"Bash"})",
       R"({"hookSpecificOutput":{"permissionDecision":"ask"}})"},
      {"a permission request, with no limit", R"({"session_id":"s1","hook_event_name":"PermissionRequest"})",
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // No nc anywhere the script looks: only python3 can send.
    const auto tools = home / "tools";
    std::filesystem::create_directories(tools);
    // Links to single tools, rather than /usr/bin itself on the path, keep nc out of reach.
    for (const char* tool : {"tr", "sed", "cat", "grep", "ps", "python3"})
      std::filesystem::create_symlink(std::filesystem::path("/usr/bin") / tool, tools / tool);
    auto text = fileText(hookScriptSource());
    // The searched text is 11 characters long and does not occur in its replacement, so the loop
    // comes to an end.
    for (auto at = text.find("/usr/bin/nc"); at != std::string::npos; at = text.find("/usr/bin/nc"))
      text.replace(at, 11, "/nonexistent/nc");
    const auto script = home / "hook.sh";
    std::ofstream(script) << text;

    FullQueueServer server(agentSocketPath(home.path()), c.answer);
    // Without a full queue the client would connect at once and the test would prove nothing.
    ASSERT_TRUE(server.full());
    const auto outcome =
        runHookScript(home.path(), script, {.args = {"claude"}, .input = c.input, .path = tools.string()});
    EXPECT_EQ(outcome.exitCode, 0);
    // The right output alone could also come from a client that never had to wait.
    EXPECT_TRUE(server.waited());
    EXPECT_EQ(outcome.out, c.answer + "\n");
  }
}

}  // namespace
