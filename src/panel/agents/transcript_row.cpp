#include "panel/agents/transcript_row.h"

#include "agents/list/agent_status_text.h"
#include "agents/requests/tool_parameters.h"
#include "agents/session/transcript_row_rules.h"
#include "core/colors.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/journal_text.h"
#include "panel/agents/next_step_box.h"
#include "panel/agents/task_list_card.h"
#include "panel/agents/transcript_row_metrics.h"
#include "panel/agents/user_bubble.h"
#include "panel/controls/panel_font.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

namespace nimbar {

namespace {

using Role = AgentTranscriptItem::Role;

QFont toolFont() { return nimbarFont(agentToolLineFontPt, QFont::Normal, NimbarFontDesign::Monospaced); }

AgentUserBubble bubbleAt(const NimbarModel& model, const std::string& text, double width) {
  return agentUserBubble(text, model.fg(), agentUserBubbleMaxWidth(width));
}

AgentRenderedReply replyAt(const NimbarModel& model, const std::string& text, double width) {
  return agentRenderedReply(text, model.pref->fontPt + 0.5, model.pref->light, width);
}

}  // namespace

AgentTranscriptRow::AgentTranscriptRow(NimbarModel& model, const AgentSession& session, const AgentTranscriptItem& item,
                                       int width, QWidget* parent)
    : QWidget(parent), model_(model), session_(session), item_(item), width_(width) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (item_.role == Role::nextStep) {
    auto* box = new AgentNextStepBox(model_, session_, item_, width, this);
    connect(box, &AgentNextStepBox::pressFinished, this, [this] {
      updateGeometry();
      emit heightChanged();
    });
    card_ = box;
  } else if (item_.role == Role::plan) {
    card_ = new AgentTaskListCard(model_, item_, width, this);
  } else {
    setAccessibleName(QString::fromStdString(item_.role == Role::tool ? agentToolLineText(item_.text) : item_.text));
  }
  if (item_.role == Role::assistant) setMouseTracking(true);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    if (std::string_view(field) != "pref") return;
    updateGeometry();  // a new font size changes a reply's height
    update();
  });
}

int AgentTranscriptRow::heightForWidth(int width) const {
  const double w = width > 0 ? width : width_;
  switch (item_.role) {
    case Role::user: return bubbleAt(model_, item_.text, w).size.height() + int(2 * agentBubblePaddingY);
    case Role::assistant: return int(std::ceil(replyAt(model_, item_.text, w).height));
    case Role::tool: return int(std::ceil(QFontMetricsF(toolFont()).height()));
    case Role::nextStep:
    case Role::plan: return card_->heightForWidth(int(w));
  }
  return 0;
}

QSize AgentTranscriptRow::sizeHint() const { return {width_, heightForWidth(width_)}; }

void AgentTranscriptRow::resizeEvent(QResizeEvent*) {
  if (card_) card_->setGeometry(0, 0, width(), card_->heightForWidth(width()));
}

QRect AgentTranscriptRow::bubbleRect() const {
  if (item_.role != Role::user) return {};
  const QSize size = bubbleAt(model_, item_.text, width()).size;
  const int w = size.width() + int(2 * agentBubblePaddingX);
  const int h = size.height() + int(2 * agentBubblePaddingY);
  return QRect(width() - w, (height() - h) / 2, w, h);
}

void AgentTranscriptRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  switch (item_.role) {
    case Role::user: return paintBubble(p);
    case Role::assistant: return paintReply(p);
    case Role::tool: return paintTool(p);
    case Role::nextStep:
    case Role::plan: return;
  }
}

void AgentTranscriptRow::paintBubble(QPainter& p) {
  const AgentUserBubble bubble = bubbleAt(model_, item_.text, width());
  const QRect box = bubbleRect();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(agentWithAlpha(nimbarInk(model_.pref->light), agentBubbleFill));
  p.drawRoundedRect(QRectF(box), agentBubbleRadius, agentBubbleRadius);
  p.restore();
  p.save();
  p.translate(box.left() + agentBubblePaddingX, box.top() + agentBubblePaddingY);
  p.setClipRect(QRect(QPoint(0, 0), bubble.size));
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, model_.fg());
  bubble.text->documentLayout()->draw(&p, context);
  p.restore();
}

void AgentTranscriptRow::paintReply(QPainter& p) {
  const AgentRenderedReply reply = replyAt(model_, item_.text, width());
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, nimbarInk(model_.pref->light));  // list bullets and numbers
  p.setClipRect(rect());
  reply.text->documentLayout()->draw(&p, context);
}

void AgentTranscriptRow::paintTool(QPainter& p) {
  const QFont font = toolFont();
  const QRectF line(agentToolLineInset, 0, std::max(0.0, width() - agentToolLineInset), height());
  const QString text = QString::fromStdString(agentToolLineText(item_.text)).replace('\n', ' ');
  p.setFont(font);
  p.setPen(agentGray());
  p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(font).elidedText(text, Qt::ElideRight, line.width()));
}

QString AgentTranscriptRow::linkAt(const QPointF& point) const {
  if (item_.role != Role::assistant) return {};
  const AgentRenderedReply reply = replyAt(model_, item_.text, width());
  return reply.text->documentLayout()->anchorAt(point);
}

void AgentTranscriptRow::mouseMoveEvent(QMouseEvent* event) {
  const QString link = linkAt(event->position());
  setCursor(link.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  QWidget::mouseMoveEvent(event);
}

void AgentTranscriptRow::mouseReleaseEvent(QMouseEvent* event) {
  const QString link = linkAt(event->position());
  if (event->button() == Qt::LeftButton && agentWebLink(link.toStdString())) QDesktopServices::openUrl(QUrl(link));
  QWidget::mouseReleaseEvent(event);
}

}  // namespace nimbar
