#pragma once

#include "agents/record/agent_session.h"
#include "agents/session/pending_message.h"
#include "agents/sources/transcript_item.h"
#include "agents/terminal/agent_input.h"
#include "panel/agents/text_binding.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;

namespace nimbar {

class AgentComposerField;
class AgentComposerRow;
class AgentComposerSymbol;
class AgentImageChips;
class AgentPasteWatch;
class NimbarModel;
struct AgentFocusBox;

// Fills the model's links that read the composers' drafts: the agents tab's
// height estimate reads the saved draft, and a forgotten session drops its
// draft. Once per model; the composer calls it itself.
void agentInstallComposerLinks(NimbarModel& model);

// The composer at the bottom of an opened session: attached pictures, the
// growing text field, Send (or Stop while the agent works and nothing is
// typed) and a note line. It types the message into the session's terminal
// or desktop app through the session's input route. Its draft and pictures
// are kept per session while the view is closed. Blocking work (finding the
// route, sending, stopping) runs on the worker pool; a result that comes
// back after the composer is gone is dropped.
//
// The frame owns one per opened session: it calls appear() when the view
// shows (after starting the transcript load), disappear() when it leaves,
// setBusy() with the thinking line's presence, and clearPendingIfArrived()
// on every refresh tick and transcript change.
class AgentSessionComposer : public QWidget {
  Q_OBJECT
 public:
  AgentSessionComposer(NimbarModel& model, const AgentSession& session, QWidget* parent = nullptr);
  ~AgentSessionComposer() override;

  // ---- Inputs from the frame ----
  void setSession(const AgentSession& session);
  // True while the frame shows the thinking line.
  void setBusy(bool busy);
  // The transcript as last read (the pending message compares against it).
  void setItems(const std::vector<AgentTranscriptItem>& items);
  // Drops the pending message once the transcript shows it or a minute
  // passed; `items` become the current transcript.
  void clearPendingIfArrived(const std::vector<AgentTranscriptItem>& items, AgentDate now);
  // resolveRoute() and watchPaste().
  void appear();
  // Clears a focus request for this session and stops the paste watch.
  void disappear();

  // ---- Actions ----
  void send();
  void sendMessage(const QString& text, bool clearDraft, std::optional<std::string> questionID);
  // The Codex card's answers while `questionID` is still the session's
  // question: a typed answer goes with the pictures and clears the draft,
  // a picked one goes as it is.
  void sendCustomAnswer(const QString& answer, const std::string& questionID);
  void sendAnswer(const QString& answer, const std::string& questionID);
  void resolveRoute();
  void interrupt();
  void focusComposerIfRequested();
  void watchPaste();
  void stopPasteWatch();
  void saveDraft();
  // Adds pictures not attached yet, in order.
  void attachImages(const std::vector<std::string>& images);
  void removeImage(const std::string& path);
  void setDraft(const QString& draft);

  // The free-text answer field of a question card: the pictures' chips and
  // a growing field editing `binding`; Return does not send. With `single`
  // the answer and the draft mirror each other.
  QWidget* questionInput(AgentTextBinding binding, bool single, QWidget* parent);

  // ---- State ----
  const QString& draft() const { return draft_; }
  const std::vector<std::string>& images() const { return images_; }
  const std::optional<AgentInputRoute>& route() const { return route_; }
  bool sending() const { return sending_; }
  bool interrupting() const { return interrupting_; }
  const std::optional<std::string>& answeredQuestionID() const { return answeredQuestionID_; }
  const QString& sendNote() const { return sendNote_; }
  const std::optional<AgentPendingMessage>& pending() const { return pending_; }
  bool composerFocused() const { return composerFocused_; }
  bool busy() const { return busy_; }
  bool watchingPaste() const { return !pasteMonitor_.isNull(); }

  // ---- Its pieces (for tests and the frame's layout) ----
  AgentComposerField* field() const { return field_; }
  QAbstractButton* sendButton() const;
  QAbstractButton* stopButton() const;
  AgentImageChips* chips() const { return chips_; }
  QLabel* noteLabel() const { return note_; }

  // The field row (its draft's lines) and the note under it when there is one.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // Runs blocking work off the main thread (the worker pool by default).
  using Runner = std::function<void(std::function<void()>)>;
  void setRunner(Runner runner) { runner_ = std::move(runner); }
  // Finds the session's route (agentInputRoute by default); runs off the main thread.
  using RouteLookup = std::function<AgentInputRoute(const AgentSession&)>;
  void setRouteLookup(RouteLookup lookup) { routeLookup_ = std::move(lookup); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 signals:
  void pendingChanged();
  void stateChanged();
  void heightChanged();
  void draftChanged(const QString& draft);

 private:
  void build();
  void refresh();
  void holdHeight();
  int rowHeight(int width) const;
  void setRoute(const AgentInputRoute& route);
  void setComposerFocused(bool focused);
  void followFocus(AgentComposerField* field);
  void setNote(const QString& note);
  void sendFinished(const std::string& text, const std::optional<std::string>& failure, bool clearDraft,
                    const std::optional<std::string>& questionID);
  void interruptFinished(bool ok);
  bool questionStillOpen(const std::string& questionID) const;
  AgentDate now() const;

  NimbarModel& model_;
  AgentSession session_;
  std::vector<AgentTranscriptItem> items_;
  bool busy_ = false;

  // The composer's state.
  QString draft_;
  std::vector<std::string> images_;
  std::optional<AgentInputRoute> route_;
  bool sending_ = false;
  std::optional<std::string> answeredQuestionID_;
  QString sendNote_;
  std::optional<AgentPendingMessage> pending_;
  bool interrupting_ = false;
  bool composerFocused_ = false;
  QPointer<AgentPasteWatch> pasteMonitor_;
  // Fields whose focus this composer follows: let go of in the destructor,
  // since a field can lose focus while the widget part is torn down.
  std::vector<QPointer<AgentComposerField>> focusFields_;
  std::shared_ptr<AgentFocusBox> focusBox_;
  bool refocusAfterSend_ = false;

  Runner runner_;
  RouteLookup routeLookup_;
  AgentComposerRow* row_ = nullptr;
  AgentImageChips* chips_ = nullptr;
  AgentComposerField* field_ = nullptr;
  AgentComposerSymbol* send_ = nullptr;
  AgentComposerSymbol* stop_ = nullptr;
  QLabel* note_ = nullptr;
};

}  // namespace nimbar
