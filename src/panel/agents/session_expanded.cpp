/*
 * Builds and runs the opened view of one agent session: a facts line, running sub-agents, the
 * transcript, request cards, and either a question card or the composer. Data comes in two ways:
 * setSession() passes on a changed session, while a shared poll tick compares the transcript
 * file's stamp and starts a background read whose results return through the loader's callbacks.
 * The composer's signals feed its pending message and sending state back into the list and the
 * question card. Reading starts with the first show, and appeared_ holds back loads, polling and
 * the composer's shutdown until then.
 */
#include "panel/agents/session_expanded.h"

#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_session_places.h"
#include "agents/list/agent_status_text.h"
#include "agents/requests/pending_request.h"
#include "agents/session/session_facts.h"
#include "agents/session/transcript_blocks.h"
#include "agents/session/transcript_load.h"
#include "agents/sources/transcript_files.h"
#include "agents/usage/usage_texts.h"
#include "core/std_qstring.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/approval_card.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/codex_question_card.h"
#include "panel/agents/session_composer.h"
#include "panel/agents/transcript_list.h"
#include "panel/controls/panel_font.h"
#include "panel/views/view_metrics.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace nimbar {

// The two insets come from different headers, so changing one alone stops the build here instead
// of misaligning the view.
static_assert(agentSessionTabInset == nimbarAgentContentInset);

namespace {

constexpr int regionSpacing = 8;
constexpr int bottomInset = 4;
constexpr int factsHeight = 20;
constexpr int subagentGap = 2;
constexpr size_t subagentsShown = 4;

// The scheduler's milliseconds as seconds, the unit that sub-agent start times and the pending
// message's age are compared in.
AgentDate modelNow(const NimbarModel& model) { return model.scheduler().nowMs() / 1000; }

// The facts line: one grey line, cut at the tail.
class AgentFactsLine : public QWidget {
 public:
  explicit AgentFactsLine(QWidget* parent) : QWidget(parent) {
    setObjectName("nimbar-agent-facts");
    setFont(nimbarFont(11));
    setFixedHeight(factsHeight);
  }
  void setText(const QString& text) {
    // The facts are set again on every session change and token read; equal text ends here without
    // a repaint or a new accessible name.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    update();
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(agentGray());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
};

// The last four running sub-agents, oldest of them first: a dotted ring,
// the kind, what it runs, and how long it has been running.
class AgentSubagentLines : public QWidget {
 public:
  AgentSubagentLines(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("nimbar-agent-subagents");
  }
  void setSubagents(std::vector<AgentSubagent> running) {
    // Drops from the front, so the newest stay: with six running the first two go. This relies on
    // the list arriving oldest first.
    if (running.size() > subagentsShown) running.erase(running.begin(), running.end() - subagentsShown);
    lines_ = std::move(running);
    const int n = static_cast<int>(lines_.size());
    // Gaps lie only between lines: three lines take three line heights plus 2 * 2 pixels. Zero
    // needs its own case, since the formula would give -2.
    setFixedHeight(n == 0 ? 0 : n * static_cast<int>(agentSubagentLineHeight) + (n - 1) * subagentGap);
    setVisible(n > 0);
    update();
  }
  const std::vector<AgentSubagent>& lines() const { return lines_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Read once per paint, so all the lines measure their elapsed time from the same moment.
    const double now = modelNow(model_);
    double y = 0;
    for (const auto& agent : lines_) {
      paintLine(p, agent, QRectF(0, y, width(), agentSubagentLineHeight), now);
      y += agentSubagentLineHeight + subagentGap;
    }
  }

 private:
  // Lays the line out from both ends: the elapsed time is measured first to fix the right edge,
  // then icon and kind advance x from the left, and the tool text is elided into what remains.
  void paintLine(QPainter& p, const AgentSubagent& agent, const QRectF& line, double now) {
    const QColor tint = agentStatusColor(AgentStatus::working);
    agentPaintCardIcon(p, "circle.dotted", QRectF(line.left(), line.center().y() - 5, 10, 10), 10, tint);
    double x = line.left() + 10 + 6;
    const QFont kind = nimbarFont(11, QFont::Medium), plain = nimbarFont(11), small = nimbarFont(10.5);
    // A start time ahead of the scheduler's clock counts as zero instead of a negative duration.
    const QString elapsed = q(agentDurationText(std::max(0.0, now - agent.started)));
    const double right = line.right() - QFontMetricsF(small).horizontalAdvance(elapsed);
    p.setFont(kind);
    p.setPen(model_.fg());
    const QString type = q(agent.type);
    p.drawText(QRectF(x, line.top(), right - x, line.height()), Qt::AlignVCenter | Qt::AlignLeft, type);
    x += QFontMetricsF(kind).horizontalAdvance(type) + 6;
    std::string doing = agent.tool;
    if (!agent.detail.empty()) doing += (doing.empty() ? "" : "  ") + agent.detail;
    p.setFont(plain);
    p.setPen(agentGray());
    // Keeps 6 pixels clear before the elapsed time. A long kind can push x past that edge, and the
    // width is then held at zero.
    const QString what = QFontMetricsF(plain).elidedText(q(doing), Qt::ElideRight, std::max(0.0, right - 6 - x));
    p.drawText(QRectF(x, line.top(), right - x, line.height()), Qt::AlignVCenter | Qt::AlignLeft, what);
    p.setFont(small);
    p.drawText(line, Qt::AlignVCenter | Qt::AlignRight, elapsed);
  }

  NimbarModel& model_;
  std::vector<AgentSubagent> lines_;
};

}  // namespace

// Asked of the style once, at the first call, and kept. The application object must exist by then.
int nimbarScrollerGutter() {
  static const int gutter = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return gutter;
}

// The loader's callbacks are set before anything can start a read, and build() runs before the
// poll is connected, so a tick always finds the child widgets in place. listen() is paired with
// leave() in the destructor.
AgentSessionExpanded::AgentSessionExpanded(NimbarModel& model, const AgentSession& session,
                                           AgentRequestCards& cards, QWidget* parent)
    : QWidget(parent),
      model_(model),
      session_(session),
      loader_(std::make_unique<AgentTranscriptLoader>()),
      cards_(cards) {
  setObjectName("nimbar-agent-session");
  agentInstallSessionLinks(model_);
  loader_->itemsRead = [this](std::vector<AgentTranscriptItem> items) { applyItems(std::move(items)); };
  loader_->tokensRead = [this](std::optional<AgentTokenUsage> tokens) { applyTokens(tokens); };
  build();
  connect(&AgentTranscriptPoll::shared(), &AgentTranscriptPoll::tick, this, [this] { poll(); });
  AgentTranscriptPoll::shared().listen();
}

// The composer is a child widget, deleted only after this body, so it can still be called. It gets
// disappear() only if it got appear().
AgentSessionExpanded::~AgentSessionExpanded() {
  AgentTranscriptPoll::shared().leave();
  if (appeared_) composer_->disappear();
}

void AgentSessionExpanded::build() {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(static_cast<int>(agentRowInset), 0, static_cast<int>(agentRowInset), bottomInset);
  column_->setSpacing(regionSpacing);
  facts_ = new AgentFactsLine(this);
  column_->addWidget(facts_);
  auto* subagents = new AgentSubagentLines(model_, this);
  subagents_ = subagents;
  subagents->setSubagents(session_.runningSubagents());
  column_->addWidget(subagents_);

  list_ = new AgentTranscriptList(model_, session_, this);
  list_->setRowWidth(static_cast<int>(agentTranscriptWidth(model_.pref->width, nimbarScrollerGutter())));
  // Starts from the height held for this session id, before the list has measured its content.
  list_->setFixedHeight(static_cast<int>(agentTranscriptViewportHeight(session_.id)));
  connect(list_, &AgentTranscriptList::contentHeightChanged, this, [this](double height) { measured(height); });
  column_->addWidget(list_);

  cardsBox_ = new QWidget(this);
  cardsColumn_ = new QVBoxLayout(cardsBox_);
  cardsColumn_->setContentsMargins(0, 0, 0, 0);
  cardsColumn_->setSpacing(regionSpacing);
  column_->addWidget(cardsBox_);

  codexBox_ = new QWidget(this);
  auto* codexColumn = new QVBoxLayout(codexBox_);
  codexColumn->setContentsMargins(0, 0, 0, 0);
  codexColumn->setSpacing(regionSpacing);
  codexNote_ = new QLabel(codexBox_);
  codexNote_->setFont(nimbarFont(10.5));
  codexNote_->setWordWrap(true);
  codexNote_->setStyleSheet("color: " + agentGray().name(QColor::HexArgb) + "; background: transparent;");
  codexColumn->addWidget(codexNote_);
  column_->addWidget(codexBox_);

  composer_ = new AgentSessionComposer(model_, session_, this);
  column_->addWidget(composer_);
  // The working line depends on whether a message is pending, so it is worked out again along with
  // the list's pending text.
  connect(composer_, &AgentSessionComposer::pendingChanged, this, [this] {
    const auto& pending = composer_->pending();
    list_->setPending(pending ? std::optional(pending->text) : std::nullopt);
    refreshWorking();
  });
  // The question card's buttons and note read the composer's route, sending flag, pictures and
  // note, so a change there must reach the card.
  connect(composer_, &AgentSessionComposer::stateChanged, this, [this] { refreshCodex(); });
  connect(composer_, &AgentSessionComposer::heightChanged, this, [this] { sizeMayHaveChanged(); });

  // The first fill comes last because these calls use the list, the composer and both boxes made
  // above.
  refreshFacts();
  refreshWorking();
  refreshCards();
  refreshCodex();
}

void AgentSessionExpanded::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Later shows, such as after a change of parent, do not start the view again.
  if (!appeared_) appear();
}

// On screen for the first time: the cached transcript at once, then a
// fresh read, the input route and the paste watch.
void AgentSessionExpanded::appear() {
  appeared_ = true;
  const auto& cache = agentTranscriptCache();
  if (auto it = cache.find(session_.id); it != cache.end()) {
    items_ = it->second;
    loaded_ = true;
    list_->setItems(items_, loaded_);
    composer_->setItems(items_);
  }
  load();
  composer_->appear();
}

void AgentSessionExpanded::setSession(const AgentSession& session) {
  // Compared before session_ is overwritten; afterwards the two would always be equal.
  const bool updated = session.updated != session_.updated;
  session_ = session;
  static_cast<AgentSubagentLines*>(subagents_)->setSubagents(session_.runningSubagents());
  list_->setSession(session_);
  composer_->setSession(session_);
  refreshFacts();
  refreshWorking();
  refreshCards();
  refreshCodex();
  // Before the first show no read is started here, since appear() does it.
  if (updated && appeared_) load();
}

void AgentSessionExpanded::load() {
  // With no transcript path, or with a host set, no read is started. The list is still told it is
  // loaded, with whatever items are held.
  if (!session_.transcript || session_.host) {
    loaded_ = true;
    list_->setItems(items_, loaded_);
    return;
  }
  // Taken before the read starts: if the file grows during the read, the next tick sees a
  // different stamp and reads again.
  stamp_ = agentTranscriptStamp(session_.transcript);
  loader_->start(*session_.transcript, agentInClaudeDesktop(session_), session_.source == "claude");
}

void AgentSessionExpanded::poll() {
  if (!appeared_) return;
  if (agentTranscriptStamp(session_.transcript) != stamp_) load();
  // Runs on every tick, even with an unchanged file, because a pending message also lapses with
  // time.
  composer_->clearPendingIfArrived(items_, modelNow(model_));
  // Repaints so that the elapsed times move on.
  if (subagents_->isVisible()) subagents_->update();
}

// A read's items; dropped once the session is gone from the model.
void AgentSessionExpanded::applyItems(std::vector<AgentTranscriptItem> items) {
  // Without this check a late read would put the transcript back in the cache after the session
  // was forgotten.
  if (!model_.agents().count(session_.id)) return;
  agentStoreTranscript(session_.id, items);
  items_ = std::move(items);
  loaded_ = true;
  // Settled before the list gets the new items, so a sent message is not shown both as pending and
  // as part of the transcript.
  composer_->clearPendingIfArrived(items_, modelNow(model_));
  list_->setItems(items_, loaded_);
}

void AgentSessionExpanded::applyTokens(std::optional<AgentTokenUsage> tokens) {
  if (!model_.agents().count(session_.id)) return;
  tokens_ = tokens;
  refreshFacts();
}

// The content's height moved: the viewport follows it (44...260), and the
// panel resizes only when the viewport itself changed.
void AgentSessionExpanded::measured(double height) {
  if (!agentMeasureTranscript(session_.id, height, transcriptHeight_)) return;
  list_->setFixedHeight(static_cast<int>(*transcriptHeight_));
  sizeMayHaveChanged();
}

void AgentSessionExpanded::sizeMayHaveChanged() {
  updateGeometry();
  if (model_.sizeChanged) model_.sizeChanged();
}

std::optional<AgentThinkingLine> AgentSessionExpanded::workingLine() const {
  return agentThinkingLine(session_, composer_->pending().has_value());
}

// One result drives both the list's thinking line and the composer's busy state, so the two cannot
// disagree.
void AgentSessionExpanded::refreshWorking() {
  const auto line = workingLine();
  list_->setWorking(line);
  composer_->setBusy(line.has_value());
}

QString AgentSessionExpanded::factsText() const { return static_cast<AgentFactsLine*>(facts_)->text(); }

void AgentSessionExpanded::refreshFacts() {
  static_cast<AgentFactsLine*>(facts_)->setText(q(agentDetailFacts(session_, tokens_)));
}

// This session's requests' cards, oldest first, taken from the agents tab's
// (a card not made yet comes with a later rebuild).
void AgentSessionExpanded::refreshCards() {
  // The cards are collected before the layout is emptied. Deleting a layout item does not delete
  // its widget, so a card that stays is simply added again.
  std::vector<AgentApprovalCard*> shown;
  for (const auto& request : model_.sortedAgentRequests())
    if (request->sessionId == session_.id)
      if (AgentApprovalCard* card = cards_.place(request, true, cardsBox_)) shown.push_back(card);
  while (cardsColumn_->count() > 0) delete cardsColumn_->takeAt(0);
  for (AgentApprovalCard* card : shown) {
    cardsColumn_->addWidget(card);
    // A widget given a new parent is hidden by Qt until it is shown.
    card->show();
  }
  cardsBox_->setVisible(!shown.empty());
}

// The Codex question card while Codex asks (a new question gets a new
// card), else the composer.
void AgentSessionExpanded::refreshCodex() {
  // Both parts are needed: the code below dereferences codexQuestion whenever asks is true.
  const bool asks = session_.status == AgentStatus::question && session_.codexQuestion;
  if (!asks || (codexCard_ && codexCard_->question().id != session_.codexQuestion->id)) {
    // The answer that ends the question may come from a press inside this
    // card: it goes once that event is over, hidden (and off the
    // accessibility bus) now.
    if (codexCard_) {
      codexCard_->hide();
      codexCard_->deleteLater();
    }
    codexCard_ = nullptr;
  }
  if (asks && !codexCard_) {
    const AgentCodexQuestion question = *session_.codexQuestion;
    const bool single = question.items.size() == 1;
    // The card holds these callbacks and can outlive this call through deleteLater(), so each one
    // checks that the composer still exists.
    QPointer<AgentSessionComposer> composer(composer_);
    auto input = [composer, single](AgentTextBinding binding, QWidget* parent) -> QWidget* {
      return composer ? composer->questionInput(std::move(binding), single, parent) : nullptr;
    };
    // The id is captured by value, tying an answer to the question this card was made for even
    // after session_ has moved on.
    const std::string id = question.id;
    auto custom = [composer, id](const QString& text) {
      if (composer) composer->sendCustomAnswer(text, id);
    };
    auto answer = [composer, id](const QString& text) {
      if (composer) composer->sendAnswer(text, id);
    };
    codexCard_ = new AgentCodexQuestionCard(model_, session_, question, false, 0, input, custom, answer, codexBox_);
    // Index 0 keeps the card above the note label, which is already in the column.
    static_cast<QVBoxLayout*>(codexBox_->layout())->insertWidget(0, codexCard_);
  }
  if (codexCard_) {
    const auto& route = composer_->route();
    const auto& answered = composer_->answeredQuestionID();
    // Answering needs an available route, no send under way, and a question not answered yet. An
    // empty answered id compares unequal to any id, so a first answer is allowed.
    codexCard_->setCanAnswer(route && route->available() && !composer_->sending() &&
                             answered != std::optional(codexCard_->question().id));
    codexCard_->setAttachmentCount(static_cast<int>(composer_->images().size()));
  }
  codexNote_->setText(composer_->sendNote());
  codexNote_->setVisible(!composer_->sendNote().isEmpty());
  codexBox_->setVisible(asks);
  // The composer is only hidden during a question: it still holds the pictures and sends the
  // answers.
  composer_->setVisible(!asks);
}

// A property on the model marks the links as installed, so each further view returns early and
// forgetAgent is not wrapped again.
void agentInstallSessionLinks(NimbarModel& model) {
  static const char* installed = "nimbarSessionLinks";
  if (model.property(installed).toBool()) return;
  model.setProperty(installed, true);
  model.agentListLinks.transcriptViewportHeight = agentTranscriptViewportHeight;
  // Keeps the handler that was there and calls it after dropping the transcript, so links
  // installed earlier go on working.
  auto before = std::move(model.agentIntake.forgetAgent);
  model.agentIntake.forgetAgent = [before = std::move(before)](const std::string& id) {
    agentForgetTranscript(id);
    if (before) before(id);
  };
}

void fillAgentSessionSlots() {
  auto& pieceSlots = agentPanelSlots();
  pieceSlots.expandedSession = [](NimbarModel& model, const AgentSession& session, AgentRequestCards& cards,
                                  QWidget* parent) -> QWidget* {
    // One opened view per agents tab (known by its cards), kept while its
    // session stays open.
    static std::map<const AgentRequestCards*, QPointer<AgentSessionExpanded>> open;
    // The first use for an agents tab creates a null entry. The pointer also turns null when the
    // view is destroyed, so both cases lead to a new view below.
    auto& view = open[&cards];
    if (view && view->session().id == session.id) {
      // A new parent would hide it and take the keyboard from its composer.
      if (view->parentWidget() != parent) view->setParent(parent);
      // The kept view takes the new session data in place, which preserves its loaded items and
      // its composer.
      view->setSession(session);
      view->show();
      return view;
    }
    view = new AgentSessionExpanded(model, session, cards, parent);
    return view;
  };
}

}  // namespace nimbar
