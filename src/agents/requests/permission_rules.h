#pragma once

#include "agents/requests/danger.h"
#include "agents/requests/diff_preview.h"
#include "agents/requests/pending_request.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace nimbar {

// What the permission card is doing.
enum class AgentPermissionMode { view, reason, edit };

// The permission card's own state and every value derived from it. Shares
// the waiting request (its input may be hundreds of megabytes as a tree, so
// it is never copied); the diff preview is computed once (a request's
// input never changes), the danger of the possibly edited input once per
// text. Pure: answering is the caller's.
class AgentPermissionRules {
 public:
  explicit AgentPermissionRules(std::shared_ptr<const AgentPendingRequest> request);

  AgentPermissionMode mode = AgentPermissionMode::view;
  std::string reason;  // the note typed in reason mode
  std::string draft;   // the edited command in edit mode
  bool expanded = false;

  const AgentPendingRequest& request() const { return *request_; }
  // The input's "command": a text, or a list of texts joined with spaces.
  const std::optional<std::string>& command() const { return command_; }
  // Claude Code and a text command only.
  bool canEdit() const;
  // In edit mode with a draft that differs from the command.
  bool edited() const;
  // The request's own input, or while edited a copy of it with "command"
  // replaced by the draft (made once per draft).
  const nlohmann::json& input() const;
  // In reason mode with a non-blank note.
  bool noted() const;
  // The verdict on the request's own input unless edited, else on the
  // draft; each is judged once and kept (a command may be megabytes long).
  const std::optional<AgentDanger>& danger() const;
  const std::optional<AgentDiffPreview>& diff() const { return diff_; }
  // The first suggestion, for a Claude Code request without danger or edit.
  std::optional<nlohmann::json> alwaysSuggestion() const;
  // A diff over 8 lines, or a command over 6 lines.
  bool isLong() const;
  bool showsNoteLink() const { return mode != AgentPermissionMode::reason && !request_->terminal; }
  bool showsBypass() const { return !danger() && mode != AgentPermissionMode::edit; }
  // Allow is disabled (and Ctrl+Y does nothing) for a blank draft.
  bool allowBlocked() const;
  // The replacement input Allow sends: the edited input, or none.
  std::optional<nlohmann::json> allowInput() const;
  // The trimmed note when noted, else the default decline message.
  std::string denyMessage() const;
  std::string allowTitle() const;
  std::string denyTitle() const;
  // The command editor's height: 15 × (lines + 1), at most 160.
  double editorHeight() const;

  // Mode changes of the links.
  void startEditing();
  void stopEditing();
  void startNote();

 private:
  std::shared_ptr<const AgentPendingRequest> request_;
  std::optional<std::string> command_;
  std::optional<AgentDiffPreview> diff_;
  mutable std::optional<std::optional<AgentDanger>> requestDanger_;
  mutable std::string judgedDraft_;
  mutable std::optional<std::optional<AgentDanger>> draftDanger_;  // of judgedDraft_
  mutable std::optional<nlohmann::json> editedInput_;
  mutable std::string editedFor_;  // the draft editedInput_ holds
};

// The Always button's title for a suggestion.
std::string agentAlwaysTitle(const nlohmann::json& suggestion);
// The sentence that explains a suggestion (the Always button's tip).
std::string agentSuggestionLabel(const nlohmann::json& suggestion);
// The Bypass button's tip for a source.
std::string agentBypassTip(const std::string& source);

}  // namespace nimbar
