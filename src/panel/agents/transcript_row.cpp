/*
 * Shows one transcript item and lets its text be selected and copied. By role, the constructor
 * either makes a child card, which sizes and draws itself, or leaves the drawing to this widget.
 * The row keeps no laid-out text of its own: sizing, painting, hit testing and copying each ask
 * bubbleAt or replyAt for it, so they agree only when given the same width. Mouse points are
 * shifted by textOrigin before they reach the selection, and painting hands that selection back to
 * the text layout.
 */
#include "panel/agents/transcript_row.h"

#include "agents/list/agent_status_text.h"
#include "agents/requests/tool_parameters.h"
#include "agents/session/transcript_row_rules.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/rendered_reply.h"
#include "tabs/journal/journal_text.h"
#include "panel/agents/next_step_box.h"
#include "panel/agents/task_list_card.h"
#include "panel/agents/transcript_row_metrics.h"
#include "panel/agents/user_bubble.h"
#include "panel/controls/panel_font.h"
#include "panel/entry_menu.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

namespace nimbar {

namespace {

using Role = AgentTranscriptItem::Role;

// Used for both measuring and painting a tool line, so its height fits its text.
QFont toolFont() { return nimbarFont(agentToolLineFontPt, QFont::Normal, NimbarFontDesign::Monospaced); }

// The width is the whole row's; agentUserBubbleMaxWidth turns it into the limit for the bubble.
AgentUserBubble bubbleAt(const NimbarModel& model, const std::string& text, double width) {
  return agentUserBubble(text, model.fg(), agentUserBubbleMaxWidth(width));
}

// Reads font size and theme on each call, so a changed preference shows at the next one. A
// preference of 12 gives 12.5.
AgentRenderedReply replyAt(const NimbarModel& model, const std::string& text, double width) {
  return agentRenderedReply(text, model.pref->fontPt + 0.5, model.pref->light, width);
}

}  // namespace

AgentTranscriptRow::AgentTranscriptRow(NimbarModel& model, const AgentSession& session, const AgentTranscriptItem& item,
                                       int width, QWidget* parent)
    : QWidget(parent), model_(model), session_(session), item_(item), width_(width) {
  // Fixed height with height-for-width makes a layout take the row's height from heightForWidth.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (item_.role == Role::nextStep) {
    auto* box = new AgentNextStepBox(model_, session_, item_, width, this);
    connect(box, &AgentNextStepBox::pressFinished, this, [this] {
      // The card can change height while the row's width stays the same, so it is laid out here
      // without waiting for a resize, and before heightChanged tells listeners.
      card_->setGeometry(0, 0, this->width(), card_->heightForWidth(this->width()));
      updateGeometry();
      emit heightChanged();
    });
    card_ = box;
  } else if (item_.role == Role::plan) {
    card_ = new AgentTaskListCard(model_, item_, width, this);
  } else {
    setAccessibleName(QString::fromStdString(item_.role == Role::tool ? agentToolLineText(item_.text) : item_.text));
  }
  // Without tracking, Qt reports moves only while a button is held, and the cursor could not
  // change over a link.
  if (item_.role == Role::assistant) setMouseTracking(true);
  if (item_.role == Role::assistant || item_.role == Role::user) {
    setFocusPolicy(Qt::ClickFocus);  // for the copy key
    setCursor(Qt::IBeamCursor);
  }
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    // Compares the characters; comparing the bare pointers would not reliably match equal names.
    if (std::string_view(field) != "pref") return;
    updateGeometry();  // a new font size changes a reply's height
    update();
    emit heightChanged();
  });
}

// A width of zero or less falls back to the one given at construction. A bubble adds its padding
// above and below: text 30 high gives 30 + 12 = 42. Fractional reply heights round up so that the
// last line is not cut.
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

// Sized from the text plus padding, set against the right edge and centred vertically. In a row
// 300 wide and 42 high, text of 100 by 30 gives a box of 120 by 42 at x 180, y 0.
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
  // Must be the same point as textOrigin, or clicks would land on other characters than those
  // drawn.
  p.translate(box.left() + agentBubblePaddingX, box.top() + agentBubblePaddingY);
  p.setClipRect(QRect(QPoint(0, 0), bubble.size));
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, model_.fg());
  context.selections = selection_.painted(*bubble.text, palette());
  bubble.text->documentLayout()->draw(&p, context);
  p.restore();
}

void AgentTranscriptRow::paintReply(QPainter& p) {
  const AgentRenderedReply reply = replyAt(model_, item_.text, width());
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, nimbarInk(model_.pref->light));  // list bullets and numbers
  context.selections = selection_.painted(*reply.text, palette());
  p.setClipRect(rect());
  reply.text->documentLayout()->draw(&p, context);
}

void AgentTranscriptRow::paintTool(QPainter& p) {
  const QFont font = toolFont();
  // A row narrower than the inset gets a line of width zero, not a negative one; a row 300 wide
  // leaves 288.
  const QRectF line(agentToolLineInset, 0, std::max(0.0, width() - agentToolLineInset), height());
  // Line breaks become spaces, since the row is only one line high.
  const QString text = QString::fromStdString(agentToolLineText(item_.text)).replace('\n', ' ');
  p.setFont(font);
  p.setPen(agentGray());
  p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(font).elidedText(text, Qt::ElideRight, line.width()));
}

QTextDocument* AgentTranscriptRow::text() const {
  if (item_.role == Role::user) return bubbleAt(model_, item_.text, width()).text.get();
  if (item_.role == Role::assistant) return replyAt(model_, item_.text, width()).text.get();
  return nullptr;
}

// Subtracting this from a mouse point gives the text's own coordinates. For a bubble at (180, 0)
// it is (190, 6); a reply is drawn from the row's corner.
QPointF AgentTranscriptRow::textOrigin() const {
  if (item_.role != Role::user) return {0, 0};
  return QPointF(bubbleRect().topLeft()) + QPointF(agentBubblePaddingX, agentBubblePaddingY);
}

QString AgentTranscriptRow::selectedText() const {
  const QTextDocument* shown = text();
  return shown ? selection_.text(*shown) : QString();
}

// The role test also guards the dereference: text() is null for tool lines and cards.
QString AgentTranscriptRow::linkAt(const QPointF& point) const {
  if (item_.role != Role::assistant) return {};
  return text()->documentLayout()->anchorAt(point);
}

void AgentTranscriptRow::mousePressEvent(QMouseEvent* event) {
  QTextDocument* shown = text();
  if (!shown || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Both ends of the selection land on the pressed spot, so a plain click drops the former
  // selection.
  selection_.press(*shown, event->position() - textOrigin());
  dragged_ = false;
  update();
}

void AgentTranscriptRow::mouseMoveEvent(QMouseEvent* event) {
  QTextDocument* shown = text();
  if (shown && (event->buttons() & Qt::LeftButton)) {
    selection_.drag(*shown, event->position() - textOrigin());
    // Any move with the left button held counts as a drag, even one too short to select a
    // character, and its release follows no link.
    dragged_ = true;
    update();
  } else if (item_.role == Role::assistant) {
    setCursor(linkAt(event->position()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
  }
  QWidget::mouseMoveEvent(event);
}

void AgentTranscriptRow::mouseReleaseEvent(QMouseEvent* event) {
  // A click, not a drag, on a link follows it.
  const QString link = linkAt(event->position());
  // The link is the one under the release point; dragged_ was reset by the left press that began
  // this click.
  if (event->button() == Qt::LeftButton && !dragged_ && !link.isEmpty()) journalOpenLink(model_, link);
  QWidget::mouseReleaseEvent(event);
}

void AgentTranscriptRow::keyPressEvent(QKeyEvent* event) {
  // With nothing selected the key goes on to the base class, so the clipboard keeps its content.
  if (event->matches(QKeySequence::Copy) && !selectedText().isEmpty()) return copySelection();
  QWidget::keyPressEvent(event);
}

void AgentTranscriptRow::contextMenuEvent(QContextMenuEvent* event) {
  if (selectedText().isEmpty()) return QWidget::contextMenuEvent(event);
  auto* menu = new QMenu(this);
  // If the row is gone when the item is picked, the callback does nothing.
  QPointer<AgentTranscriptRow> self(this);
  menu->addAction(new NimbarMenuItem(LQ("拷贝", "Copy"), [self] {
    if (self) self->copySelection();
  }, menu));
  nimbarPopUpMenu(menu, event->globalPos());
}

// Text rows take focus on a click, so pressing in another one clears the selection here.
void AgentTranscriptRow::focusOutEvent(QFocusEvent* event) {
  // The selection stays while its menu is open, and goes with any other focus.
  if (event->reason() != Qt::PopupFocusReason) {
    selection_.clear();
    update();
  }
  QWidget::focusOutEvent(event);
}

void AgentTranscriptRow::copySelection() const {
  QGuiApplication::clipboard()->setText(selectedText());
}

}  // namespace nimbar
