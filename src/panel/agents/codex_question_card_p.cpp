/*
 * Draws the controls the question card is made of and builds its text field. Each control keeps
 * what it needs to paint; the card pushes new state in through the setters from its refresh(), and
 * presses come back as QAbstractButton signals, typed text through the binding. An option row
 * takes both its height and its painting from one layOut(), so wrapped text fits the row. Rows
 * also get their own screen reader interface, whose factory is installed by the first row's
 * constructor.
 */
#include "panel/agents/codex_question_card_p.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_metrics.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/text_binding.h"
#include "panel/controls/focus_ring.h"
#include "panel/controls/marked_text.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace nimbar {

namespace {

// An option row as a screen reader sees it: a button that can be pressed,
// checked when chosen, with "Selected" or "Not selected" as its value.
class OptionAccessible : public QAccessibleWidget {
 public:
  explicit OptionAccessible(AgentCodexOptionRow* row) : QAccessibleWidget(row, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return row()->chosen() ? LQ("已选择", "Selected") : LQ("未选择", "Not selected");
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = row()->chosen();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  // The press runs once the screen reader's request is over, as Qt's own
  // buttons do it: choosing an option may rebuild the card, deleting this row
  // and this interface while the bridge is still inside the call.
  void doAction(const QString& name) override {
    // click() tests isEnabled() again when it runs, so a row disabled in between ignores the
    // press; a row deleted in between never gets the call.
    if (name == pressAction() && row()->isEnabled())
      QMetaObject::invokeMethod(row(), &QAbstractButton::click, Qt::QueuedConnection);
  }

 private:
  AgentCodexOptionRow* row() const { return static_cast<AgentCodexOptionRow*>(widget()); }
};

QAccessibleInterface* optionAccessible(const QString& key, QObject* object) {
  // Null tells Qt that this factory doesn't know the class. The match on the class name is also
  // what makes the cast below valid.
  if (key != QLatin1String(AgentCodexOptionRow::staticMetaObject.className())) return nullptr;
  return new OptionAccessible(static_cast<AgentCodexOptionRow*>(object));
}

void installOptionAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(optionAccessible);
    return true;
  }();
  (void)installed;
}

// Used both to measure in layOut() and to paint; with two different fonts the wrapped lines might
// no longer fit their rectangles.
const QFont& labelFont() {
  static const QFont font = nimbarFont(12, QFont::Medium);
  return font;
}

const QFont& detailFont() {
  static const QFont font = nimbarFont(11);
  return font;
}

}  // namespace

// ---------------------------------------------------------------- step mark

AgentCodexStepMark::AgentCodexStepMark(NimbarModel& model, int index, QWidget* parent)
    : QAbstractButton(parent), model_(model) {
  const std::string n = std::to_string(index + 1);
  setText(LQ("第 " + n + " 题", "Question " + n));
  setAccessibleName(text());
  nimbarTip(this, LQ("前往第 " + n + " 题", "Go to question " + n));
  setFixedSize(int(agentCodexMarkWidth), int(agentCodexMarkHeight));
  // Marks stay out of the Tab chain; the keyboard gets to other steps through Previous and Next.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void AgentCodexStepMark::setState(bool current, bool answered) {
  // The card refreshes its marks on each edit of the answer, so an unchanged mark skips the
  // repaint.
  if (current == current_ && answered == answered_) return;
  current_ = current;
  answered_ = answered;
  update();
}

void AgentCodexStepMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const double size = current_ ? 8 : 6;
  // Current wins over answered: the step on screen is orange and 8 across even once answered; the
  // others are 6 across, green when answered and faint ink when not.
  painter.setBrush(current_    ? nimbarColors().orange
                   : answered_ ? nimbarColors().green
                               : agentWithAlpha(agentCardInk(model_), 0.25));
  painter.drawEllipse(QRectF(rect()).center(), size / 2, size / 2);
}

// ---------------------------------------------------------------- option row

struct AgentCodexOptionRow::Laid {
  QRectF indicator, label, detail, chevron;
  double height;
};

AgentCodexOptionRow::AgentCodexOptionRow(NimbarModel& model, int position, const AgentCodexQuestionOption& option,
                                         bool multi, QWidget* parent)
    : AgentChoiceButton(parent), model_(model), position_(position), detail_(q(option.detail)), multi_(multi) {
  // Must come before setAccessibleName(), which can already make Qt create this row's interface;
  // without the factory that would be the plain one.
  installOptionAccessible();
  // The card looks its picks up by this text, so it has to be the label unchanged.
  setText(q(option.label));
  setAccessibleName(text());
  if (!detail_.isEmpty()) setAccessibleDescription(detail_);
  setCheckable(true);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void AgentCodexOptionRow::setChosen(bool chosen) {
  if (chosen == isChecked()) return;
  // This emits toggled but not clicked, so setting the state from refresh() doesn't count as a
  // pick.
  setChecked(chosen);
  update();
}

QColor AgentCodexOptionRow::tint() const {
  return multi_ && chosen() ? nimbarColors().green : nimbarColors().orange;
}

// From the left: inset, indicator, a gap of 10, then the texts; a single-choice row also keeps 10
// and the chevron's width free on the right.
AgentCodexOptionRow::Laid AgentCodexOptionRow::layOut(double width) const {
  const double box = multi_ ? agentCodexCheckBoxSize : agentQuestionBoxSize;
  const double left = agentCodexOptionInsetX + box + 10;
  const double right = agentCodexOptionInsetX + (multi_ ? 0 : 10 + agentCodexChevronWidth);
  const double textWidth = std::max(1.0, width - left - right);
  const QRectF bound(0, 0, textWidth, 1e6);
  const double labelHeight = QFontMetricsF(labelFont()).boundingRect(bound, Qt::TextWordWrap, text()).height();
  const double detailHeight =
      detail_.isEmpty() ? 0 : QFontMetricsF(detailFont()).boundingRect(bound, Qt::TextWordWrap, detail_).height();
  const double texts = labelHeight + (detail_.isEmpty() ? 0 : 2 + detailHeight);
  const double boxDrop = multi_ ? 2 : 0;
  const double chevronHeight = multi_ ? 0 : 4 + 10;
  // The tallest part decides: a label of 15 and a detail of 14 make 15 + 2 + 14 = 31, more than
  // the 14 a chevron takes (4 down, 10 high), so the texts set the height unless the indicator is
  // taller.
  const double content = std::max({texts, boxDrop + box, chevronHeight});
  const double top = agentCodexOptionInsetY;
  Laid laid;
  laid.indicator = QRectF(agentCodexOptionInsetX, top + boxDrop, box, box);
  laid.label = QRectF(left, top, textWidth, labelHeight);
  laid.detail = QRectF(left, top + labelHeight + 2, textWidth, detailHeight);
  laid.chevron = QRectF(width - agentCodexOptionInsetX - agentCodexChevronWidth, top + 4, agentCodexChevronWidth, 10);
  laid.height = content + 2 * agentCodexOptionInsetY;
  return laid;
}

int AgentCodexOptionRow::heightForWidth(int width) const { return int(std::ceil(layOut(width).height)); }

QSize AgentCodexOptionRow::sizeHint() const { return QSize(200, heightForWidth(width() > 0 ? width() : 400)); }

void AgentCodexOptionRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.5);
  const QColor tint = this->tint();
  const bool chosen = this->chosen();
  painter.setPen(QPen(chosen ? agentWithAlpha(tint, 0.7) : Qt::transparent, 1));
  painter.setBrush(agentWithAlpha(tint, chosen ? 0.20 : 0.14));
  // Pulled in by half the 1-wide pen, which is centred on the path; otherwise the outer half of
  // the border would be clipped.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), agentCardBlockRadius, agentCardBlockRadius);
  const Laid laid = layOut(width());
  if (multi_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(agentWithAlpha(tint, chosen ? 1.0 : 0.2));
    painter.drawRoundedRect(laid.indicator, 2, 2);
    if (chosen) agentPaintCardIcon(painter, "checkmark", laid.indicator, 10, QColor(0, 0, 0, 204));
  } else {
    agentPaintQuestionBox(painter, laid.indicator, position_, chosen, false, tint);
    agentPaintCardIcon(painter, "chevron.right", laid.chevron, 10, agentCardGrey());
  }
  painter.setFont(labelFont());
  painter.setPen(agentCardInk(model_));
  painter.drawText(laid.label, Qt::TextWordWrap, text());
  if (!detail_.isEmpty()) {
    painter.setFont(detailFont());
    painter.setPen(agentCardGrey());
    painter.drawText(laid.detail, Qt::TextWordWrap, detail_);
  }
  nimbarPaintFocusRing(painter, *this, QRectF(rect()), agentCardBlockRadius);
}

// ---------------------------------------------------------------- confirm

AgentCodexConfirmButton::AgentCodexConfirmButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(int(agentCodexConfirmHeight));
  // Gives the button its text and accessible name before the card's first refresh().
  setCount(0);
}

void AgentCodexConfirmButton::setCount(int count) {
  const std::string n = std::to_string(count);
  setText(LQ("确认选择（" + n + "）", "Confirm Selection (" + n + ")"));
  setAccessibleName(text());
  update();
}

void AgentCodexConfirmButton::setLit(bool lit) {
  if (lit == lit_) return;
  lit_ = lit;
  update();
}

void AgentCodexConfirmButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(agentWithAlpha(nimbarColors().green, lit_ ? 0.7 : 0.2));
  painter.drawRoundedRect(QRectF(rect()), agentCardBlockRadius, agentCardBlockRadius);
  const QFont font = nimbarFont(12, QFont::DemiBold);
  const double icon = 12, gap = 8;
  // Icon, gap and a margin of 8 come off first, so a button 200 wide leaves the text at most 172.
  const double textWidth = std::min(QFontMetricsF(font).horizontalAdvance(text()), width() - icon - gap - 8.0);
  // Icon, gap and text are centred as one group: 200 wide with 100 of text starts at 40.
  const double left = (width() - icon - gap - textWidth) / 2;
  agentPaintCardIcon(painter, "checkmark.circle.fill", QRectF(left, 0, icon, height()), icon, Qt::white);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // Only the painted copy is shortened; text() and the accessible name stay whole.
  const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textWidth);
  painter.drawText(QRectF(left + icon + gap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
  nimbarPaintFocusRing(painter, *this, QRectF(rect()), agentCardBlockRadius);
}

// ---------------------------------------------------------------- send

AgentCodexSendButton::AgentCodexSendButton(NimbarModel& model, QWidget* parent)
    : QAbstractButton(parent), model_(model) {
  // This text isn't painted; it serves the accessible name and the tip, as the button shows just
  // an icon.
  setText(LQ("提交回答", "Submit answer"));
  setAccessibleName(text());
  setAccessibleDescription(QStringLiteral("↩"));
  nimbarTip(this, text(), QStringLiteral("↩"));
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
}

void AgentCodexSendButton::setReady(bool ready) {
  if (ready == ready_) return;
  ready_ = ready;
  update();
}

void AgentCodexSendButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = agentCardInk(model_);
  painter.setPen(Qt::NoPen);
  painter.setBrush(agentWithAlpha(ink, 0.05));
  painter.drawRoundedRect(QRectF(rect()), agentCodexFieldRadius, agentCodexFieldRadius);
  agentPaintCardIcon(painter, "paperplane.fill", QRectF(rect()), 13, agentWithAlpha(ink, ready_ ? 0.9 : 0.25));
  nimbarPaintFocusRing(painter, *this, QRectF(rect()), agentCodexFieldRadius);
}

// ---------------------------------------------------------------- field

AgentCodexFieldBox::AgentCodexFieldBox(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  // Passing `this` installs the layout, which setInput() counts on when it casts layout().
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(int(agentCodexOptionInsetX), 0, int(agentCodexOptionInsetX), 0);
  layout->setSpacing(8);
}

void AgentCodexFieldBox::setInput(QWidget* input) {
  input_ = input;
  // addWidget() makes the box the parent of the input, so the input is deleted along with the box
  // when the card retires it. A null input adds nothing to the layout.
  if (input) static_cast<QHBoxLayout*>(layout())->addWidget(input, 1, Qt::AlignVCenter);
}

void AgentCodexFieldBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = agentCardInk(model_);
  painter.setPen(QPen(agentWithAlpha(ink, 0.10), 0.5));
  painter.setBrush(agentWithAlpha(ink, 0.08));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), agentCodexFieldRadius,
                          agentCodexFieldRadius);
}

// Returns the field without a parent: the caller has to hand it to an owner, as the card does with
// setInput().
QLineEdit* agentCodexAnswerField(NimbarModel& model, const AgentTextBinding& binding) {
  auto* field = new QLineEdit;
  const QString placeholder = LQ("输入或粘贴回答…", "Type or paste an answer…");
  field->setPlaceholderText(placeholder);
  field->setAccessibleName(placeholder);
  field->setFont(nimbarFont(12.5));
  field->setFrame(false);
  field->setAttribute(Qt::WA_MacShowFocusRect, false);
  nimbarTrackMarkedText(field);
  QPalette palette = field->palette();
  // Lets the box's own fill show through; the box also paints the border, so the field's frame is
  // off.
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, agentCardInk(model));
  palette.setColor(QPalette::PlaceholderText, agentCardGrey());
  field->setPalette(palette);
  // Filled before the connect, and textEdited reports only the user's changes, so the stored text
  // isn't written straight back.
  field->setText(binding.get ? binding.get() : QString());
  // The handler copies `set`, since `binding` is a reference that may not outlive this call, and
  // the connection ends with the field, its context object.
  QObject::connect(field, &QLineEdit::textEdited, field, [set = binding.set](const QString& text) {
    if (set) set(text);
  });
  return field;
}

}  // namespace nimbar
