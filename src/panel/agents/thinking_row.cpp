/*
 * Paints one fixed-height line beside a child spinner and keeps its elapsed time turning over once
 * a second. The time is computed from the model's clock at each paint, so a late tick delays a
 * repaint but adds no drift. Ticks are one-shot work on the model's scheduler: each repaints and
 * plans the next. The chain starts when the row is shown and is cancelled when it is hidden or
 * destroyed.
 */
#include "panel/agents/thinking_row.h"

#include "agents/list/agent_status_text.h"
#include "agents/usage/usage_texts.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/transcript_row_metrics.h"
#include "panel/agents/transcript_row_paint.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/spinner.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace nimbar {

AgentThinkingRow::AgentThinkingRow(NimbarModel& model, AgentThinkingLine line, QWidget* parent)
    : QWidget(parent), model_(model), line_(std::move(line)), spinner_(new NimbarSpinner(agentSmallSpinnerSize * agentThinkingSpinnerScale, this)) {
  setFixedHeight(int(agentThinkingHeight));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  const int top = int((agentThinkingHeight - agentThinkingSpinnerBox) / 2);
  spinner_->setGeometry(1, top, int(agentThinkingSpinnerBox), int(agentThinkingSpinnerBox));
  spinner_->setColor(agentCardGrey());
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    if (std::string_view(field) == "pref") update();
  });
}

AgentThinkingRow::~AgentThinkingRow() {
  // The pending callback captures this, so it must not outlive the row.
  if (tick_) tick_->cancel();
}

void AgentThinkingRow::setLine(AgentThinkingLine line) {
  if (line == line_) return;
  // Compared before the line is moved in. A new headline or detail leaves the running tick alone,
  // since the tick depends on the start time; a hidden row gets its tick from showEvent.
  const bool newStart = line.since != line_.since;
  line_ = std::move(line);
  if (newStart && isVisible()) planTick();
  update();
}

double AgentThinkingRow::elapsed() const {
  // A start that lies ahead of the clock shows as zero. The fallback of 0 is not reached from
  // elapsedText, which returns early without a start.
  return std::max(0.0, model_.scheduler().nowMs() / 1000 - line_.since.value_or(0));
}

QString AgentThinkingRow::elapsedText() const {
  if (!line_.since) return {};
  return QString::fromStdString(agentDurationText(elapsed()));
}

// The next tick falls on a whole second after the start, so the count
// turns over together with the clock it is read from.
void AgentThinkingRow::planTick() {
  if (tick_) tick_->cancel();
  tick_.reset();
  if (!line_.since) return;
  const double seconds = model_.scheduler().nowMs() / 1000 - *line_.since;
  // At 3.4 seconds the wait is 0.6, and at exactly 3 it is a full second. At -0.5 the wait is 0.5,
  // up to the start itself. The floor of 0.001 below keeps the wait above zero.
  const double wait = seconds < 0 ? -seconds : std::floor(seconds) + 1 - seconds;
  tick_ = model_.scheduler().after(std::max(wait, 0.001), [this] {
    update();
    planTick();
  });
}

void AgentThinkingRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  planTick();
}

void AgentThinkingRow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (tick_) tick_->cancel();
  tick_.reset();
}

QSize AgentThinkingRow::sizeHint() const { return {200, int(agentThinkingHeight)}; }

void AgentThinkingRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFont headFont = nimbarFont(agentThinkingTextPt, QFont::Medium);
  const QFont timeFont = nimbarFont(agentThinkingTimePt);
  const QFont detailFont = nimbarFont(agentThinkingDetailPt, QFont::Normal, NimbarFontDesign::Monospaced);
  const QString head = QString::fromStdString(line_.text);
  const QString time = elapsedText();
  const QString detail = QString::fromStdString(line_.detail).replace('\n', ' ');
  double x = 1 + agentThinkingSpinnerBox + agentThinkingSpacing;
  // The time never wraps or shortens: the headline gives way first.
  const double timeWidth = time.isEmpty() ? 0 : QFontMetricsF(timeFont).horizontalAdvance(time) + agentThinkingSpacing;
  // Draws one piece at x and moves x past it, so the order of the calls is the order on screen. A
  // piece wider than its room is elided, and negative room counts as zero. The small extras on the
  // widths keep rounding from cutting text that fits.
  const auto piece = [&](const QString& text, const QFont& font, const QColor& color, double room) {
    const QFontMetricsF metrics(font);
    const double width = std::clamp(metrics.horizontalAdvance(text), 0.0, std::max(0.0, room));
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(x, 0, width + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(text, Qt::ElideRight, width + 0.5));
    x += width + agentThinkingSpacing;
  };
  piece(head, headFont, agentWithAlpha(model_.fg(), 0.75), width() - x - timeWidth);
  if (!time.isEmpty()) piece(time, timeFont, agentGray(), QFontMetricsF(timeFont).horizontalAdvance(time));
  // The detail comes last and gets whatever room is left, which may be none.
  if (!detail.isEmpty()) piece(detail, detailFont, agentGray(), width() - x);
}

}  // namespace nimbar
