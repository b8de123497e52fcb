#pragma once

#include "agents/record/agent_session.h"
#include "agents/sources/session/thinking_line.h"
#include "agents/sources/transcript_item.h"
#include "agents/usage/transcript_usage.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace nimbar {

class AgentCodexQuestionCard;
class AgentRequestCards;
class AgentSessionComposer;
class AgentTranscriptList;
class AgentTranscriptLoader;
class NimbarModel;

// Width the style gives a vertical scroll bar; the transcript keeps its
// rows clear of it.
int nimbarScrollerGutter();

// One opened session under its row in the agents tab: the facts line, the
// running sub-agents, the transcript, this session's request cards, the
// Codex question card while Codex asks, else the composer. It reads the
// transcript off the main thread when it appears, when the session record
// changes and when the file's stamp changes on the shared 0.8 s poll; a
// reopened session shows its cached transcript at once. Its request cards
// are the agents tab's (`cards`, which outlives the view's use of it): a
// card moves in from the list and back with what was typed on it.
class AgentSessionExpanded : public QWidget {
  Q_OBJECT
 public:
  AgentSessionExpanded(NimbarModel& model, const AgentSession& session, AgentRequestCards& cards,
                       QWidget* parent = nullptr);
  ~AgentSessionExpanded() override;

  // The agents tab hands the session's current record on every rebuild.
  void setSession(const AgentSession& session);
  // (Re)reads the transcript.
  void load();

  const AgentSession& session() const { return session_; }
  const std::vector<AgentTranscriptItem>& items() const { return items_; }
  bool loaded() const { return loaded_; }
  const std::optional<AgentTokenUsage>& tokens() const { return tokens_; }
  const std::string& stamp() const { return stamp_; }
  std::optional<double> transcriptHeight() const { return transcriptHeight_; }
  QString factsText() const;
  std::optional<AgentThinkingLine> workingLine() const;

  AgentTranscriptList* transcript() const { return list_; }
  AgentSessionComposer* composer() const { return composer_; }
  AgentCodexQuestionCard* codexCard() const { return codexCard_; }
  AgentTranscriptLoader& loader() const { return *loader_; }
  QWidget* subagentLines() const { return subagents_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void appear();
  void poll();
  void applyItems(std::vector<AgentTranscriptItem> items);
  void applyTokens(std::optional<AgentTokenUsage> tokens);
  void measured(double height);
  void refreshWorking();
  void refreshCards();
  void refreshCodex();
  void refreshFacts();
  void sizeMayHaveChanged();

  NimbarModel& model_;
  AgentSession session_;
  std::vector<AgentTranscriptItem> items_;
  bool loaded_ = false;
  std::optional<AgentTokenUsage> tokens_;
  std::string stamp_;
  std::optional<double> transcriptHeight_;
  bool appeared_ = false;

  std::unique_ptr<AgentTranscriptLoader> loader_;
  AgentRequestCards& cards_;
  QVBoxLayout* column_ = nullptr;
  QWidget* facts_ = nullptr;
  QWidget* subagents_ = nullptr;
  AgentTranscriptList* list_ = nullptr;
  QWidget* cardsBox_ = nullptr;
  QVBoxLayout* cardsColumn_ = nullptr;
  QWidget* codexBox_ = nullptr;
  AgentCodexQuestionCard* codexCard_ = nullptr;
  QLabel* codexNote_ = nullptr;
  AgentSessionComposer* composer_ = nullptr;
};

// Fills the model's links the opened session serves: the transcript
// viewport for the agents tab's height estimate, and dropping a forgotten
// session's cached transcript. Once per model.
void agentInstallSessionLinks(NimbarModel& model);

// Puts the opened session into the agents tab. The view lives across the
// tab's rebuilds while the same session stays open.
void fillAgentSessionSlots();

}  // namespace nimbar
