/*
 * Implements the widgets and paint helpers that request cards are put together from: buttons,
 * links, the wait pill, the request label and the text field. Setters store what to show, then ask
 * for a repaint and, where the size depends on it, a new layout. The paint handlers work out
 * fonts, positions and most colours again each time. Sizes are measured with the same fonts that
 * painting uses, so a change to one side must be made on the other. The button, pill and field
 * hold the model by reference, so it must outlive them.
 */
#include "panel/agents/card_pieces.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include "agents/requests/wait_clock.h"
#include "core/gui/colors.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_metrics.h"
#include "panel/controls/focus_ring.h"
#include "panel/controls/marked_text.h"
#include "panel/controls/panel_font.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace nimbar {

namespace {

// Reads the scheduler's milliseconds as time since the system clock's epoch. The start time given
// to a wait pill must be on that same clock, or the wait comes out wrong.
std::chrono::system_clock::time_point modelNow(const NimbarModel& model) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double, std::milli>(model.scheduler().nowMs())));
}

QColor waitColor(AgentWaitLevel level) {
  switch (level) {
    case AgentWaitLevel::fresh: return agentCardGrey();
    case AgentWaitLevel::waiting: return nimbarColors().orange;
    case AgentWaitLevel::overdue: return nimbarColors().red;
  }
  // Reached only by a value outside the three levels, which then shows as grey.
  return agentCardGrey();
}

// The tone's background and text colour.
std::pair<QColor, QColor> toneColors(AgentActionTone tone, bool light, bool pressed) {
  const QColor ink = light ? QColor(Qt::black) : colorFromHex(0xF5F5F7);
  switch (tone) {
    // Pressing makes this faint fill stronger, from 0.13 to 0.20, while the other tones fade when
    // pressed, as primary does from 0.90 to 0.75.
    case AgentActionTone::neutral: return {agentWithAlpha(ink, pressed ? 0.20 : 0.13), ink};
    case AgentActionTone::primary:
      // The fill is almost solid ink, so the title takes the opposite colour to stay readable.
      return {agentWithAlpha(ink, pressed ? 0.75 : 0.90), light ? QColor(Qt::white) : QColor(Qt::black)};
    case AgentActionTone::accent: return {agentWithAlpha(nimbarColors().blue, pressed ? 0.70 : 0.85), Qt::white};
    case AgentActionTone::danger: return {agentWithAlpha(nimbarColors().red, pressed ? 0.60 : 0.75), Qt::white};
  }
  return {ink, ink};
}

}  // namespace

QColor agentCardInk(const NimbarModel& model) { return nimbarInk(model.pref->light); }

QColor agentCardGrey() { return QColor(142, 142, 147); }

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 with a
// factor of 0.16 ends at 0.08.
QColor agentWithAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
  return color;
}

void agentPaintCardBlock(QPainter& painter, const QRectF& rect, const QColor& tint) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the outline, so insetting by half its 0.5 width keeps the whole border
  // inside the rectangle.
  const QRectF inner = rect.adjusted(0.25, 0.25, -0.25, -0.25);
  painter.setPen(QPen(agentWithAlpha(tint, 0.16), 0.5));
  painter.setBrush(agentWithAlpha(tint, 0.05));
  painter.drawRoundedRect(inner, agentCardBlockRadius, agentCardBlockRadius);
  painter.restore();
}

void agentPaintQuestionBox(QPainter& painter, const QRectF& box, int index, bool chosen, bool multi,
                           const QColor& tint) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(chosen ? QPen(QColor(255, 255, 255, 230), 1.5) : Qt::NoPen);
  painter.setBrush(agentWithAlpha(tint, chosen ? 1.0 : 0.7));
  // The inset is half of the 1.5 border and applies without a border too, so the fill keeps its
  // place when the choice changes.
  painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
  if (chosen) {
    agentPaintCardIcon(painter, "checkmark", box, 10, Qt::white);
  } else if (!multi) {
    painter.setFont(nimbarFont(11, QFont::DemiBold));
    painter.setPen(Qt::white);
    // The index counts from zero, so the first option reads 1.
    painter.drawText(box, Qt::AlignCenter, QString::number(index + 1));
  }
  painter.restore();
}

void agentCardSizeChanged(const NimbarModel& model) {
  if (model.sizeChanged) model.sizeChanged();
}

// ---------------------------------------------------------------- buttons

AgentActionButton::AgentActionButton(NimbarModel& model, AgentActionTone tone, QWidget* parent)
    : QAbstractButton(parent), model_(model), tone_(tone) {
  // Tab reaches it; a click leaves the focus where it was (a note being
  // typed keeps it).
  setFocusPolicy(Qt::TabFocus);
  // Expanding lets a row stretch the button, while the height stays at the size hint's.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  // The key hint is the only thing here that depends on this field, so a button without a key
  // skips the repaint. The string_view compares the characters; comparing the bare pointers would
  // not.
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    if (!key_.isEmpty() && std::string_view(field) == "showsTabShortcuts") update();
  });
}

void AgentActionButton::setTone(AgentActionTone tone) {
  if (tone_ == tone) return;
  tone_ = tone;
  update();
}

// The size hint leaves the key out, so no new layout is needed: paintEvent takes the key's width
// from the title's room instead.
void AgentActionButton::setKeyHint(const QString& key) {
  key_ = key;
  setAccessibleDescription(key);
  update();
}

// The icon counts in the size hint, hence the new layout. An empty name removes the icon and its
// gap, but an unknown one still takes up their room.
void AgentActionButton::setIcon(const std::string& name, bool trailing, double gap) {
  icon_ = name;
  iconTrailing_ = trailing;
  iconGap_ = gap;
  updateGeometry();
  update();
}

QSize AgentActionButton::sizeHint() const {
  const QFontMetricsF metrics(nimbarFont(12, QFont::DemiBold));
  const double icon = icon_.empty() ? 0 : agentActionIconPt + iconGap_;
  // The 20 points are side padding. A title 60.3 wide with an icon and a gap of 6 needs 77.3,
  // rounded up to 78, and gives 98.
  return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + icon)) + 20, int(agentCardButtonHeight));
}

// Well below the width of most titles, so that a crowded row can squeeze its buttons; paintEvent
// then shrinks or shortens the title.
QSize AgentActionButton::minimumSizeHint() const { return QSize(40, int(agentCardButtonHeight)); }

// Lays out the icon, title and key hint as one group centred in the button. The widths of the key
// and icon are set aside first, and the title gets what remains.
void AgentActionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Applies to everything painted below, on top of each colour's own alpha.
  painter.setOpacity(isEnabled() ? 1 : 0.4);
  const bool pressed = isDown();
  const auto [fill, ink] = toneColors(tone_, model_.pref->light, pressed);
  QRectF box = rect();
  if (pressed && !model_.rm()) {
    const double s = 0.97;
    // Shrinks about the centre: a button 100 wide is painted 97 wide, starting at 1.5. Everything
    // below is placed from this box, so the title and icon move with it.
    box = QRectF(box.center().x() - box.width() * s / 2, box.center().y() - box.height() * s / 2, box.width() * s,
                 box.height() * s);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 6, 6);
  const bool hint = !key_.isEmpty() && model_.showsTabShortcuts.get();
  QFont font = nimbarFont(12, QFont::DemiBold);
  const QFont keyFont = nimbarFont(11, QFont::Medium);
  const double keyWidth = hint ? QFontMetricsF(keyFont).horizontalAdvance(key_) + 5 : 0;
  const double iconWidth = icon_.empty() ? 0 : agentActionIconPt + iconGap_;
  // The 8 leaves 4 points on each side. A box 100 wide with 17 for the icon and 25 for the key
  // leaves 50 for the title.
  const double room = box.width() - 8 - keyWidth - iconWidth;
  double width = QFontMetricsF(font).horizontalAdvance(text());
  if (width > room && width > 0) {
    // The font shrinks only as far as needed, and to 85% at most. With 50 points of room, a title
    // 55 wide is scaled by 0.91, while one 60 wide stops at 0.85, measures about 51 and is elided.
    // The test for a positive width keeps an empty title out of the division.
    font.setPointSizeF(font.pointSizeF() * std::max(0.85, room / width));
    width = QFontMetricsF(font).horizontalAdvance(text());
  }
  const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, room);
  width = std::min(width, room);
  double left = box.center().x() - (width + keyWidth + iconWidth) / 2;
  if (!icon_.empty()) {
    const double x = iconTrailing_ ? left + width + iconGap_ : left;
    agentPaintCardIcon(painter, icon_, QRectF(x, box.top(), agentActionIconPt, box.height()), agentActionIconPt, ink);
    // A leading icon pushes the title along now. A trailing one moves the position only after the
    // title is drawn, so that the key hint lands behind the icon.
    if (!iconTrailing_) left += iconWidth;
  }
  painter.setFont(font);
  painter.setPen(ink);
  painter.drawText(QRectF(left, box.top(), width + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
  if (iconTrailing_) left += iconWidth;
  if (hint) {
    painter.setFont(keyFont);
    painter.setPen(agentWithAlpha(ink, 0.55));
    painter.drawText(QRectF(left + width + 5, box.top(), keyWidth, box.height()), Qt::AlignVCenter | Qt::AlignLeft, key_);
  }
  nimbarPaintFocusRing(painter, *this, box, 6);
}

AgentCardLink::AgentCardLink(const std::string& icon, const QString& title, QWidget* parent)
    : QAbstractButton(parent) {
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setLink(icon, title);
}

void AgentCardLink::setLink(const std::string& icon, const QString& title) {
  icon_ = icon;
  setText(title);
  setAccessibleName(title);
  updateGeometry();
  update();
}

QSize AgentCardLink::sizeHint() const {
  // The icon's box is 12 wide and the gap 4, so the title starts at 16, the offset paintEvent
  // uses; change them together.
  const double width = 12 + 4 + QFontMetricsF(nimbarFont(11)).horizontalAdvance(text());
  return QSize(int(std::ceil(width)) + 1, 16);
}

void AgentCardLink::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor grey = agentCardGrey();
  agentPaintCardIcon(painter, icon_, QRectF(0, 0, 12, height()), 10, grey);
  painter.setFont(nimbarFont(11));
  painter.setPen(grey);
  painter.drawText(QRectF(16, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  nimbarPaintFocusRing(painter, *this, QRectF(rect()), 4);
}

// There is no paintEvent here, and the base class leaves it pure virtual, so a subclass has to
// draw the option.
AgentChoiceButton::AgentChoiceButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
}

void AgentChoiceButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on the number pad carries the keypad modifier, which is masked out so that it counts as
  // plain. With any other modifier held, or for another key such as Space, the base class decides.
  if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return QAbstractButton::keyPressEvent(event);
  // Accepting the event keeps Return from travelling on to the parent widgets.
  event->accept();
  if (isEnabled()) click();
}

void agentTabChain(const std::vector<QWidget*>& widgets) {
  QWidget* previous = nullptr;
  for (QWidget* widget : widgets) {
    // A null entry leaves the previous widget in place, so its neighbours are joined: A, null, C
    // links A to C.
    if (!widget) continue;
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

// ---------------------------------------------------------------- wait clock

AgentWaitClock::AgentWaitClock(NimbarModel& model, std::chrono::system_clock::time_point since, QWidget* parent)
    : QWidget(parent), model_(model), since_(since), timer_(new QTimer(this)) {
  // The timer is only set up here; showEvent starts it.
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, [this] {
    setAccessibleName(QString::fromStdString(agentWaitPillName(agentWaitClock(since_, modelNow(model_)))));
    // Only a pill that needs another width asks its card to lay out again:
    // a second's tick must not measure every waiting card anew.
    if (sizeHint() != shownSize_) {
      // Stored before the layout is asked for, so the next tick compares with the new size and
      // stays quiet.
      shownSize_ = sizeHint();
      updateGeometry();
    }
    // Needed on every tick even at the same size, since the digits and the colour both follow the
    // clock.
    update();
  });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QString::fromStdString(agentWaitPillName(agentWaitClock(since_, modelNow(model_)))));
  // Recording the first size keeps the first tick from asking for a layout when nothing has
  // changed.
  shownSize_ = sizeHint();
}

// Worked out from the clock at each call and not cached, so the first paint after a hidden spell
// shows the right wait although the timer stood still.
QString AgentWaitClock::text() const {
  return QString::fromStdString(agentWaitPillText(agentWaitClock(since_, modelNow(model_))));
}

QSize AgentWaitClock::sizeHint() const {
  // Sized for the widest digits so the pill does not jitter each second.
  QString widest = text();
  // 0:42 and 0:43 both measure as 0:00, so the width changes only when a character is added or the
  // other text changes, as from 9:59 to 10:00.
  for (QChar& c : widest) if (c.isDigit()) c = u'0';
  const double width = QFontMetricsF(nimbarFont(10.5, QFont::DemiBold)).horizontalAdvance(widest) + 12;
  return QSize(int(std::ceil(width)), int(agentWaitPillHeight));
}

void AgentWaitClock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The level is read at paint time, so a pill changes colour with an ordinary tick and needs no
  // signal of its own.
  const QColor color = waitColor(agentWaitLevel(since_, modelNow(model_)));
  painter.setPen(Qt::NoPen);
  painter.setBrush(agentWithAlpha(color, 0.16));
  painter.drawRoundedRect(QRectF(rect()), 4, 4);
  painter.setFont(nimbarFont(10.5, QFont::DemiBold));
  painter.setPen(color);
  painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

void AgentWaitClock::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_->start();
}

void AgentWaitClock::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hidden pill costs no ticks; showEvent starts the timer again with a full interval.
  timer_->stop();
}

// ---------------------------------------------------------------- request label

AgentRequestLabel::AgentRequestLabel(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The text wraps, so the layout has to ask heightForWidth for the height once it knows the
  // width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void AgentRequestLabel::setContent(const std::string& icon, const QString& text, const QColor& color, bool mono) {
  icon_ = icon;
  text_ = text;
  color_ = color;
  mono_ = mono;
  setAccessibleName(text);
  updateGeometry();
  update();
}

// Gives the text's box for a given label width. Both heightForWidth and paintEvent use it, so the
// height asked for is the height painted in. The 18 points on the left hold the 12-point icon
// column and a gap of 6.
QRectF AgentRequestLabel::textRect(double width) const {
  const QFont font = nimbarFont(12, QFont::DemiBold, mono_ ? NimbarFontDesign::Monospaced : NimbarFontDesign::Standard);
  const QFontMetricsF metrics(font);
  const QRectF bound = metrics.boundingRect(QRectF(0, 0, std::max(1.0, width - 18), 1e6),
                                            Qt::TextWordWrap | Qt::TextWrapAnywhere, text_);
  // Measured with almost unlimited height, then limited to one or two lines: a bound of 48 at a
  // line spacing of 16 is three lines and is cut to two, 32 high. Empty text still gets one line.
  const double lines = std::min(2.0, std::max(1.0, std::round(bound.height() / metrics.lineSpacing())));
  return QRectF(18, 0, std::max(1.0, width - 18), lines * metrics.lineSpacing());
}

int AgentRequestLabel::heightForWidth(int width) const { return int(std::ceil(textRect(width).height())); }

// With no width yet, the height is estimated for 400 points.
QSize AgentRequestLabel::sizeHint() const { return QSize(200, heightForWidth(width() > 0 ? width() : 400)); }

void AgentRequestLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFont font = nimbarFont(12, QFont::DemiBold, mono_ ? NimbarFontDesign::Monospaced : NimbarFontDesign::Standard);
  const double line = QFontMetricsF(font).lineSpacing();
  // The frame is one line high, so the icon sits level with the first line even when the text has
  // two.
  agentPaintCardIcon(painter, icon_, QRectF(0, 0, 12, line), 11, color_);
  painter.setFont(font);
  painter.setPen(color_);
  const QRectF box = textRect(width());
  // Elides as if the two lines were one strip of twice the width, less 4 points: a label 200 wide
  // has a text box of 182 and a limit of 360. Text within the limit is left whole.
  const QString shown = QFontMetricsF(font).elidedText(text_, Qt::ElideRight, box.width() * 2 - 4);
  painter.drawText(box, Qt::TextWordWrap | Qt::TextWrapAnywhere, shown);
}

// ---------------------------------------------------------------- field

AgentCardField::AgentCardField(NimbarModel& model, const QString& placeholder, QWidget* parent)
    : QLineEdit(parent), model_(model) {
  setPlaceholderText(placeholder);
  setAccessibleName(placeholder);
  setFont(nimbarFont(12));
  setFrame(false);
  setFixedHeight(int(agentCardFieldHeight));
  setTextMargins(int(agentCardFieldPadding), 0, int(agentCardFieldPadding), 0);
  nimbarTrackMarkedText(this);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, agentCardInk(model));
  palette.setColor(QPalette::PlaceholderText, agentCardGrey());
  setPalette(palette);
  // Under the panel's style sheets the line edit's own panel is drawn from
  // the style's base colour, white, over the card: the field draws its box
  // itself (paintEvent), so that panel stays clear.
  setStyleSheet("QLineEdit { background: transparent; border: none; }");
  // Turns off the native macOS focus ring, since paintEvent calls the panel's own.
  setAttribute(Qt::WA_MacShowFocusRect, false);
}

void AgentCardField::paintEvent(QPaintEvent* event) {
  {
    // This painter has to end before the base class paints, because a widget can have only one
    // active painter at a time; the inner block sees to that.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = agentCardInk(model_);
    painter.setPen(QPen(agentWithAlpha(ink, 0.1), 0.5));
    painter.setBrush(agentWithAlpha(ink, 0.06));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
    nimbarPaintFocusRing(painter, *this, QRectF(rect()), 6);
  }
  // Comes last so that the text and cursor lie over the box; the transparent background set in the
  // constructor keeps the box visible.
  QLineEdit::paintEvent(event);
}

QWidget* agentButtonRow(const std::initializer_list<QWidget*>& buttons, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(int(agentCardButtonGap));
  // The equal stretch shares the width out evenly, and the layout makes the row the buttons'
  // parent, so they are deleted with it.
  for (QWidget* button : buttons) layout->addWidget(button, 1);
  return row;
}

void agentThinScrollBars(QAbstractScrollArea* area, bool light) {
  const QString ink = light ? "rgba(0, 0, 0, 0.25)" : "rgba(255, 255, 255, 0.25)";
  // The sheet is set on the bar alone and leaves the area's own style as it is. The radius of 3 is
  // half the width and rounds the handle's ends, and the minimum height keeps the handle large
  // enough to grab in long content. Calling this again with another appearance replaces the sheet.
  area->verticalScrollBar()->setStyleSheet(
      "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
      "QScrollBar::handle:vertical { background: " + ink + "; border-radius: 3px; min-height: 20px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

}  // namespace nimbar
