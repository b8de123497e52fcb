/*
 * Builds, words and logs the failures that installer steps return. The two builders fix the kind,
 * so a caller supplies just the path and the reason, and the text function joins all three into
 * one log line.
 */
#include "agents/hooks/hook_failure.h"

#include "core/log.h"

namespace nimbar {

AgentHookFailure agentUnreadable(const std::filesystem::path& path, std::string detail) {
  return {AgentHookFailure::Kind::unreadable, path, std::move(detail)};
}

AgentHookFailure agentFileSystemFailure(const std::filesystem::path& path, std::string detail) {
  return {AgentHookFailure::Kind::fileSystem, path, std::move(detail)};
}

std::string agentFailureText(const AgentHookFailure& failure) {
  const char* kind = failure.kind == AgentHookFailure::Kind::unreadable   ? "unreadable"
                     : failure.kind == AgentHookFailure::Kind::fileSystem ? "cannot write"
                                                                          : "not available";
  return std::string(kind) + " " + failure.path.string() + ": " + failure.detail;
}

void agentDropFailure(const AgentHookResult& result) {
  // A result that holds a value is a failure; success is empty and logs nothing.
  if (result) logLine(logHooks(), "hook integration skipped: " + agentFailureText(*result));
}

}  // namespace nimbar
