/*
 * Builds two cards from Qt widgets: one that asks to confirm a cleanup and one that shows how a
 * session ended. Both start from the same painted frame and stack labels from one helper in a
 * vertical layout. The parts belong to the card through Qt's parent chain, so deleting the
 * returned card deletes them too. Label texts and colours are taken when a card is built, so
 * showing newer ones takes a new card.
 */
#include "panel/agents/agent_cards.h"

#include "agents/sources/session_text.h"
#include "agents/list/agent_list_decisions.h"
#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_status_text.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_row.h"
#include "panel/agents/css_color.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/panel_font.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace nimbar {

namespace {


QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  // The clear background lets the card's painted fill show behind the text.
  l->setStyleSheet("color: " + css(color) + "; background: transparent;");
  return l;
}

// A rounded card in the panel surface colour.
class AgentCardFrame : public QWidget {
 public:
  AgentCardFrame(QColor fill, double radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

 protected:
  // Painted by hand, as the fill may be translucent; with no pen the card has no outline.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(rect(), radius_, radius_);
  }

 private:
  QColor fill_;
  double radius_;
};

}  // namespace

QWidget* makeAgentCleanupCard(NimbarModel& model, const AgentCleanupPrompt& prompt, QWidget* parent) {
  auto* card = new AgentCardFrame(model.surface(), 8, parent);
  card->setObjectName("agent-cleanup-inline-prompt");
  // A minimum only, so a longer wrapped text can still make the card taller.
  card->setMinimumHeight(qRound(agentCleanupCardHeight));
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(12, 12, 12, 12);
  v->setSpacing(8);
  QColor detail = model.fg();
  detail.setAlphaF(0.7);
  v->addWidget(label(QString::fromStdString(agentCleanupTitle(prompt.candidates.size())), nimbarFont(12, QFont::DemiBold),
                     model.fg(), card));
  auto* text = label(QString::fromStdString(agentCleanupDetail()), nimbarFont(11), detail, card);
  text->setWordWrap(true);
  v->addWidget(text);
  // Takes up the spare height and so keeps the buttons at the bottom.
  v->addStretch(1);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addStretch(1);
  // Copied because the clicks come after `prompt` may be gone. The model is held by reference and
  // must outlive the card.
  const QUuid id = prompt.id;
  // With no candidates there is nothing to confirm: a single OK button remains, and it resolves
  // the prompt with false just as Cancel does.
  const bool any = !prompt.candidates.empty();
  if (any) {
    auto* confirm = new NimbarButton(LQ("清扫", "Clean up"), true, card);
    confirm->setObjectName("agent-cleanup-confirm");
    QObject::connect(confirm, &QAbstractButton::clicked, card, [&model, id] { model.resolveAgentCleanup(id, true); });
    row->addWidget(confirm);
  }
  auto* cancel = new NimbarButton(any ? LQ("取消", "Cancel") : LQ("知道了", "OK"), false, card);
  cancel->setObjectName("agent-cleanup-cancel");
  cancel->setAccessibleDescription("Esc");
  QObject::connect(cancel, &QAbstractButton::clicked, card, [&model, id] { model.resolveAgentCleanup(id, false); });
  row->addWidget(cancel);
  v->addLayout(row);
  return card;
}

QWidget* makeAgentDoneCard(NimbarModel& model, const AgentSession& session, QWidget* parent) {
  QColor fill = model.surface();
  // Scales the surface's own opacity instead of replacing it: 0.8 becomes 0.44.
  fill.setAlphaF(fill.alphaF() * 0.55);
  auto* card = new AgentCardFrame(fill, 10, parent);
  card->setObjectName("nimbar-agent-done-card");
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(0, 2, 0, 0);
  v->setSpacing(4);
  auto* row = new AgentRow(model, session, card);
  row->setFixedHeight(qRound(row->rowHeight()));
  v->addWidget(row);
  if (session.lastMessage && !session.lastMessage->empty()) {
    QColor c = model.fg();
    c.setAlphaF(0.82);
    auto* message = label(QString::fromStdString(agentPlainText(*session.lastMessage)), nimbarFont(11.5), c, card);
    message->setWordWrap(true);
    // Shows at most four lines: at a line spacing of 15 pixels the label stops at 60 and the rest
    // is cut off.
    message->setMaximumHeight(4 * message->fontMetrics().lineSpacing());
    message->setContentsMargins(qRound(agentRowInset), 0, qRound(agentRowInset), 0);
    v->addWidget(message);
  }
  auto* hints = new QHBoxLayout;
  hints->setSpacing(12);
  hints->setContentsMargins(qRound(agentRowInset), 0, qRound(agentRowInset), 4);
  hints->addWidget(label(QString::fromStdString(agentDoneReturnHint(session)), nimbarFont(10.5), agentGray(), card));
  hints->addWidget(label(LQ("esc 收起", "esc Dismiss"), nimbarFont(10.5), agentGray(), card));
  hints->addStretch(1);
  // Only a failed session keeps its own colour; every other status takes that of ready.
  const AgentStatus tone = session.status == AgentStatus::failed ? AgentStatus::failed : AgentStatus::ready;
  hints->addWidget(label(QString::fromStdString(agentDoneVerdict(session)), nimbarFont(10.5), agentStatusColor(tone), card));
  v->addLayout(hints);
  return card;
}

}  // namespace nimbar
