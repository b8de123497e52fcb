#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nimbar {

// Why an installer step failed.
// - unreadable: a configuration file exists but cannot be merged into (not a
//   JSON object, not valid UTF-8 or TOML, a broken managed block, no read
//   access). The file is left as it is.
// - fileSystem: creating a folder, the backup copy or the write failed; the
//   file is either the old one or the complete new one.
// - notAvailable: this build has no installer for the tool.
struct AgentHookFailure {
  enum class Kind { unreadable, fileSystem, notAvailable };
  Kind kind = Kind::unreadable;
  std::filesystem::path path;
  std::string detail;
};

// The outcome of an installer step: nothing on success, else the failure.
// Empty on success reads like nothing to look at, so the type itself is
// [[nodiscard]]: every call must use it, or drop it visibly with (void) or
// through a step that logs it.
class [[nodiscard]] AgentHookResult : public std::optional<AgentHookFailure> {
 public:
  using std::optional<AgentHookFailure>::optional;
  AgentHookResult(std::optional<AgentHookFailure> result)
      : std::optional<AgentHookFailure>(std::move(result)) {}
};

AgentHookFailure agentUnreadable(const std::filesystem::path& path, std::string detail);
AgentHookFailure agentFileSystemFailure(const std::filesystem::path& path, std::string detail);

// One line for logs: "unreadable /path: detail".
std::string agentFailureText(const AgentHookFailure& failure);

// For a step whose failure must not stop the others: the failure, if any,
// goes to the log ("hook integration skipped: ...") and no further.
void agentDropFailure(const AgentHookResult& result);

}  // namespace nimbar
