/*
 * Builds the inline card for one open prompt and turns its controls into calls on the board. The
 * constructor reads the prompt once to decide which rows exist; edits then go straight to the
 * board, and only while the card's prompt is still the open one. Buttons, Return and Escape all
 * end in resolve(), which may cost the card its life, so nothing may follow it. The first show
 * also schedules focus for the field.
 */
#include "git/views/git_prompt_card.h"

#include "git/engine/git_board.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "panel/controls/marked_text.h"
#include "panel/controls/panel_font.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace nimbar {

namespace {

constexpr double kCardPadding = 12;
constexpr double kCardRadius = 8;
constexpr double kButtonHeight = 22;

// The alpha replaces the colour's own instead of scaling it, so an already translucent colour
// comes out at exactly this value.
QColor faded(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// Sets three text roles because the one a widget draws with depends on its class and on the style;
// setting a single role could leave a label or check box in the theme's colour.
void paint(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  p.setColor(QPalette::ButtonText, color);
  widget->setPalette(p);
}

}  // namespace

// ---- GitCardButton ----

GitCardButton::GitCardButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
  setText(title);
  setAccessibleName(title);
  // A click leaves the keyboard where it was, in the field or on the card, so Return and Escape
  // keep working there.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFont(nimbarFont(11));
}

void GitCardButton::setLook(bool prominent, const QColor& tint, const QColor& text) {
  prominent_ = prominent;
  tint_ = tint;
  text_ = text;
  update();
}

// Leaves 10 on each side of the text and rounds up so that the last letter is not clipped: a text
// 31.2 wide gives 52.
QSize GitCardButton::sizeHint() const {
  return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()) + 20)),
          static_cast<int>(kButtonHeight)};
}

void GitCardButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = prominent_ ? tint_ : faded(text_, 0.14);
  // darker(120) divides the brightness by 1.2 and keeps the alpha, so a pressed bordered button is
  // still a wash.
  if (isDown()) fill = fill.darker(120);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()), 6, 6);
  painter.setPen(prominent_ ? QColor(Qt::white) : text_);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- GitPromptCard ----

GitPromptCard::GitPromptCard(std::shared_ptr<GitPrompt> prompt, NimbarGitBoard& git, GitColors colors, QWidget* parent)
    : QWidget(parent), prompt_(std::move(prompt)), git_(git), colors_(colors) {
  setObjectName("git-inline-prompt");
  setAccessibleName(QString::fromStdString(prompt_->title));
  // Lets a card without a field take the keyboard by click or Tab, which keyPressEvent() needs to
  // see Escape.
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
  column->setSpacing(8);

  auto* title = new QLabel(QString::fromStdString(prompt_->title), this);
  title->setFont(nimbarFont(12, QFont::DemiBold));
  paint(title, colors_.fg);
  column->addWidget(title);

  auto* detail = new QLabel(QString::fromStdString(prompt_->detail), this);
  detail->setFont(nimbarFont(11));
  detail->setWordWrap(true);
  // At most three lines show; a longer detail loses its end, because the text is aligned to the
  // top. A line spacing of 13.2 gives a limit of 40.
  detail->setMaximumHeight(static_cast<int>(std::ceil(QFontMetricsF(detail->font()).lineSpacing() * 3)));
  detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  paint(detail, faded(colors_.fg, 0.7));
  column->addWidget(detail);

  // Without a label there is no field: field_ stays null, and focusField() and showEvent() test
  // for that.
  if (prompt_->fieldLabel) {
    field_ = new QLineEdit(QString::fromStdString(prompt_->text), this);
    field_->setObjectName("git-prompt-input");
    field_->setPlaceholderText(QString::fromStdString(*prompt_->fieldLabel));
    field_->setAccessibleName(QString::fromStdString(*prompt_->fieldLabel));
    field_->setFont(nimbarFont(12));
    nimbarTrackMarkedText(field_);
    QColor wash = colors_.fg;
    wash.setAlphaF(0.08f);
    QColor edge = colors_.fg;
    edge.setAlphaF(0.25f);
    // HexArgb carries the alpha into the style sheet. A plain name() would drop it and fill the
    // field solidly with the text colour.
    field_->setStyleSheet(QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                                  " padding: 2px 5px; }")
                              .arg(wash.name(QColor::HexArgb), colors_.fg.name(), edge.name(QColor::HexArgb)));
    // textEdited reports the user's edits only, not setText(). The comparison stops a card whose
    // prompt has been replaced from writing its text into the next prompt.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
      if (git_.prompt == prompt_) git_.setPromptText(text.toStdString());
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { resolve(GitFallbackChoice::yes); });
    column->addWidget(field_);
  }
  if (prompt_->toggleLabel) {
    check_ = new QCheckBox(QString::fromStdString(*prompt_->toggleLabel), this);
    check_->setFont(nimbarFont(11));
    // Set before the signal is connected, so the starting value is not sent back to the board as a
    // change.
    check_->setChecked(prompt_->flag);
    paint(check_, colors_.fg);
    connect(check_, &QCheckBox::toggled, this, [this](bool on) {
      if (git_.prompt == prompt_) git_.setPromptFlag(on);
    });
    column->addWidget(check_);
  }
  column->addStretch(1);

  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  const QColor blue = nimbarColors().blue;
  // A fallback prompt offers four answers, with the stretch between Never and Cancel. Other
  // prompts have two, pushed to the trailing edge, and only there does a destructive prompt turn
  // the confirm button red.
  if (prompt_->fallback) {
    confirm_ = addButton(QString::fromStdString(prompt_->confirm), GitFallbackChoice::yes, true, blue);
    row->addWidget(confirm_);
    row->addWidget(addButton(LQ("始终", "Always"), GitFallbackChoice::always, false, {}));
    row->addWidget(addButton(LQ("从不", "Never"), GitFallbackChoice::never, false, {}));
    row->addStretch(1);
  } else {
    row->addStretch(1);
    confirm_ = addButton(QString::fromStdString(prompt_->confirm), GitFallbackChoice::yes, true,
                         prompt_->destructive ? nimbarColors().red : blue);
    row->addWidget(confirm_);
  }
  auto* cancel = addButton(LQ("取消", "Cancel"), GitFallbackChoice::cancel, false, {});
  cancel->setObjectName("git-prompt-cancel");
  row->addWidget(cancel);
  column->addLayout(row);
}

// An empty tint is fine for a button that is not prominent, since its fill comes from the text
// colour. The choice is captured by value and outlives this call.
GitCardButton* GitPromptCard::addButton(const QString& title, GitFallbackChoice choice, bool prominent,
                                        const QColor& tint) {
  auto* button = new GitCardButton(title, this);
  button->setLook(prominent, tint, colors_.fg);
  connect(button, &QAbstractButton::clicked, this, [this, choice] { resolve(choice); });
  return button;
}

void GitPromptCard::resolve(GitFallbackChoice choice) {
  // The board may drop this card while answering: keep the id by value.
  const QUuid id = prompt_->id;
  // Leave this as the last statement: members must not be touched once the board has answered.
  git_.resolvePrompt(id, choice);
}

void GitPromptCard::focusField() {
  if (!field_) return;
  // Only a card inside the installed controller's panel goes through the controller; in another
  // window Qt's own focus call is enough.
  if (auto* controller = nimbarInstalledController(); controller && window() == &controller->panel())
    controller->focusTextInput();
  field_->setFocus(Qt::OtherFocusReason);
}

void GitPromptCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (focused_) return;
  // Set at the first show even without a field, so showing the card again later does not pull the
  // keyboard away from where the user put it.
  focused_ = true;
  if (!field_) return;
  QPointer<GitPromptCard> self(this);
  // Waits until the current show event has been handled. The card can be destroyed in between,
  // which the context object and the guarded pointer both cover.
  QTimer::singleShot(0, this, [self] {
    if (self) self->focusField();
  });
}

void GitPromptCard::keyPressEvent(QKeyEvent* event) {
  // A line edit leaves Escape unhandled, so the key arrives here from the field as well. Accepting
  // it keeps it from travelling on to the card's parents.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    resolve(GitFallbackChoice::cancel);
    return;
  }
  QWidget::keyPressEvent(event);
}

void GitPromptCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors_.surface);
  painter.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
}

}  // namespace nimbar
