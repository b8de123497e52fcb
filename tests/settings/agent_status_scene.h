#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nimbar {
class NimbarModel;
}

namespace nimbar::test {

// The agent status the settings read, made the way the application makes
// it: the real installer and Claude Code's status line on a temporary home,
// the trust and error states in the model.
class AgentStatusScene {
 public:
  // Gives the model `home` as its agent home, as the application does.
  AgentStatusScene(NimbarModel& model, std::filesystem::path home);

  // Installs the integrations of these tools ("claude", "codex", "gemini"),
  // each found by its folder in the home.
  void connect(const std::vector<std::string>& tools) const;
  // Removes every integration and the tools' folders; no trust state, no error.
  void disconnect() const;
  // The Codex trust shown: "" (none), "pending", "authorizing", "failed"
  // or "lapsed".
  void trust(const std::string& state) const;
  // Claude Code's status line: "other" (the user's own) or "free".
  void statusLine(const std::string& kind) const;

 private:
  NimbarModel& model_;
  std::filesystem::path home_;
};

}  // namespace nimbar::test
