/*
 * Draws the notice for a pending desktop access request by hand, from its own copy of the session:
 * a tag and title line, then the detail, then a tinted block of parameters, the last two only when
 * present. The texts are each cut to one line, so the height depends on the session alone and is
 * fixed in the constructor; a changed request needs a new widget. The function at the end
 * registers factories through which the panel builds this notice and the hidden-sessions note.
 */
#include "panel/agents/desktop_access_notice.h"

#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_status_text.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/agent_row_paint.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/hidden_sessions_note.h"
#include "panel/agents/transcript_row_metrics.h"
#include "panel/controls/panel_font.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace nimbar {

namespace {

QString tagText() { return LQ("在 Claude 里", "In Claude.app"); }
QFont titleFont() { return nimbarFont(agentAccessNoticeTitlePt, QFont::DemiBold, NimbarFontDesign::Monospaced); }
QFont accessNoticeFont() { return nimbarFont(agentAccessNoticeLinePt); }
QFont parameterFont() { return nimbarFont(agentAccessNoticeLinePt, QFont::Normal, NimbarFontDesign::Monospaced); }

// Line breaks become spaces, which keeps a value on its single painted line and keeps the
// newline-joined accessible name at one part per line.
QString oneLine(const std::string& text) { return q(text).replace('\n', ' '); }

double tagWidth() {
  QPainter measuring;  // the tag only measures when it does not draw
  return paintAgentTag(measuring, {}, tagText(), QColor(), false);
}

}  // namespace

AgentDesktopAccessNotice::AgentDesktopAccessNotice(NimbarModel& model, const AgentSession& session, QWidget* parent)
    : QWidget(parent), model_(model), session_(session) {
  setObjectName("agent-desktop-access-notice");
  QStringList parts = {tagText(), q(agentDesktopAccessTitle(session_))};
  if (!session_.detail.empty()) parts << oneLine(session_.detail);
  for (const auto& [key, value] : agentDesktopAccessParameters(session_)) parts << q(key) + ": " + oneLine(value);
  // The accessible name holds the full texts, including what painting cuts off.
  setAccessibleName(parts.join('\n'));
  setFixedHeight(int(agentDesktopAccessNoticeHeight(session_)));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Colours are read from the model during painting, so a changed preference needs a repaint and
  // no new layout. The string_view makes this a comparison of characters, not of pointers.
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    if (std::string_view(field) == "pref") update();
  });
}

// The width plays no part: a narrow notice cuts its lines instead of wrapping them.
int AgentDesktopAccessNotice::heightForWidth(int) const { return int(agentDesktopAccessNoticeHeight(session_)); }

QSize AgentDesktopAccessNotice::sizeHint() const { return {300, heightForWidth(300)}; }

double AgentDesktopAccessNotice::titleLeft() const { return agentRowInset + tagWidth() + agentAccessNoticeTagGap; }

QString AgentDesktopAccessNotice::shownTitle() const {
  // In a notice narrower than the tag and its insets the room would be negative; it is held at 0.
  const double room = std::max(0.0, width() - agentRowInset - titleLeft());
  return QFontMetricsF(titleFont()).elidedText(q(agentDesktopAccessTitle(session_)), Qt::ElideMiddle, room);
}

void AgentDesktopAccessNotice::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor ink = nimbarInk(model_.pref->light);
  const double right = width() - agentRowInset;
  double y = 0;
  // Title line: the tag, then the tool that asks.
  const double tagTop = (agentAccessNoticeTitleHeight - 15) / 2;
  // The x passed is where the tag ends, the inset plus its width. titleLeft() adds the gap to the
  // same sum, so the two must change together.
  paintAgentTag(p, QPointF(agentRowInset + tagWidth(), tagTop), tagText(), nimbarColors().orange);
  p.setFont(titleFont());
  p.setPen(ink);
  p.drawText(QRectF(titleLeft(), y, right - titleLeft(), agentAccessNoticeTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             shownTitle());
  y += agentAccessNoticeTitleHeight;
  if (!session_.detail.empty()) {
    // A gap is added only before a part that exists. The widget's height comes from
    // agentDesktopAccessNoticeHeight(), so a change to these steps must be matched there or the
    // last lines are cut off.
    y += agentAccessNoticeGap;
    p.setFont(accessNoticeFont());
    p.setPen(agentWithAlpha(ink, 0.75));
    const QRectF line(agentRowInset, y, right - agentRowInset, agentAccessNoticeLineHeight);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(accessNoticeFont()).elidedText(oneLine(session_.detail), Qt::ElideRight, line.width()));
    y += agentAccessNoticeLineHeight;
  }
  const auto parameters = agentDesktopAccessParameters(session_);
  if (parameters.empty()) return;
  y += agentAccessNoticeGap;
  const double n = static_cast<double>(parameters.size());
  // There is one gap fewer than there are lines: three parameters take three line heights, two
  // gaps and the padding above and below. The return above ensures at least one parameter.
  const QRectF block(agentRowInset, y, right - agentRowInset,
                     2 * agentAccessNoticeBlockPadding + n * agentAccessNoticeLineHeight + (n - 1) * agentAccessNoticeLineGap);
  agentPaintCardBlock(p, block, nimbarColors().orange);
  const QFontMetricsF metrics(parameterFont());
  p.setFont(parameterFont());
  double lineTop = block.top() + agentAccessNoticeBlockPadding;
  const double left = block.left() + agentAccessNoticeBlockPadding;
  const double room = block.width() - 2 * agentAccessNoticeBlockPadding;
  for (const auto& [key, value] : parameters) {
    // One line: the key in grey, the value in ink, cut at the tail.
    const QString head = q(key) + ": ";
    const QString full = head + oneLine(value);
    // Key and value are shortened as one string and split afterwards, so the ellipsis falls
    // wherever the room ends. With the key "app", "app: Saf…" splits after 5 characters into "app:
    // " and "Saf…". If the cut falls inside the key, all that is left is drawn in grey and the
    // value part is empty.
    const QString shown = metrics.elidedText(full, Qt::ElideRight, room);
    const QString keyPart = shown.left(std::min(shown.size(), head.size()));
    const double keyWidth = metrics.horizontalAdvance(keyPart);
    p.setPen(agentGray());
    // The spare point keeps rounding of the measured width from clipping the last character; the
    // value still starts at the exact width.
    p.drawText(QRectF(left, lineTop, keyWidth + 1, agentAccessNoticeLineHeight), Qt::AlignLeft | Qt::AlignVCenter, keyPart);
    p.setPen(agentWithAlpha(ink, 0.9));
    p.drawText(QRectF(left + keyWidth, lineTop, room - keyWidth, agentAccessNoticeLineHeight),
               Qt::AlignLeft | Qt::AlignVCenter, shown.mid(keyPart.size()));
    lineTop += agentAccessNoticeLineHeight + agentAccessNoticeLineGap;
  }
}

// Writes into the shared slots, so it has to run before the panel asks them for a widget. The
// widgets made here belong to the parent passed in.
void fillAgentSessionNoticeSlots() {
  AgentPanelSlots& pieces = agentPanelSlots();
  pieces.desktopAccessNotice = [](NimbarModel& model, const AgentSession& session, QWidget* parent) -> QWidget* {
    return new AgentDesktopAccessNotice(model, session, parent);
  };
  pieces.hiddenSessionsNote = [](NimbarModel& model, int below, QWidget* parent) -> QWidget* {
    return new AgentHiddenSessionsNote(model, below, parent);
  };
}

}  // namespace nimbar
