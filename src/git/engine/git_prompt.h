#pragma once

#include <QUuid>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The lasting answer to committing or asking for an AI message while
// nothing is staged.
enum class GitFallbackPolicy { ask, always, never };
enum class GitFallbackPurpose { commit, ai };
enum class GitFallbackChoice { yes, always, never, cancel };

std::string gitFallbackPolicyRaw(GitFallbackPolicy policy);
// The board's reading of a stored text: anything but "always"/"never" is ask.
GitFallbackPolicy gitStoredPolicy(const std::optional<std::string>& stored);

using GitPromptDone = std::function<void(GitFallbackChoice, const std::string& text, bool flag)>;

// The Git board's one inline confirmation card.
struct GitPrompt {
  QUuid id = QUuid::createUuid();
  std::optional<std::string> repo;
  std::string title;
  std::string detail;
  std::string confirm;
  bool fallback = false;
  bool destructive = false;
  std::optional<std::string> fieldLabel;
  std::optional<std::string> toggleLabel;
  std::string text;  // the field's content, edited by the card
  bool flag = false; // the checkbox, edited by the card
  GitPromptDone done;

  // 132, 162 with a text field; 24 more with a checkbox.
  double height() const { return (fieldLabel ? 162 : 132) + (toggleLabel ? 24 : 0); }
};

}  // namespace nimbar
