/*
 * Lays out and paints a plan as a column of wrapped steps on a card, with a heading above them
 * when the plan is stale. A single function computes the step rectangles, and both the height
 * reported to the layout and the painting use it, so text wraps the same way in both. The geometry
 * is not cached: it is worked out again for each height query and each paint. Colours are read
 * from the model while painting, so a preference change asks for a repaint and no new layout.
 */
#include "panel/agents/task_list_card.h"

#include "agents/list/agent_status_text.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/transcript_row_metrics.h"
#include "panel/agents/transcript_row_paint.h"
#include "panel/controls/panel_font.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <limits>

namespace nimbar {

namespace {

using Status = AgentPlanStep::Status;

QFont stepFont() { return nimbarFont(agentTaskStepFontPt); }
QFont staleFont() { return nimbarFont(agentTaskStaleFontPt); }
QString staleText() { return LQ("上一条消息之前的计划", "Plan from before your last message"); }
// The symbol's box: the symbol's size, a little wider for the ring's stroke.
double iconWidth() { return agentTaskStepIconPt + 1; }

const char* stepSymbol(Status status) {
  switch (status) {
    case Status::completed: return "checkmark.circle.fill";
    case Status::inProgress: return "circle";
    case Status::pending: return "circle.dashed";
  }
  return "circle";
}

// The box is so tall that the width alone decides the wrapping. A width below 1 counts as 1, the
// same floor stepRects puts on the rectangle it returns.
double wrappedHeight(const QString& text, const QFont& font, double width) {
  const QRectF box(0, 0, std::max(1.0, width), std::numeric_limits<int>::max() / 4);
  return std::ceil(QFontMetricsF(font).boundingRect(box, Qt::TextWordWrap, text).height());
}

}  // namespace

AgentTaskListCard::AgentTaskListCard(NimbarModel& model, const AgentTranscriptItem& item, int width, QWidget* parent)
    : QWidget(parent), model_(model), item_(item), width_(width) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(item_.stale ? staleText() : QString());
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    if (std::string_view(field) == "pref") update();
  });
}

std::vector<QRectF> AgentTaskListCard::stepRects(double width, double* bottom) const {
  double y = agentRowCardPadding;
  if (item_.stale) y += std::ceil(QFontMetricsF(staleFont()).height()) + agentTaskListSpacing;
  const double left = agentRowCardPadding + iconWidth() + agentTaskStepSpacing;
  const double textWidth = width - left - agentRowCardPadding;
  std::vector<QRectF> rects;
  for (const auto& step : item_.steps) {
    const double h = wrappedHeight(QString::fromStdString(step.text), stepFont(), textWidth);
    rects.emplace_back(left, y, std::max(1.0, textWidth), h);
    y += h + agentTaskListSpacing;
  }
  // Each step adds a gap after itself, so the last gap is taken back here; without steps it is the
  // heading's gap that goes. With padding 10, gap 6 and two steps 20 high and no heading, y ends
  // at 10 + 20 + 6 + 20 = 56 and the bottom is 66.
  if (!item_.steps.empty()) y -= agentTaskListSpacing;
  else if (item_.stale) y -= agentTaskListSpacing;
  if (bottom) *bottom = y + agentRowCardPadding;
  return rects;
}

int AgentTaskListCard::heightForWidth(int width) const {
  double bottom = 0;
  // A width of zero or less falls back to the width given at construction.
  stepRects(width > 0 ? width : width_, &bottom);
  return int(std::ceil(bottom));
}

QSize AgentTaskListCard::sizeHint() const { return {width_, heightForWidth(width_)}; }

void AgentTaskListCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QColor ink = nimbarInk(model_.pref->light);
  const QColor fg = model_.fg();
  const QColor grey = agentGray();
  agentPaintRowCard(p, QRectF(rect()), ink);
  if (item_.stale) {
    p.setFont(staleFont());
    p.setPen(grey);
    p.drawText(QRectF(agentRowCardPadding, agentRowCardPadding, width() - 2 * agentRowCardPadding,
                      QFontMetricsF(staleFont()).height()),
               Qt::AlignLeft | Qt::AlignVCenter, staleText());
  }
  // There is one rectangle per step in the same order, so one index serves both lists below.
  const auto rects = stepRects(width());
  const QFontMetricsF metrics(stepFont());
  p.setFont(stepFont());
  for (size_t i = 0; i < rects.size(); ++i) {
    const auto& step = item_.steps[i];
    const bool done = step.status == Status::completed;
    // The symbol sits on the first line, centred on its text height.
    const QRectF icon(agentRowCardPadding, rects[i].top(), iconWidth(), metrics.height());
    // A completed step swaps the emphasis: its symbol takes the foreground colour and its text
    // turns grey, while other steps have a grey symbol and strong text.
    agentPaintCardIcon(p, stepSymbol(step.status), icon, agentTaskStepIconPt, done ? agentWithAlpha(fg, 0.55) : grey);
    p.setPen(done ? grey : agentWithAlpha(fg, 0.9));
    p.drawText(rects[i], Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(step.text));
  }
}

}  // namespace nimbar
