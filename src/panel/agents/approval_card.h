#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <set>
#include <string>

class QVBoxLayout;

namespace nimbar {

class NimbarAgentBackend;
class NimbarModel;
struct AgentPendingRequest;

// One pending request on screen: the question card for exactly
// "AskUserQuestion", the plan card for exactly "ExitPlanMode", the
// permission card for every other tool. Padded 10 left and right and 8.5
// above and below. `inlineCard`: under a session row or in the expanded
// view (no header); false: on top of the agents tab. `backend` (may be
// null) serves the hand-back chip's jump.
class AgentApprovalCard : public QWidget {
  Q_OBJECT
 public:
  AgentApprovalCard(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request, bool inlineCard,
                    QWidget* parent = nullptr, NimbarAgentBackend* backend = nullptr);

  const std::string& requestId() const;
  bool isInline() const { return inline_; }
  // The card inside (AgentPermissionCard, AgentQuestionCard or AgentPlanCard).
  QWidget* card() const { return card_; }
  // Brings the card up to date for showing it `inlineCard` now: drawn again
  // when that or what it is drawn from changed since it was drawn (the text
  // size, the panel width, the theme, the language), with what the user
  // typed or chose on it; else its header shows the session as it is now.
  // `keyboard`, a field of the card that has its window's keyboard (or
  // null), gives the field that stands for it afterwards: itself, or its
  // counterpart in the card drawn anew, with the same cursor.
  QWidget* follow(bool inlineCard, QWidget* keyboard = nullptr);

 private:
  // What a card is drawn from besides its request and inline flag.
  struct Look {
    long fontPt;
    double width;
    bool light;
    bool english;
    bool operator==(const Look&) const = default;
  };
  Look currentLook() const;
  QWidget* makeCard();
  QWidget* redraw(QWidget* keyboard);

  NimbarModel& model_;
  std::shared_ptr<AgentPendingRequest> request_;
  NimbarAgentBackend* backend_;
  bool inline_;
  Look look_;
  QWidget* card_ = nullptr;
};

// The one keeper of the request cards of an agents tab: one card per
// request, wherever the tab shows it (on top, under its session's row, in
// the opened session). A card is made when its request first shows and
// moves with it from view to view, drawn again where it shows another way
// or the look changed, so what the user typed or chose on it stays. The
// tab places the cards it shows in rounds (beginRound, place, endRound); at
// the end of a round the cards it did not place go: their request was
// answered or is no longer shown, and shown again later it starts afresh.
class AgentRequestCards {
 public:
  explicit AgentRequestCards(NimbarModel& model, NimbarAgentBackend* backend = nullptr);
  ~AgentRequestCards();
  AgentRequestCards(const AgentRequestCards&) = delete;
  AgentRequestCards& operator=(const AgentRequestCards&) = delete;

  // A new round: no card placed yet, and its time for new cards starts.
  void beginRound();
  // The card of `request` in `parent` with `margins` around it: the kept
  // card, brought up to date (AgentApprovalCard::follow), moved there and
  // shown; else a new one. Null when the round has spent its time making
  // new cards (the first few are always made): the request waits for a
  // later round, so that a burst of requests never holds the main thread
  // for all their cards at once.
  AgentApprovalCard* place(const std::shared_ptr<AgentPendingRequest>& request, bool inlineCard, QWidget* parent,
                           const QMargins& margins = {});
  // Ends the round: the cards it did not place are deleted, and the field
  // of a card that had its window's keyboard when the round placed it has
  // it again, where the card stands now or in the card drawn anew. True
  // when the round left requests without a card for the next one.
  bool endRound();

  // Whether `widget` is one of the kept cards.
  bool holds(const QWidget* widget) const;

 private:
  bool mayMake();

  NimbarModel& model_;
  NimbarAgentBackend* backend_;
  std::map<std::string, QPointer<AgentApprovalCard>> cards_;  // null once its parent deleted it
  std::set<std::string> placed_;  // what the running round placed
  QPointer<QWidget> keyboard_;    // the card field that has the keyboard
  QElapsedTimer roundClock_;      // since the running round began
  int made_ = 0;                  // new cards the running round made
  bool left_ = false;             // and whether it left some for the next
};

}  // namespace nimbar
