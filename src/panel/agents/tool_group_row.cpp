/*
 * Shows a run of tool calls as a clickable summary with, when open, one painted line per call
 * below it. The summary is a real button placed by hand, while the call lines are plain text drawn
 * by the row. Neither class changes its open state: a press runs the callback, and the owner is
 * expected to build a new row in the other state. Long texts are elided instead of wrapped, so the
 * height follows from the number of calls and not from the width.
 */
#include "panel/agents/tool_group_row.h"

#include "agents/list/agent_status_text.h"
#include "agents/session/tool_summary.h"
#include "agents/session/transcript_row_rules.h"
#include "core/language.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/transcript_row_metrics.h"
#include "panel/agents/transcript_row_paint.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace nimbar {

namespace {

QFont summaryFont() { return nimbarFont(agentToolGroupFontPt); }
QFont lineFont() { return nimbarFont(agentToolLineFontPt, QFont::Normal, NimbarFontDesign::Monospaced); }
double chevronWidth() { return agentToolGroupChevronPt; }

}  // namespace

AgentToolGroupHeader::AgentToolGroupHeader(const QString& summary, bool open, QWidget* parent)
    : QAbstractButton(parent), open_(open) {
  setText(summary);
  setAccessibleName(summary);
  setCursor(Qt::PointingHandCursor);
  // Without a focus policy, a click on the header leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  tip_ = open ? LQ("收起", "Collapse") : LQ("展开工具调用", "Show tool calls");
  nimbarTip(this, tip_);
}

QSize AgentToolGroupHeader::sizeHint() const {
  const QFontMetricsF metrics(summaryFont());
  // The parts match paintEvent: inset, text, gap and chevron. The 2 extra pixels are slack at the
  // right edge.
  const double width =
      agentToolGroupHeaderInset + metrics.horizontalAdvance(text()) + agentToolGroupSpacing + chevronWidth() + 2;
  return {int(std::ceil(width)), int(std::ceil(metrics.height()))};
}

void AgentToolGroupHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFont font = summaryFont();
  const QFontMetricsF metrics(font);
  const QColor grey = agentGray();
  // The chevron's room is set aside first, so a narrow header shortens the summary and the chevron
  // stays right behind it.
  const double textWidth =
      std::min(metrics.horizontalAdvance(text()), width() - agentToolGroupHeaderInset - agentToolGroupSpacing - chevronWidth());
  const QRectF textRect(agentToolGroupHeaderInset, 0, std::max(0.0, textWidth), height());
  p.setFont(font);
  p.setPen(grey);
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text(), Qt::ElideRight, textRect.width()));
  const QRectF chevron(textRect.right() + agentToolGroupSpacing, 0, chevronWidth(), height());
  agentPaintCardIcon(p, open_ ? "chevron.down" : "chevron.right", chevron, agentToolGroupChevronPt, grey);
}

AgentToolGroupRow::AgentToolGroupRow(NimbarModel&, std::vector<AgentTranscriptItem> tools, bool open,
                                     std::function<void()> toggle, QWidget* parent)
    : QWidget(parent), tools_(std::move(tools)), open_(open) {
  // The summary is made from tools_, because the tools parameter has already been moved from by
  // the initializer list.
  const QString summary = QString::fromStdString(agentToolSummary(tools_));
  header_ = new AgentToolGroupHeader(summary, open, this);
  header_->setObjectName("nimbar-agent-tool-group");
  connect(header_, &QAbstractButton::clicked, this, [toggle = std::move(toggle)] {
    if (toggle) toggle();
  });
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

double AgentToolGroupRow::lineHeight() const { return std::ceil(QFontMetricsF(lineFont()).height()); }

int AgentToolGroupRow::heightForWidth(int) const {
  double height = header_->sizeHint().height();
  // Each call adds a gap and a line, the same steps paintEvent takes. With a header of 16, a gap
  // of 4 and lines of 14, three calls give 16 + 3 * 18 = 70.
  if (open_) height += static_cast<double>(tools_.size()) * (agentToolGroupSpacing + lineHeight());
  return int(std::ceil(height));
}

QSize AgentToolGroupRow::sizeHint() const { return {header_->sizeHint().width(), heightForWidth(width())}; }

void AgentToolGroupRow::resizeEvent(QResizeEvent*) {
  // The button is no wider than its content, so a press on the empty space to its right does not
  // toggle the group.
  header_->setGeometry(0, 0, std::min(width(), header_->sizeHint().width()), header_->sizeHint().height());
}

void AgentToolGroupRow::paintEvent(QPaintEvent*) {
  if (!open_) return;
  QPainter p(this);
  const QFont font = lineFont();
  const QFontMetricsF metrics(font);
  p.setFont(font);
  p.setPen(agentGray());
  // The lines start under the header's hinted height, which is also the height resizeEvent gives
  // it.
  double y = header_->sizeHint().height();
  const double textWidth = std::max(0.0, width() - agentToolGroupLineInset);
  for (const auto& tool : tools_) {
    y += agentToolGroupSpacing;
    const QString line = QString::fromStdString(agentToolLineText(tool.text));
    p.drawText(QRectF(agentToolGroupLineInset, y, textWidth, lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(line, Qt::ElideRight, textWidth));
    y += lineHeight();
  }
}

}  // namespace nimbar
