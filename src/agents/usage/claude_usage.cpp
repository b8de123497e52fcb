/*
 * Turns Claude's rate-limit JSON into quota windows, and finds, checks and renews the sign-in. The
 * status-line payload and the endpoint's answer differ in field names and date format, so each has
 * its own reader, while windowsOf does the shared walk over the windows. The sign-in is passed
 * around as raw JSON text, and the token and expiry checks each parse it again through oauth.
 * Renewal starts the command line as a child process and blocks the calling thread until that
 * child has been reaped.
 */
#include "agents/usage/claude_usage.h"

#include "agents/usage/json_number.h"
#include "core/process_run.h"
#include "core/fd/unique_fd.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/fd/regular_file.h"
#include "core/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>


namespace nimbar {

namespace {

namespace fs = std::filesystem;

// The credentials file holds the sign-in and the MCP servers' tokens, a few
// kilobytes; anything larger is not a credentials file.
constexpr std::uint64_t kCredentialsLimit = 1 << 20;

// Reads the listed windows with the given reader; none without any.
template <typename Read>
std::optional<AgentQuota> windowsOf(const nlohmann::json& object, std::initializer_list<const char*> keys,
                                    AgentDate now, Read read) {
  // Windows come out in the order of the keys, not of the JSON. One that is missing, not an object
  // or refused by the reader is skipped without losing the others.
  AgentQuota quota{"claude", {}, now};
  for (const char* key : keys) {
    const auto* w = jsonMember(object, key);
    if (!w || !w->is_object()) continue;
    if (auto window = read(key, *w)) quota.windows.push_back(std::move(*window));
  }
  if (quota.windows.empty()) return std::nullopt;
  return quota;
}

// The seconds a 429 asks to wait.
double retrySeconds(const std::optional<std::string>& header) {
  double x = 600;
  if (header) {
    // std::from_chars does not skip leading blanks, so they are trimmed first.
    const std::string text = trimmedText(*header, spacesAndTabs);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "900" is taken, while "900s" or an HTTP date keeps the
    // 600.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) x = value;
  }
  // std::from_chars also accepts "nan", and std::max would hand it through because every
  // comparison with it is false.
  if (std::isnan(x)) return 300;
  return std::max(x, 300.0);
}

// Returns a copy, since the parsed root ends with this function.
std::optional<nlohmann::json> oauth(const std::string& credentials) {
  const auto root = parseJson(credentials);
  if (!root || !root->is_object()) return std::nullopt;
  const auto* object = jsonMember(*root, "claudeAiOauth");
  if (!object || !object->is_object()) return std::nullopt;
  return *object;
}

// The stored time is in milliseconds and `now` in seconds: 1700000000000 is compared as
// 1700000000. The exact moment already counts as expired.
bool expired(const nlohmann::json& oauth, AgentDate now) {
  const auto expiresAt = jsonNumberAt(oauth, "expiresAt");
  return expiresAt && now >= *expiresAt / 1000.0;
}

// Makes two spellings of a folder comparable without touching the disk, so links are not resolved.
// "/home/u/.claude/" has an empty last part after normalising, and its parent path is
// "/home/u/.claude".
fs::path standardised(const fs::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
  return normal;
}

bool executableFile(const fs::path& path) {
  std::error_code error;
  // Folders usually pass the X_OK test too, hence the check for a regular file first. A link to an
  // executable file is accepted.
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Waits for the child up to `limitSeconds`; kills it after that.
int waitWithLimit(pid_t pid, double limitSeconds) {
  // A pidfd becomes readable when its process ends, which lets poll wait for the child with a
  // timeout and without a SIGCHLD handler.
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd) {
    pollfd watch{pidfd.get(), POLLIN, 0};
    int ready;
    do ready = ::poll(&watch, 1, static_cast<int>(limitSeconds * 1000));
    while (ready < 0 && errno == EINTR);
    // Only a timeout gives 0. The child has not been reaped yet, so its pid cannot have passed to
    // another process.
    if (ready == 0) ::kill(pid, SIGKILL);
  }
  int status = 0;
  // Reaps the child after a kill as well, so no zombie stays behind; the status then reports a
  // signal instead of an exit.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::optional<AgentQuota> agentClaudeQuota(const nlohmann::json& payload, AgentDate now) {
  const auto* limits = jsonMember(payload, "rate_limits");
  if (!limits || !limits->is_object()) return std::nullopt;
  return windowsOf(*limits, {"five_hour", "seven_day", "spend_limit"}, now,
                   [](const char* key, const nlohmann::json& w) -> std::optional<AgentQuotaWindow> {
                     const auto used = jsonNumberAt(w, "used_percentage");
                     if (!used) return std::nullopt;
                     // A reported 104 becomes 100. The reset time is a number here and may be
                     // missing.
                     return AgentQuotaWindow{key, std::clamp(*used, 0.0, 100.0), jsonNumberAt(w, "resets_at")};
                   });
}

std::optional<AgentQuota> agentClaudeUsageQuota(const nlohmann::json& answer, AgentDate now) {
  return windowsOf(answer, {"five_hour", "seven_day"}, now,
                   [](const char* key, const nlohmann::json& w) -> std::optional<AgentQuotaWindow> {
                     const auto used = jsonNumberAt(w, "utilization");
                     if (!used) return std::nullopt;
                     // This answer gives the reset time as ISO text; without it the window is
                     // still kept.
                     const auto text = jsonMemberText(w, "resets_at");
                     return AgentQuotaWindow{key, std::clamp(*used, 0.0, 100.0),
                                             text ? agentISODate(*text) : std::nullopt};
                   });
}

AgentClaudeUsageResult agentClaudeUsageResponse(int status, const std::optional<std::string>& retryAfter,
                                                const std::optional<std::string>& body, AgentDate now) {
  if (status == 200) {
    // A 200 whose body is missing, not a JSON object or without a usable window counts as failed,
    // not as a wait.
    const auto root = body ? parseJson(*body) : std::nullopt;
    if (root && root->is_object())
      if (auto quota = agentClaudeUsageQuota(*root, now)) return AgentClaudeUsageResult::withQuota(std::move(*quota));
    return AgentClaudeUsageResult::failed();
  }
  if (status == 401 || status == 403) return AgentClaudeUsageResult::retryAfter(1800);
  if (status == 429) return AgentClaudeUsageResult::retryAfter(retrySeconds(retryAfter));
  return AgentClaudeUsageResult::failed();
}

fs::path agentClaudeConfigDir(const fs::path& home, const std::optional<std::string>& configDir) {
  if (configDir && !configDir->empty()) return fs::path(*configDir);
  return home / ".claude";
}

std::optional<std::string> agentClaudeCredentials(const fs::path& home, const std::optional<std::string>& configDir,
                                                  const AgentClaudeSecretLookup& secrets) {
  const fs::path folder = agentClaudeConfigDir(home, configDir);
  // Both sides are normalised, so a configured folder that merely spells out the default one, say
  // with a trailing slash, still asks the secret store.
  const bool ownFolder = standardised(folder) != standardised(home / ".claude");
  if (!ownFolder && secrets)
    if (auto secret = secrets(); secret && !secret->empty()) return secret;
  const fs::path file = folder / ".credentials.json";
  auto text = readRegularFile(file, kCredentialsLimit);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link is logged too, while a file that
  // simply isn't there stays silent.
  if (!text && fs::exists(fs::symlink_status(file, ec)))
    logOnce(logGeneral(), "claude-credentials|" + file.string(),
            "Claude credentials " + file.string() + " are not a readable file of at most 1 MiB; no credentials");
  return text;
}

std::optional<std::string> agentClaudeAccessToken(const std::string& credentials, AgentDate now) {
  const auto object = oauth(credentials);
  if (!object) return std::nullopt;
  const auto token = jsonMemberText(*object, "accessToken");
  if (!token || token->empty()) return std::nullopt;
  // The range runs from 0x21 to 0x7E; a token with a line break or other stray byte is refused,
  // not trimmed.
  if (!std::all_of(token->begin(), token->end(), [](char c) { return c >= '!' && c <= '~'; })) return std::nullopt;
  if (expired(*object, now)) return std::nullopt;
  return token;
}

bool agentClaudeTokenExpired(const std::string& credentials, AgentDate now) {
  const auto object = oauth(credentials);
  // Text without a readable sign-in gives false, so false alone does not mean that there is a
  // usable token.
  return object && expired(*object, now);
}

std::optional<fs::path> agentClaudeExecutable(const fs::path& home) {
  // The order decides: the first executable found wins, and PATH is not consulted.
  for (const fs::path& candidate : {home / ".local/bin/claude", home / ".claude/local/claude",
                                    fs::path("/opt/homebrew/bin/claude"), fs::path("/usr/local/bin/claude")})
    if (executableFile(candidate)) return candidate;
  return std::nullopt;
}

std::map<std::string, std::string> agentClaudeRenewEnvironment(const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> kept;
  for (const auto& [name, value] : environment) {
    // The prefixes have no underscore, so CLAUDECODE is dropped just like ANTHROPIC_API_KEY.
    const bool dropped = name != "CLAUDE_CONFIG_DIR" && (name.starts_with("CLAUDE") || name.starts_with("ANTHROPIC"));
    if (!dropped) kept.emplace(name, value);
  }
  return kept;
}

std::map<std::string, std::string> agentProcessEnvironment() {
  std::map<std::string, std::string> out;
  for (const std::string& text : processEnvironment()) {
    // Splits at the first sign only, so "A=b=c" gives the name "A" and the value "b=c".
    const auto equals = text.find('=');
    if (equals != std::string::npos) out.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return out;
}

bool agentRenewClaudeLogin(const fs::path& home, const std::map<std::string, std::string>& environment,
                           double limitSeconds) {
  const auto executable = agentClaudeExecutable(home);
  if (!executable) return false;
  std::vector<std::string> envText;
  for (const auto& [name, value] : agentClaudeRenewEnvironment(environment)) envText.push_back(name + "=" + value);
  // The pointers lead into the strings of envText, which must be complete by now: growing it later
  // would move them.
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string program = executable->string();
  // The same holds for args, which must outlive the spawn call. The empty text is passed as an
  // argument of its own.
  std::vector<std::string> args{program, "-p", "/usage", "--setting-sources", "", "--no-session-persistence"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child can neither wait for input nor write into this process's output.
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // The change of folder happens in the child before the program starts, so a relative program
  // path would be looked up from there.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself; without a child there is nothing to wait for.
  if (spawned != 0) return false;
  const int status = waitWithLimit(pid, limitSeconds);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace nimbar
