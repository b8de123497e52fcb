#pragma once

#include "core/fd/unique_fd.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace nimbar {

// Why a talk with `codex app-server` failed. No user-visible text.
struct CodexTrustError {
  enum class Kind { protocolError, missingBinary, launch, timeout, notTrusted };
  Kind kind = Kind::timeout;
  std::string message;  // protocolError: Codex's message
  bool operator==(const CodexTrustError&) const = default;
};
using CodexTrustFailure = std::optional<CodexTrustError>;

// A line for the log that says why the talk failed.
std::string codexTrustFailureText(const CodexTrustError& error);

// One run of `codex app-server`: JSON-RPC without a version member, one
// compact object a line, over the child's standard input and output. Every
// wait of the instance ends at one deadline set at launch. Blocking; one
// thread per instance. The child is terminated and reaped when the instance
// goes.
class CodexAppServer {
 public:
  // `environment`: the child's whole environment ("NAME=value"); none gives
  // ours.
  CodexAppServer(std::filesystem::path binary, std::filesystem::path home,
                 std::optional<std::vector<std::string>> environment, double timeout);
  ~CodexAppServer();
  CodexAppServer(const CodexAppServer&) = delete;
  CodexAppServer& operator=(const CodexAppServer&) = delete;

  // Launches the child and completes the handshake.
  CodexTrustFailure start();
  // Sends one request and waits for its answer; `result` is its "result"
  // object, or {} when it has none.
  CodexTrustFailure request(const std::string& method, const nlohmann::json& params, nlohmann::json& result);
  // Writes one message; false when the child no longer reads.
  bool send(const nlohmann::json& message);
  // Our hooks (commands carrying the hook marker) as Codex lists them for
  // `home`.
  CodexTrustFailure nimbarHooks(std::vector<nlohmann::json>& hooks);

 private:
  std::optional<nlohmann::json> takeAnswer(long long id, CodexTrustFailure& failure);
  bool readSome();

  std::filesystem::path binary_;
  std::filesystem::path home_;
  std::optional<std::vector<std::string>> environment_;
  std::chrono::steady_clock::time_point deadline_;
  std::string buffer_;
  long long nextID_ = 1;
  pid_t pid_ = -1;
  UniqueFd input_;
  UniqueFd output_;
};

// The codex executable: the usual install folders under `home`, then
// /opt/homebrew/bin, /usr/local/bin and $PATH, then `command -v codex` in
// the login shell (10 s, input from /dev/null).
std::optional<std::filesystem::path> codexBinary(const std::filesystem::path& home);

// Makes Codex trust our hooks and records the trust; `count` is how many
// hooks were written as trusted. Only hooks whose command is our Codex
// command and whose key names our hooks.json are trusted; anything else
// Codex still distrusts ends the job `notTrusted`, and so does a listing
// that shows none of ours while hooks.json holds them.
CodexTrustFailure trustCodexHooks(const std::filesystem::path& binary, const std::filesystem::path& home,
                                  const std::optional<std::vector<std::string>>& environment, double timeout,
                                  int* count = nullptr);

// Records the trust when Codex already trusts every one of our hooks;
// `confirmed` says whether it did.
CodexTrustFailure confirmCodexTrust(const std::filesystem::path& binary, const std::filesystem::path& home,
                                    const std::optional<std::vector<std::string>>& environment, double timeout,
                                    bool& confirmed);

}  // namespace nimbar
