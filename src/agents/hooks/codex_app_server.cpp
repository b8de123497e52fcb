/*
 * Has Codex list and trust our hooks by running `codex app-server` as a child process and
 * exchanging one JSON message per line over its standard input and output. A `CodexAppServer` has
 * to be started before other requests are made; a single deadline, set at construction, bounds the
 * waiting for answers, and destruction ends the child. `trustCodexHooks` lists the hooks, writes
 * the missing trust hashes, lists again and records the result, while `confirmCodexTrust` changes
 * nothing in Codex and just records trust that already exists. Both record through `AgentHooks`,
 * so later checks need no child process.
 */
#include "agents/hooks/codex_app_server.h"
#include "agents/hooks/config_file.h"

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/agent_run.h"
#include "agents/hooks/hook_events.h"
#include "core/process_run.h"
#include "core/text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace nimbar {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

CodexTrustError failure(CodexTrustError::Kind kind, std::string message = {}) { return {kind, std::move(message)}; }

// The pointers refer to the strings' own storage, so `texts` must outlive the result and stay
// unchanged while it is used. The closing null is how the spawn call finds the end.
std::vector<char*> cStrings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code ec;
  // The execute test alone would also accept a folder that can be searched, hence the regular-file
  // test before it.
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// The time-out covers the whole session, not each request: with 10 seconds given and 4 spent in
// `start()`, later requests share the remaining 6.
CodexAppServer::CodexAppServer(std::filesystem::path binary, std::filesystem::path home,
                               std::optional<std::vector<std::string>> environment, double timeout)
    : binary_(std::move(binary)),
      home_(std::move(home)),
      environment_(std::move(environment)),
      deadline_(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout))) {}

CodexAppServer::~CodexAppServer() {
  // The child sees its input end before it is asked to stop.
  input_.reset();
  output_.reset();
  // With no child there is nothing to stop, and kill with 0 or -1 would signal a whole group of
  // processes instead of one.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Allows 50 waits of 20 ms, about one second, for a clean exit before SIGKILL. waitpid answers 0
  // while the child runs; any other result means it was reaped or is no longer ours to wait for.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

CodexTrustFailure CodexAppServer::start() {
  // Input through a socket pair, so a child that went away gives a failed
  // send rather than SIGPIPE.
  int in[2], out[2];
  // Close-on-exec keeps our ends out of the child. If it inherited our end of the socket pair, it
  // would not see its input close when we let go. The descriptors duplicated onto 0 and 1 below do
  // not carry the flag.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return failure(CodexTrustError::Kind::launch);
  UniqueFd ourInput(in[0]), childInput(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return failure(CodexTrustError::Kind::launch);
  UniqueFd ourOutput(out[0]), childOutput(out[1]);
  std::vector<std::string> argv{binary_.string(), "app-server"};
  std::vector<std::string> env = environment_ ? *environment_ : processEnvironment();
  auto argvC = cStrings(argv);
  auto envC = cStrings(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childInput.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, childOutput.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, home_.c_str());
  const int rc = ::posix_spawn(&pid_, binary_.c_str(), &actions, nullptr, argvC.data(), envC.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies; ours go, so its exit ends our reads.
  childInput.reset();
  childOutput.reset();
  input_ = std::move(ourInput);
  output_ = std::move(ourOutput);
  // posix_spawn returns the error number instead of setting errno. The pid is unspecified after a
  // failure, so it is set to -1, which `request` and the destructor take as "no child".
  if (rc != 0) {
    pid_ = -1;
    return failure(CodexTrustError::Kind::launch, std::strerror(rc));
  }
  Json result;
  const Json params = {{"clientInfo", {{"name", "zarn_nimbar"}, {"title", "Zarn Nimbar"}, {"version", "1"}}},
                       {"capabilities", nullptr}};
  // The handshake has a fixed order: the initialize request must be answered before the
  // initialized notice goes out, and other requests follow.
  if (auto failed = request("initialize", params, result)) return failed;
  // A notice carries no id and gets no answer. If the child has gone by now, the next request
  // reports it.
  send({{"method", "initialized"}});
  return std::nullopt;
}

bool CodexAppServer::send(const Json& message) {
  // dump() escapes line breaks inside strings, so the added newline is the one that ends the
  // message.
  const std::string line = message.dump() + "\n";
  size_t done = 0;
  while (done < line.size()) {
    // The socket may take part of the line; the loop goes on from there, so after 60 of 100 bytes
    // the next call sends the last 40. MSG_NOSIGNAL turns a closed peer into an error return.
    const ssize_t n = ::send(input_.get(), line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Our answer from the whole lines in the buffer; other lines are dropped.
std::optional<Json> CodexAppServer::takeAnswer(long long id, CodexTrustFailure& failed) {
  // An incomplete last line stays in the buffer until a later read completes it.
  for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
    const Json line = agentParseJson(buffer_.substr(0, end));
    buffer_.erase(0, end + 1);
    if (!line.is_object()) continue;
    auto lineID = line.find("id");
    // Skips notices, which have no id, and answers that belong to another request.
    if (lineID == line.end() || !lineID->is_number_integer() || lineID->get<long long>() != id) continue;
    if (auto error = line.find("error"); error != line.end() && error->is_object()) {
      auto message = error->find("message");
      failed = failure(CodexTrustError::Kind::protocolError,
                       message != error->end() && message->is_string() ? message->get<std::string>() : "");
      // An engaged result means "answered", even for an error; the caller learns of the refusal
      // through `failed`. An empty optional means that more output is needed.
      return Json::object();
    }
    auto result = line.find("result");
    // A result that is missing or not an object becomes an empty object, so callers can search it
    // without checking its type.
    return result != line.end() && result->is_object() ? *result : Json::object();
  }
  return std::nullopt;
}

// Waits for output until the deadline; false at the deadline or at the end
// of the child's output.
bool CodexAppServer::readSome() {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  if (left <= 0) return false;
  pollfd fd{output_.get(), POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(left)) <= 0) return errno == EINTR;
  char chunk[65536];
  const ssize_t n = ::read(output_.get(), chunk, sizeof chunk);
  // Zero bytes means the child closed its output, so waiting longer is pointless; an interrupted
  // read is worth another try.
  if (n <= 0) return n < 0 && errno == EINTR;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

CodexTrustFailure CodexAppServer::request(const std::string& method, const Json& params, Json& result) {
  const long long id = nextID_++;
  // A child that is gone is reported with the same kind as a time-out, which is why the text for
  // that kind mentions both.
  if (pid_ <= 0 || !send({{"id", id}, {"method", method}, {"params", params}}))
    return failure(CodexTrustError::Kind::timeout);
  // The buffer is searched before the first wait, because an earlier read may have brought in more
  // than one line. After the last failed read nothing new can be there, so the loop ends.
  do {
    CodexTrustFailure failed;
    if (auto answer = takeAnswer(id, failed)) {
      result = std::move(*answer);
      return failed;
    }
  } while (readSome());
  return failure(CodexTrustError::Kind::timeout);
}

CodexTrustFailure CodexAppServer::nimbarHooks(std::vector<Json>& hooks) {
  hooks.clear();
  Json result;
  if (auto failed = request("hooks/list", {{"cwds", Json::array({home_.string()})}}, result)) return failed;
  auto data = result.find("data");
  // A reply without a data array gives success with an empty list, so callers must decide for
  // themselves what "no hooks" means.
  if (data == result.end() || !data->is_array()) return std::nullopt;
  for (const auto& item : *data) {
    if (!item.is_object() || !item.contains("hooks") || !item["hooks"].is_array()) continue;
    for (const auto& hook : item["hooks"]) {
      if (!hook.is_object()) continue;
      const Json command = hook.value("command", Json());
      // Keeps hooks whose command mentions our script, so other hooks of the user do not enter the
      // trust checks.
      if (command.is_string() && command.get<std::string>().find(agentHookMarker) != std::string::npos)
        hooks.push_back(hook);
    }
  }
  return std::nullopt;
}

std::string codexTrustFailureText(const CodexTrustError& error) {
  using Kind = CodexTrustError::Kind;
  const std::string detail = error.message.empty() ? std::string() : ": " + error.message;
  switch (error.kind) {
    case Kind::missingBinary: return "no codex executable found in the install folders, $PATH or the login shell";
    case Kind::launch: return "codex app-server could not be started" + detail;
    case Kind::timeout: return "codex app-server gave no answer (it ended or timed out)";
    case Kind::protocolError: return "codex app-server refused a request" + detail;
    case Kind::notTrusted: return "Codex still does not trust every one of our hooks";
  }
  return "unknown failure";
}

// The first match wins: known install folders, then $PATH, then the login shell, which comes last
// because it starts a process and may block for up to 10 seconds.
std::optional<std::filesystem::path> codexBinary(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> folders{home / ".local/bin", home / ".codex/packages/standalone/current/bin",
                                             "/opt/homebrew/bin", "/usr/local/bin", home / ".npm-global/bin",
                                             home / ".bun/bin"};
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    for (size_t start = 0; start <= all.size();) {
      const auto end = std::min(all.find(':', start), all.size());
      // Empty parts are skipped: "/a::/b" yields /a and /b. After the last part `start` becomes 7,
      // one past the length of 6, and the loop ends.
      if (end > start) folders.emplace_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const auto& folder : folders)
    if (isExecutableFile(folder / "codex")) return folder / "codex";
  ProcessRunRequest shell;
  shell.executable = userLoginShell();
  shell.arguments = {"-lc", "command -v codex"};
  shell.environment = processEnvironment();
  shell.timeout = 10;
  shell.killGrace = 1;
  const auto run = processRun(shell);
  const std::string found = trimmedText(run.out, " \t\r\n");
  // "command -v" can also print an alias or a bare function name, so the output counts only if it
  // is an absolute path to an executable file.
  if (run.started && !run.timedOut && found.starts_with("/") && isExecutableFile(found)) return found;
  return std::nullopt;
}

namespace {

bool isTrusted(const Json& hook) { return hook.is_object() && hook.value("trustStatus", Json()) == "trusted"; }

// A listed hook we may trust: our Codex command, in our hooks.json.
bool isOurs(const Json& hook, const std::set<std::string>& commands, const std::string& prefix) {
  const Json command = hook.value("command", Json());
  const Json key = hook.value("key", Json());
  return command.is_string() && commands.count(command.get<std::string>()) && key.is_string() &&
         key.get<std::string>().starts_with(prefix);
}

}  // namespace

// Succeeds once Codex's own listing bears out the trust, not merely because the write was
// accepted.
CodexTrustFailure trustCodexHooks(const std::filesystem::path& binary, const std::filesystem::path& home,
                                  const std::optional<std::vector<std::string>>& environment, double timeout,
                                  int* count) {
  // Cleared first, so each failure below leaves the count at 0.
  if (count) *count = 0;
  const AgentHooks hooks(home);
  CodexAppServer server(binary, home, environment, timeout);
  std::vector<Json> listed;
  if (auto failed = server.start()) return failed;
  if (auto failed = server.nimbarHooks(listed)) return failed;
  // Our entries are in hooks.json, yet Codex lists none of them, so there is nothing to approve
  // and trust cannot be claimed.
  if (listed.empty() && hooks.codex().connected()) return failure(CodexTrustError::Kind::notTrusted);
  const auto commands = hooks.codexCommands();
  // The closing colon ends the file name, so a key from hooks.json.old does not match the prefix
  // for hooks.json.
  const std::string prefix = agentRealPath(hooks.codex().url) + ":";
  Json state = Json::object();
  bool needsTrust = false;
  for (const auto& hook : listed) {
    const Json status = hook.value("trustStatus", Json());
    if (status != "untrusted" && status != "modified") continue;
    // Set even for a hook that fails the test below. Such a hook gets no hash from us, so if the
    // second listing still shows it untrusted, the outcome is `notTrusted` rather than silent
    // success.
    needsTrust = true;
    const Json hash = hook.value("currentHash", Json());
    if (isOurs(hook, commands, prefix) && hash.is_string()) state[hook["key"].get<std::string>()] = {{"trusted_hash", hash}};
  }
  if (needsTrust) {
    Json ignored;
    const Json edit = {{"keyPath", "hooks.state"}, {"value", state}, {"mergeStrategy", "upsert"}};
    if (auto failed = server.request("config/batchWrite", {{"edits", Json::array({edit})}, {"reloadUserConfig", true}},
                                     ignored))
      return failed;
    // Reads the state back, replacing the first list, so that the hashes recorded below are the
    // ones Codex holds after the write.
    if (auto failed = server.nimbarHooks(listed)) return failed;
    for (const auto& hook : listed)
      if (!isTrusted(hook)) return failure(CodexTrustError::Kind::notTrusted);
  }
  hooks.markCodexTrusted(codexTrustedHookHashes(listed));
  // Counts the hooks approved in this call, so it is 0 when there was nothing to approve.
  if (count) *count = static_cast<int>(state.size());
  return std::nullopt;
}

// A returned failure means Codex could not be asked; no failure with `confirmed` false means it
// answered but trust is not complete.
CodexTrustFailure confirmCodexTrust(const std::filesystem::path& binary, const std::filesystem::path& home,
                                    const std::optional<std::vector<std::string>>& environment, double timeout,
                                    bool& confirmed) {
  confirmed = false;
  CodexAppServer server(binary, home, environment, timeout);
  std::vector<Json> listed;
  if (auto failed = server.start()) return failed;
  if (auto failed = server.nimbarHooks(listed)) return failed;
  // An empty list would pass the loop below without a single check, so it must not count as
  // confirmation.
  if (listed.empty()) return std::nullopt;
  for (const auto& hook : listed)
    if (!isTrusted(hook)) return std::nullopt;
  AgentHooks(home).markCodexTrusted(codexTrustedHookHashes(listed));
  confirmed = true;
  return std::nullopt;
}

}  // namespace nimbar
