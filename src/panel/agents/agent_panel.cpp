/*
 * Builds the agent tab as a vertical stack of pieces and rebuilds it when the model changes.
 * refresh() takes the old pieces out, then adds either the connect notice or the cards, main
 * content and notices, with a hook error last. Widgets meant to survive are held in members and
 * marked in placed_ when the rebuild uses them again; dropUnplaced() removes those left unmarked.
 * Request cards follow their own beginRound() and endRound() around the same pass. Model signals
 * and language changes go through scheduleRefresh(), which merges a burst into one rebuild.
 */
#include "panel/agents/agent_panel.h"

#include "core/std_qstring.h"
#include "panel/agents/approval_card.h"

#include "agents/list/agent_list_decisions.h"
#include "agents/list/agent_list_geometry.h"
#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_status_text.h"
#include "core/files.h"
#include "core/language.h"
#include "core/paths.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_card_column.h"
#include "panel/agents/agent_cards.h"
#include "panel/agents/agent_expanded_rows.h"
#include "panel/agents/agent_row.h"
#include "panel/agents/css_color.h"
#include "panel/agents/transcript_row_metrics.h"
#include "panel/agents/agent_virtual_list.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/focus_ring.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/spinner.h"
#include "panel/nimbar_install.h"
#include "panel/view_slots.h"
#include "model/tabs.h"
#include "model/model_agent_hooks.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace nimbar {

namespace {


QLabel* textLabel(const QString& text, double pt, QFont::Weight weight, const QColor& color, QWidget* parent,
                  bool wrap = false) {
  auto* l = new QLabel(text, parent);
  l->setFont(nimbarFont(pt, weight));
  l->setStyleSheet("color: " + css(color) + "; background: transparent;");
  l->setWordWrap(wrap);
  return l;
}

// A plain full-width footer button ("Show all N sessions").
class AgentFooterButton : public QAbstractButton {
 public:
  AgentFooterButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setAccessibleName(text);
    setFont(nimbarFont(11));
    setFixedHeight(qRound(agentFooterRowHeight));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, while a mouse click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(agentGray());
    p.drawText(rect(), Qt::AlignCenter, text());
    nimbarPaintFocusRing(p, *this, QRectF(rect()), 6);
  }
};

// The Codex trust notice's frame: surface fill, waiting-colour outline.
class AgentNoticeFrame : public QWidget {
 public:
  AgentNoticeFrame(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor line = agentStatusColor(AgentStatus::waiting);
    line.setAlphaF(0.55);
    p.setPen(QPen(line, 1));
    p.setBrush(fill_);
    // A pen 1 wide is centred on its path, so the half-point inset keeps the whole outline inside
    // the widget instead of clipping its outer half.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
  }

 private:
  QColor fill_;
};

}  // namespace

// One table for the process, created on first use. A slot may be empty, so the code here tests
// each one before calling it.
AgentPanelSlots& agentPanelSlots() {
  static AgentPanelSlots pieceSlots;
  return pieceSlots;
}

// position_ is shared with the virtual list, so the offset and height are still there after
// refresh() has removed the list for an opened session. The closing refresh() fills the tab at
// once rather than on a later turn.
AgentPanel::AgentPanel(NimbarModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      position_(std::make_shared<AgentListViewportPosition>()),
      cards_(std::make_unique<AgentRequestCards>(model)) {
  setObjectName("nimbar-agent-panel");
  setAttribute(Qt::WA_TranslucentBackground);
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(8);
  // The field arrives as a C string; string_view compares its text, not its address.
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    // The height the tab itself reported changes nothing it shows; a redraw
    // for it would measure again and could go round for ever.
    if (std::string_view(field) != "contentHeight") scheduleRefresh();
  });
  connect(&model_, &NimbarModel::modelChanged, this, [this] { scheduleRefresh(); });
  refresh();
}

// The zero timer fires once control is back in the event loop, so ten field changes made in one
// handler cost a single rebuild.
void AgentPanel::scheduleRefresh() {
  if (refreshPlanned_) return;
  refreshPlanned_ = true;
  QPointer<AgentPanel> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->refresh();
  });
}

// Records the widget for the next clearPieces(), which deletes it unless keptWidget() recognises
// it.
QWidget* AgentPanel::piece(QWidget* widget) {
  pieces_.push_back(widget);
  stack_->addWidget(widget);
  // Shown now rather than on the layout's later pass, so that the rebuild
  // ends with every piece in place (and the keyboard can go back to one).
  if (isVisible()) widget->show();
  return widget;
}

// Takes the member by reference so that a box created here is the one found at the next rebuild.
QWidget* AgentPanel::keptBox(QPointer<QWidget>& box, const char* name) {
  if (!box) {
    box = new AgentCardColumn(2, this);
    box->setObjectName(name);
  }
  // addOpened() may have raised the minimum for an earlier list offset; without the reset a reused
  // box would stay that tall.
  box->setMinimumHeight(0);
  placed_.insert(box);
  return piece(box);
}

// Swaps the column's widgets for the given ones. The cast relies on the box coming from keptBox(),
// which creates an AgentCardColumn.
void AgentPanel::fillBox(QWidget* box, const std::vector<QWidget*>& widgets) {
  auto* column = static_cast<AgentCardColumn*>(box);
  const std::vector<QWidget*> before = column->widgets();
  if (before == widgets) return;
  const std::set<const QWidget*> staying(widgets.begin(), widgets.end());
  for (QWidget* w : before) {
    // Kept widgets are left to dropUnplaced() or to the cards' own round. One-off widgets end
    // here, such as the done card or a hidden-sessions note that has been replaced.
    if (staying.count(w) || keptWidget(w)) continue;
    w->hide();
    w->deleteLater();
  }
  column->setWidgets(widgets);
}

AgentRow* AgentPanel::keptRow(const AgentSession& session, QWidget* parent) {
  // A new id gets an empty entry, and the reference lets the code below fill it in place.
  auto& row = rows_[session.id];
  // Deleting clears the QPointer at once, so the next test builds a row under the new parent;
  // deleteLater() would leave the old row in use.
  if (row && row->parentWidget() != parent) delete row.data();  // another view's: it starts afresh
  if (!row) {
    row = new AgentRow(model_, session, parent);
  } else {
    row->setSession(session);
    row->tick(model_.scheduler().nowMs() / 1000.0);  // its time tag, as a new row would show it
  }
  // Applied on both paths, since a kept row may need another height for its new record.
  row->setFixedHeight(qRound(row->rowHeight()));
  placed_.insert(row);
  return row;
}

// Tells clearPieces() and fillBox() which widgets they must not delete. A new kept member has to
// be listed here and also needs a place where it is dropped, as dropUnplaced() does for most and
// refresh() does for list_.
bool AgentPanel::keptWidget(const QWidget* widget) const {
  if (!widget) return false;
  if (widget == list_ || widget == composer_ || widget == attention_ || widget == opened_ || widget == expanded_ ||
      widget == above_ || widget == hiddenNote_ || widget == showAll_)
    return true;
  return cards_->holds(widget) ||
         std::any_of(rows_.begin(), rows_.end(), [&](const auto& kept) { return kept.second == widget; });
}

// What the rebuild did not place again is no longer shown: a row's session
// left the view (shown again later, it starts afresh); a view's box goes
// with what is left in it. The cards follow their own round's rule.
void AgentPanel::dropUnplaced() {
  // Entries whose row is gone are erased too, whether it was deleted just now or went earlier with
  // its parent box.
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (it->second && !placed_.count(it->second)) delete it->second.data();
    it = it->second ? std::next(it) : rows_.erase(it);
  }
  if (composer_ && !placed_.count(composer_)) delete composer_.data();
  if (showAll_ && !placed_.count(showAll_)) delete showAll_.data();
  if (above_ && !placed_.count(above_)) delete above_.data();
  // deleteLater() leaves a QPointer set until the event loop runs, so each one is cleared by hand;
  // otherwise the next rebuild could reuse a box about to be destroyed.
  for (QPointer<QWidget>* kept : {&expanded_, &hiddenNote_, &attention_, &opened_}) {
    if (!*kept || placed_.count(*kept)) continue;
    (*kept)->hide();
    (*kept)->deleteLater();
    *kept = nullptr;
  }
}

// The same composer is reused for as long as the launcher stays open. Once addCards() stops asking
// for it, it goes unmarked and dropUnplaced() deletes it.
QWidget* AgentPanel::launchComposer() {
  if (!composer_) {
    const auto& make = agentPanelSlots().launchComposer;
    composer_ = make ? make(model_, this) : nullptr;
  }
  if (composer_) placed_.insert(composer_);
  return composer_;
}

// Defined here, where the type held by the cards_ unique_ptr is complete, as its deletion
// requires.
AgentPanel::~AgentPanel() = default;

void AgentPanel::clearPieces() {
  // Starts a new set of marks; a kept widget that gets none during this rebuild is removed at its
  // end.
  placed_.clear();
  for (QWidget* w : pieces_) {
    if (!w) continue;
    stack_->removeWidget(w);
    // Kept pieces stay where they are until the rebuild places them again.
    if (keptWidget(w)) continue;
    w->deleteLater();
    w->hide();
  }
  pieces_.clear();
}

// The order matters: the round opens before cards are placed, old pieces leave before new ones are
// added, and dropping waits until everything has been placed.
void AgentPanel::refresh() {
  // Cleared before the work starts, so a model change raised during the rebuild plans another one
  // instead of being lost.
  refreshPlanned_ = false;
  cards_->beginRound();
  // Hiding the old pieces moves the keyboard elsewhere; a kept view (the
  // opened session's composer) gets it back in its new place.
  QPointer<QWidget> focused = QApplication::focusWidget();
  // Focus outside this panel is forgotten here, so the rebuild cannot pull the keyboard away from
  // another widget.
  if (focused && !isAncestorOf(focused)) focused = nullptr;
  clearPieces();
  bool keepList = false;
  if (!*model_.agentHooksInstalled) {
    addConnectNotice();
  } else {
    addCards();
    addMainContent();
    // The list is not marked in placed_; what counts is whether addList() put it among this
    // round's pieces.
    keepList = list_ && std::find(pieces_.begin(), pieces_.end(), list_) != pieces_.end();
    if (agentPanelSlots().statusLineOffer)
      if (QWidget* offer = agentPanelSlots().statusLineOffer(model_, this)) piece(offer);
    if (*model_.agentCodexTrustPending) addCodexTrust();
  }
  // Stands outside the branch above, so an error also appears beneath the connect notice while no
  // hooks are installed.
  if (!model_.agentHookError->empty()) addHookError();
  dropUnplaced();
  const bool cardsLeft = cards_->endRound();
  // The opened, attention and empty views have no list. It is cleared by hand, as deleteLater()
  // alone would leave the pointer set, and addList() later builds a new one over the same
  // position_.
  if (list_ && !keepList) {
    list_->deleteLater();
    list_->hide();
    list_ = nullptr;
  }
  updateGeometry();
  // The QPointer is null if the rebuild destroyed the widget, and a widget hidden by now is passed
  // over as well.
  if (focused && focused->isVisible() && !focused->hasFocus()) focused->setFocus(Qt::OtherFocusReason);
  // Goes through the timer rather than calling refresh() from within itself.
  if (cardsLeft) scheduleRefresh();
}

void AgentPanel::addConnectNotice() {
  auto* box = piece(new QWidget(this));
  box->setObjectName("nimbar-agent-connect");
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  v->addWidget(textLabel(LQ("连接你的 AI 编程助手", "Connect your AI coding agents"), 15, QFont::DemiBold, model_.fg(), box));
  v->addWidget(textLabel(
      LQ("给电脑上装了的 AI 编程助手添加集成（支持 30 多个，包括 Claude Code、Codex、Gemini CLI、Cursor、OpenCode、Qwen Code、Qoder、Copilot CLI、Kiro、OpenClaw）：实时显示每个会话在做什么；Claude Code、Codex、CodeBuddy、Qwen Code、Qoder、ZCode、Kiro、Copilot CLI、Devin、DeepSeek Harness、OpenCode 的授权可在Nimbar上处理，Gemini CLI、Cursor CLI 在 tmux、iTerm2 里弹出的授权框也能在Nimbar上答（Gemini 在 Ghostty 里也行），pi、Oh My Pi、Gajae Code、Hermes、Kimi Code、Factory Droid、Grok Build、Mistral Vibe、CodeWhale、QwenWork、WorkBuddy、Trae、Antigravity 的危险命令可在Nimbar上拦下；其他集成以状态展示为主，审批请在原客户端处理。原文件会先备份，之后可以在 Zarn 设置 → Nimbar 里断开。",
         "Adds hooks to the AI coding agents installed on the computer (more than 30 supported, including Claude Code, Codex, Gemini CLI, Cursor, OpenCode, Qwen Code, Qoder, Copilot CLI, Kiro and OpenClaw): see what each session is doing. Approvals from Claude Code, Codex, CodeBuddy, Qwen Code, Qoder, ZCode, Kiro, Copilot CLI, Devin, DeepSeek Harness and OpenCode can be answered here. Approval prompts that Gemini CLI and Cursor CLI show in tmux or iTerm2 can be answered here too (Gemini also in Ghostty), and dangerous commands from pi, Oh My Pi, Gajae Code, Hermes, Kimi Code, Factory Droid, Grok Build, Mistral Vibe, CodeWhale, QwenWork, WorkBuddy, Trae and Antigravity can be stopped on the nimbar. Other integrations show activity, so approve in their own client. The original files are backed up first; disconnect anytime in Zarn Settings → Nimbar."),
      11.5, QFont::Normal, agentGray(), box, true));
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 4, 0, 0);
  auto* connectButton = new NimbarButton(LQ("连接", "Connect"), true, box);
  connectButton->setObjectName("nimbar-agent-connect-button");
  // The click only passes the request to the model; the notice goes at the rebuild that finds
  // agentHooksInstalled set.
  connect(connectButton, &QAbstractButton::clicked, this, [this] {
    setAgentHooks(model_, true);
  });
  row->addWidget(connectButton);
  // The stretch takes the spare width, so the button keeps its own size at the leading edge.
  row->addStretch(1);
  v->addLayout(row);
}

// Adds the clean-up question, the composer and the top requests in that order, and sums their
// heights for addList(), which passes the sum to agentListCap(). Two cards with hints of 80 and
// 120 give 200 plus twice agentCardSpacing.
void AgentPanel::addCards() {
  cardsHeight_ = 0;
  auto add = [&](QWidget* w) {
    // The composer's slot may be empty and place() may return nothing; such a card adds neither a
    // piece nor height.
    if (!w) return;
    piece(w);
    // Uses the size hint because a widget just added has not been laid out yet.
    cardsHeight_ += w->sizeHint().height() + agentCardSpacing;
  };
  if (model_.agentCleanupPrompt->has_value()) add(makeAgentCleanupCard(model_, **model_.agentCleanupPrompt, this));
  const bool launcher = model_.agentListLinks.launcherOpen && model_.agentListLinks.launcherOpen();
  if (launcher) add(launchComposer());
  for (const auto& r : model_.agentTopRequests()) add(cards_->place(r, false, this));
}

// Picks one view, the first that applies: the opened session, the attention view, the full list,
// the empty state. An opened id that no longer matches a session falls through to the others.
void AgentPanel::addMainContent() {
  if (model_.agentDetail->has_value()) {
    auto it = model_.agents().find(**model_.agentDetail);
    if (it != model_.agents().end()) return addOpened(it->second);
  }
  // Forgotten once no session is open, so opening the same one again counts as a new opening and
  // restores the offset.
  openedId_.clear();
  if (model_.agentShowsAttentionOnly()) return addAttention();
  if (auto order = model_.agentDisplayOrder(); !order.empty()) return addList(order);
  addEmpty();
}

// Stacks the rows above, the session's own row, its conversation or cards, and the note about
// hidden sessions in one kept box.
void AgentPanel::addOpened(const AgentSession& session) {
  const auto& pieceSlots = agentPanelSlots();
  QWidget* box = keptBox(opened_, "nimbar-agent-opened");
  std::vector<QWidget*> column;
  auto above = model_.agentRowsAbove(session.id);
  // Counted before the vector is moved into rowsAbove(); the number of sessions below depends on
  // it.
  const size_t aboveCount = above.size();
  // The body goes back to the list's offset when the session opens, not
  // on every rebuild while it stays open.
  const bool opening = openedId_ != session.id;
  openedId_ = session.id;
  // With a list offset of 120 and a height of 300 the box becomes at least 420 tall, room enough
  // to scroll to 120 and still fill a view of 300.
  if (!above.empty()) {
    column.push_back(rowsAbove(std::move(above), opening, box));
    // The column lays its rows out from the top: below them the view keeps
    // the list's height.
    if (position_->offset > 0) box->setMinimumHeight(qRound(position_->offset + position_->height));
  }
  column.push_back(keptRow(session, box));
  // The opened view places this session's cards itself, under its transcript.
  if (!pieceSlots.expandedSession)
    for (const auto& r : model_.sortedAgentRequests()) {
      if (r->sessionId != session.id) continue;
      if (QWidget* card = cards_->place(r, true, box)) column.push_back(card);
    }
  if (pieceSlots.expandedSession)
    if (QWidget* view = pieceSlots.expandedSession(model_, session, *cards_, box)) {
      // The slot may hand back the same view, which then simply stays; a different one retires its
      // predecessor.
      if (expanded_ && expanded_ != view) {
        expanded_->hide();
        expanded_->deleteLater();
      }
      expanded_ = view;
      placed_.insert(view);
      column.push_back(view);
    }
  // With 8 sessions in display order and 3 above, 8 - 3 - 1 leaves 4 below. The clamp covers a
  // session missing from the order, where the result could be -1.
  const int below = std::max(0, static_cast<int>(model_.agentDisplayOrder().size() - aboveCount) - 1);
  if (QWidget* note = hiddenSessionsNote(below, box)) column.push_back(note);
  fillBox(box, column);
}

// Rows that first appear while the session is already open are built with `opening` false, so the
// body is not scrolled under the user. When a new opening replaces above_, the old widget is still
// in the box's column, and fillBox() removes it as no longer kept.
QWidget* AgentPanel::rowsAbove(std::vector<AgentSession> above, bool opening, QWidget* parent) {
  // A session opened anew starts its rows at the list's offset.
  if (above_ && !opening) {
    above_->setSessions(std::move(above));
  } else {
    above_ = new AgentExpandedRows(model_, std::move(above), position_->offset, position_->height, opening, parent);
  }
  placed_.insert(above_);
  return above_;
}

QWidget* AgentPanel::hiddenSessionsNote(int below, QWidget* parent) {
  const auto& make = agentPanelSlots().hiddenSessionsNote;
  if (!make) return nullptr;
  // The note is remade only when its number changes. Real counts are never negative, so the -1 set
  // by changeEvent() forces a new one.
  if (!hiddenNote_ || hiddenCount_ != below) {
    hiddenNote_ = make(model_, below, parent);
    hiddenCount_ = below;
  }
  if (hiddenNote_) placed_.insert(hiddenNote_);
  return hiddenNote_;
}

void AgentPanel::addAttention() {
  QWidget* box = keptBox(attention_, "nimbar-agent-attention");
  std::vector<QWidget*> column;
  const auto sessions = model_.agentAttentionSessions();
  const auto inlined = model_.agentInlineRequests();
  for (const auto& s : sessions) {
    column.push_back(keptRow(s, box));
    // Scanning the requests once per session keeps each card directly under the row it belongs to.
    for (const auto& r : inlined) {
      if (r->sessionId != s.id) continue;
      const int inset = qRound(agentRowInset);
      if (QWidget* card = cards_->place(r, true, box, QMargins(inset, 0, inset, 0))) column.push_back(card);
    }
  }
  if (auto done = model_.agentDoneSession()) {
    // A finished session that already has a row in this view gets no done card, or it would appear
    // twice.
    const bool listed = std::any_of(sessions.begin(), sessions.end(), [&](const AgentSession& s) { return s.id == done->id; });
    if (!listed) column.push_back(makeAgentDoneCard(model_, *done, box));
  }
  column.push_back(showAllFooter(box));
  fillBox(box, column);
}

QWidget* AgentPanel::showAllFooter(QWidget* parent) {
  const QString text = q(agentShowAllText(model_.sortedAgentRecords().size()));
  // A footer from another parent is deleted at once, which clears the QPointer and lets the next
  // test build a new one.
  if (showAll_ && showAll_->parentWidget() != parent) delete showAll_.data();
  if (!showAll_) {
    auto* footer = new AgentFooterButton(text, parent);
    footer->setObjectName("nimbar-agent-show-all");
    connect(footer, &QAbstractButton::clicked, this, [this] {
      model_.agentAttentionOnly = false;
      if (model_.sizeChanged) model_.sizeChanged();
    });
    showAll_ = footer;
  }
  // Set on a kept footer too, as the session count and the language can change between rebuilds;
  // the accessible name does not follow the text by itself.
  showAll_->setText(text);
  showAll_->setAccessibleName(text);
  placed_.insert(showAll_);
  return showAll_;
}

void AgentPanel::addList(const std::vector<const AgentSession*>& order) {
  if (!list_) {
    list_ = new AgentVirtualList(model_, position_, this);
    // Enter and Leave are watched on the viewport because that is the widget of a scroll area the
    // pointer is actually over; eventFilter() compares against the same object.
    list_->viewport()->installEventFilter(this);
  }
  const double above = cardsHeight_ > 0 ? cardsHeight_ : 0;
  list_->setSessions(order, agentListCap(above));
  list_->show();
  // refresh() looks for the list in pieces_ to decide whether it stays, so without this entry it
  // would be deleted at the end of the same rebuild.
  pieces_.push_back(list_);
  stack_->addWidget(list_);
}

void AgentPanel::addEmpty() {
  auto* box = piece(new QWidget(this));
  box->setObjectName("nimbar-agent-empty");
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  v->addWidget(textLabel(LQ("等待会话", "Waiting for sessions"), 15, QFont::DemiBold, model_.fg(), box));
  v->addWidget(textLabel(LQ("重启终端或开启一个新的 Claude Code 会话。", "Restart your terminal or start a new Claude Code session."),
                         11.5, QFont::Normal, agentGray(), box, true));
  const bool launcher = model_.agentListLinks.launcherOpen && model_.agentListLinks.launcherOpen();
  // An open launcher already shows its composer among the cards above, so a button to open it
  // would have nothing to add.
  if (launcher) return;
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 4, 0, 0);
  auto* button = new NimbarButton(LQ("新建会话", "New session"), true, box);
  button->setObjectName("nimbar-agent-new-session");
  connect(button, &QAbstractButton::clicked, this, [this] {
    if (model_.agentListLinks.showLauncher) model_.agentListLinks.showLauncher(std::nullopt);
  });
  row->addWidget(button);
  row->addStretch(1);
  v->addLayout(row);
}

void AgentPanel::addCodexTrust() {
  // Checked when the tab is rebuilt, not on every paint.
  const bool trustedBefore = pathPresence(hooksHome(userHome()) / "codex-trusted") == PathPresence::present;
  // A failed attempt takes precedence over an earlier trust, which is known by the codex-trusted
  // file; with neither, the notice asks for a first confirmation.
  QString title, text, button;
  bool primary = true;
  if (*model_.agentCodexTrustFailed) {
    title = LQ("Codex 需要手动信任", "Codex needs manual trust");
    // The notice shows whenever a ~/.codex folder exists, also for someone
    // who never ran Codex: it says why before it says what to do.
    text = LQ("发现了 ~/.codex 文件夹，所以加上了 Codex 的 hooks，但没能确认信任。用 Codex 的话："
              "Codex CLI：运行 /hooks → 信任 Zarn Nimbar；Codex Desktop：设置 → Hooks → 信任 Zarn Nimbar。不用 Codex 可以忽略。",
              "A ~/.codex folder is here, so Codex hooks were added, but their trust couldn't be confirmed. If you use "
              "Codex: Codex CLI: run /hooks → trust Zarn Nimbar. Codex Desktop: Settings → Hooks → trust Zarn Nimbar. "
              "Without Codex, ignore this.");
    button = LQ("重试", "Retry");
    primary = false;
  } else if (trustedBefore) {
    title = LQ("请重新确认 Codex 的 hooks", "Re-confirm the Codex hooks");
    text = LQ("Codex 记下的信任和现在的 hooks 对不上了（比如别的工具改了 hooks.json），它暂时不运行 Zarn 的 hooks，会话不会出现在这里。",
              "Codex's trust record no longer matches the hooks (another tool may have edited hooks.json), so it skips Zarn's hooks and sessions won't show up here.");
    button = LQ("重新确认", "Re-confirm");
  } else {
    title = LQ("请确认信任 Codex 的 hooks", "Confirm the Codex hooks");
    text = LQ("Codex 只运行你信任过的 hooks。确认一次，Codex 和 Fenwa 助手的会话就会出现在这里。",
              "Codex only runs hooks you trust. Confirm once and Codex and Fenwa Assistant sessions appear here.");
    button = LQ("确认授权", "Confirm");
  }
  auto* frame = piece(new AgentNoticeFrame(model_.surface(), this));
  frame->setObjectName("nimbar-agent-codex-trust");
  auto* h = new QHBoxLayout(frame);
  h->setContentsMargins(10, 10, 10, 10);
  h->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(textLabel(title, 12, QFont::DemiBold, model_.fg(), frame));
  texts->addWidget(textLabel(text, 11, QFont::Normal, agentGray(), frame, true));
  // The stretch gives the texts all the width that the button or wheel leaves, and the long one
  // wraps within it.
  h->addLayout(texts, 1);
  if (*model_.agentCodexAuthorizing) {
    // While the trust request runs a small wheel stands where the button
    // is, in a frame 28 points wide.
    auto* progress = new NimbarSpinner(agentSmallSpinnerSize, frame);
    progress->setObjectName("nimbar-agent-codex-trust-progress");
    progress->setColor(agentGray());
    progress->setFixedSize(28, int(agentSmallSpinnerSize));
    progress->setAccessibleName(LQ("正在确认…", "Confirming…"));
    h->addWidget(progress, 0, Qt::AlignTop);
    // Returning before the button is made means the notice cannot start a second request while one
    // is running.
    return;
  }
  auto* b = new NimbarButton(button, primary, frame);
  b->setObjectName("nimbar-agent-codex-trust-button");
  connect(b, &QAbstractButton::clicked, this, [this] {
    runSettingsCommand(model_, "codex-trust");
  });
  h->addWidget(b, 0, Qt::AlignTop);
}

void AgentPanel::addHookError() {
  auto* l = textLabel(q(*model_.agentHookError), 11, QFont::Normal, agentStatusColor(AgentStatus::failed), this, true);
  l->setObjectName("nimbar-agent-hook-error");
  piece(l);
}

// Entering the list stores the current order and leaving releases it, except during a drag, when
// the pointer may pass outside the viewport. The event itself still goes on to the list.
bool AgentPanel::eventFilter(QObject* watched, QEvent* event) {
  // The pointer over the list holds its order still.
  if (list_ && watched == list_->viewport()) {
    if (event->type() == QEvent::Enter) {
      // Ids are stored rather than pointers, so the frozen order does not depend on the session
      // records staying where they are.
      std::vector<std::string> ids;
      for (const AgentSession* s : model_.agentDisplayOrder()) ids.push_back(s->id);
      model_.agentListFrozen = ids;
    } else if (event->type() == QEvent::Leave && !list_->dragging()) {
      model_.agentListFrozen = std::nullopt;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Texts of the other language: the tab is built again; what it keeps takes
// them at the rebuild (a row with its record, a card drawn again, the
// hidden-sessions note made anew).
void AgentPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    hiddenCount_ = -1;  // the note says it again in the other language
    scheduleRefresh();
  }
}

}  // namespace nimbar
