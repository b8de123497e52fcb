/*
 * Builds a card offering to take over the status line: the texts on the left, two buttons on the
 * right. The constructor does all the setup, putting the given command into the explanation, and
 * paintEvent fills the rounded background. Clicks go straight to the model, and nothing here hides
 * or closes the card afterwards.
 */
#include "panel/usage/status_line_offer.h"

#include "agents/sources/session_text.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/panel_font.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace nimbar {

AgentStatusLineOffer::AgentStatusLineOffer(NimbarModel& model, const std::string& command, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName("agent-statusline-offer");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(10);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new QLabel(LQ("显示 Claude 的额度和花费", "Show Claude usage and cost"), this);
  title->setFont(nimbarFont(12, QFont::DemiBold));
  QPalette titleColours = title->palette();
  titleColours.setColor(QPalette::WindowText, model_.fg());
  title->setPalette(titleColours);
  // Only this one-line text, made with a limit of 60, reaches the label; neither button passes the
  // command on to the model.
  const std::string shown = agentOneLine(command, 60);
  auto* explanation = new QLabel(
      QString::fromStdString(L("要从 Claude Code 的 statusline 读，现在它在运行「" + shown +
                                   "」。接管后那个命令照常执行、照常显示，只是数据也会转给 Nimbar；断开时原样还回去。",
                               "This comes from Claude Code's status line, which currently runs “" + shown +
                                   "”. Taking over keeps that command running and showing as before; the data is "
                                   "also passed to the nimbar. Disconnecting restores it.")),
      this);
  explanation->setFont(nimbarFont(11));
  explanation->setWordWrap(true);
  explanation->setStyleSheet("color: #8E8E93");
  texts->addWidget(title);
  texts->addWidget(explanation);
  // The stretch of 1 gives the texts the spare width, so the explanation wraps there while the
  // buttons, with stretch 0, stay aligned to the top.
  row->addLayout(texts, 1);
  decline_ = new NimbarButton(LQ("不用", "No thanks"), false, this);
  decline_->setLight(model_.pref->light);
  takeOver_ = new NimbarButton(LQ("接管", "Take over"), true, this);
  takeOver_->setLight(model_.pref->light);
  decline_->setObjectName("agent-statusline-decline");
  decline_->setAccessibleName(decline_->text());
  takeOver_->setObjectName("agent-statusline-takeover");
  takeOver_->setAccessibleName(takeOver_->text());
  row->addWidget(decline_, 0, Qt::AlignTop);
  row->addWidget(takeOver_, 0, Qt::AlignTop);
  // With `this` as context, both connections end with the card; the model is held by reference and
  // must outlive it.
  connect(decline_, &QAbstractButton::clicked, this, [this] { model_.declineStatusLine(); });
  connect(takeOver_, &QAbstractButton::clicked, this, [this] { model_.connectStatusLine(true); });
}

void AgentStatusLineOffer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(rect(), 10, 10);
  // The corners outside the path stay unpainted, so whatever lies behind the card shows there.
  p.fillPath(card, model_.surface());
}

}  // namespace nimbar
