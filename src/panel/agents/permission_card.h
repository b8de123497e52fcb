#pragma once

#include "agents/requests/permission_rules.h"

#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace nimbar {

class AgentActionButton;
class AgentCardField;
class AgentCardLink;
class AgentCommandEditor;
class AgentCommandEditorFrame;
class AgentRequestHeader;
class AgentRequestLabel;
class NimbarAgentBackend;
class NimbarModel;

// The card of a permission request: what the agent wants to run, and
// Deny, Allow, Always and Bypass. Keeps its mode, note, draft and expanded
// state for as long as it lives.
class AgentPermissionCard : public QWidget {
  Q_OBJECT
 public:
  AgentPermissionCard(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request, bool inlineCard,
                      NimbarAgentBackend* backend, QWidget* parent = nullptr);

  const AgentPermissionRules& rules() const { return rules_; }
  void allow();
  void deny();
  void toggleExpanded();
  void startEditing();
  void stopEditing();
  void startNote();
  // Takes over what the user did on the same request's card drawn before:
  // its mode, note, draft and expanded state.
  void resume(const AgentPermissionRules& rules);
  // Redraws the parts that follow the model (appearance, language, clock).
  void refresh();

 private:
  void buildMainBlock();
  void showDraftInEditor();
  void draftEdited();
  void modeChanged();
  void showAlways(const std::optional<nlohmann::json>& always);
  QColor tint() const;

  NimbarModel& model_;
  std::shared_ptr<AgentPendingRequest> request_;
  bool inline_;
  AgentPermissionRules rules_;
  AgentRequestHeader* header_ = nullptr;
  AgentRequestLabel* label_ = nullptr;
  QLabel* explanation_ = nullptr;
  QLabel* toolName_ = nullptr;
  AgentCardLink* editLink_ = nullptr;
  AgentCardLink* noteLink_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QWidget* mainBlock_ = nullptr;
  AgentCommandEditor* editor_ = nullptr;  // made when an edit starts
  AgentCommandEditorFrame* editorFrame_ = nullptr;
  AgentCardField* noteField_ = nullptr;
  AgentActionButton* denyButton_ = nullptr;
  AgentActionButton* allowButton_ = nullptr;
  AgentActionButton* alwaysButton_ = nullptr;  // only while a rule is offered
  AgentActionButton* bypassButton_ = nullptr;
  QWidget* buttonRow_ = nullptr;
};

}  // namespace nimbar
