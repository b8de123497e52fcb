#pragma once

#include "panel/view_slots.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace nimbar {

class NimbarModel;
struct AgentPendingRequest;
struct AgentSession;
struct AgentListViewportPosition;
class AgentVirtualList;
class AgentApprovalCard;
class AgentRequestCards;
class AgentExpandedRows;
class AgentRow;

// Views of other pieces the agents tab places; an empty one draws nothing.
struct AgentPanelSlots {
  // The opened session under its row, and the note of the sessions below it.
  // The opened session shows its requests' cards, taken from the tab's.
  std::function<QWidget*(NimbarModel&, const AgentSession&, AgentRequestCards& cards, QWidget* parent)> expandedSession;
  std::function<QWidget*(NimbarModel&, int below, QWidget* parent)> hiddenSessionsNote;
  // The desktop-access notice under a row.
  std::function<QWidget*(NimbarModel&, const AgentSession&, QWidget* parent)> desktopAccessNotice;
  // The launcher's composer (while it is open) and the status-line offer.
  std::function<QWidget*(NimbarModel&, QWidget* parent)> launchComposer;
  std::function<QWidget*(NimbarModel&, QWidget* parent)> statusLineOffer;
};
// The slots every new agents tab uses.
AgentPanelSlots& agentPanelSlots();

// The agents tab: connect notice without hooks; else the cards, the opened
// session, the attention list, the full list or the empty state; the Codex
// trust notice and the hook error line.
class AgentPanel : public QWidget {
  Q_OBJECT
 public:
  explicit AgentPanel(NimbarModel& model, QWidget* parent = nullptr);
  ~AgentPanel() override;

  // Rebuilds what changed (called on model changes, coalesced).
  void refresh();
  AgentVirtualList* list() const { return list_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void scheduleRefresh();
  void clearPieces();
  void addConnectNotice();
  void addCards();
  void addMainContent();
  void addOpened(const AgentSession& session);
  void addAttention();
  void addList(const std::vector<const AgentSession*>& order);
  void addEmpty();
  void addCodexTrust();
  void addHookError();
  QWidget* piece(QWidget* widget);
  // The box of a view that holds kept cards (the attention list, the opened
  // session), kept while the view shows so that its cards keep their parent
  // and width: a column that places its children itself (AgentCardColumn);
  // fillBox then puts the view's widgets in it.
  QWidget* keptBox(QPointer<QWidget>& box, const char* name);
  // Puts `widgets` in `box`'s column, in this order. A column that holds
  // them as they stand is left alone: nothing in it is laid out again, so a
  // rebuild that moves nothing costs no pass over its cards. What the column
  // held and no longer does goes, unless it is kept. Every widget of a view
  // with a box is kept across rebuilds while it stays (the rows, cards and
  // footer of the attention list; the rows above, the row, the view and the
  // hidden-sessions note of the opened session), so a rebuild that changes
  // only what they show leaves the column alone.
  void fillBox(QWidget* box, const std::vector<QWidget*>& widgets);
  // The opened session's rows above it, kept while it stays open and
  // brought up to date with their sessions' records.
  QWidget* rowsAbove(std::vector<AgentSession> above, bool opening, QWidget* parent);
  // The note of the sessions below the opened one, kept while their count
  // and the language stay.
  QWidget* hiddenSessionsNote(int below, QWidget* parent);
  // The row of a session in a box, kept while it shows there and brought up
  // to date with the session's record at each rebuild.
  AgentRow* keptRow(const AgentSession& session, QWidget* parent);
  // The attention list's "Show all N sessions", kept as the rows are.
  QWidget* showAllFooter(QWidget* parent);
  // Kept across rebuilds: placed again, or dropped once the rebuild is over.
  bool keptWidget(const QWidget* widget) const;
  void dropUnplaced();
  // The launcher's composer, kept across rebuilds while the launcher stays
  // open, so its text, cursor and undo survive every redraw.
  QWidget* launchComposer();

  NimbarModel& model_;
  QVBoxLayout* stack_;
  std::vector<QPointer<QWidget>> pieces_;  // a card piece may be replaced within a rebuild
  AgentVirtualList* list_ = nullptr;
  std::shared_ptr<AgentListViewportPosition> position_;
  bool refreshPlanned_ = false;
  double cardsHeight_ = 0;
  std::string openedId_;  // the session whose conversation is open
  // The requests' cards, wherever they show; each rebuild is one round of
  // it: the cards a rebuild does not place go.
  std::unique_ptr<AgentRequestCards> cards_;
  QPointer<QWidget> composer_;
  QPointer<QWidget> attention_;  // the attention list's box
  QPointer<QWidget> opened_;     // the opened session's box
  QPointer<QWidget> expanded_;   // the opened session's view inside it
  QPointer<AgentExpandedRows> above_;  // the rows above it
  QPointer<QWidget> hiddenNote_;       // and the note under it
  int hiddenCount_ = -1;               // of the sessions the note counts
  std::map<std::string, QPointer<AgentRow>> rows_;  // by session
  QPointer<QAbstractButton> showAll_;  // the attention list's footer
  std::set<const QWidget*> placed_;  // what the running rebuild placed
};

// Fills the agents tab, its launch buttons and its sessions' slots.
void nimbarUseAgentViews(NimbarViewSlots& views);

}  // namespace nimbar
