#pragma once

#include <nlohmann/json.hpp>

#include <QProcess>

#include <filesystem>
#include <optional>
#include <string>

namespace nimbar::test {

// The installed hook command of Claude Code, run as the agent runs it: in its
// own process group, HOME the temporary home, the event on standard input.
// Killed with its group when it still waits at the end.
class WaitingHook {
 public:
  WaitingHook(const std::filesystem::path& home, const nlohmann::json& event);
  ~WaitingHook();
  WaitingHook(const WaitingHook&) = delete;
  WaitingHook& operator=(const WaitingHook&) = delete;

  // What the hook printed once it ended; none while it still waits.
  std::optional<std::string> output();

 private:
  QProcess process_;
};

}  // namespace nimbar::test
