/*
 * Builds the cat tab and ties it to the model in a loop. Clicks, typing and Escape write model
 * fields or call the model; its fieldChanged signal then comes back with a field's name, and that
 * name picks which parts are refreshed. Handlers therefore leave the widgets alone and let the
 * signal bring them up to date. The signal is connected after the children exist, because its
 * handler uses them without null checks.
 */
#include "tabs/cat/cat_panel.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/spinner.h"
#include "tabs/cat/cat_panel_parts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cstring>

namespace nimbar {

namespace {

constexpr int kIndent = 74 + 14;  // the cat's frame and the row's spacing

// The chat field's box: filled and outlined, light or dark.
class CatFieldBox : public QWidget {
 public:
  CatFieldBox(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) { setFixedHeight(29); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const bool light = model_.pref->light;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 1.5 wide pen, which is centred on the path: without it the outer half
    // of the outline would be cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    p.fillPath(path, light ? colorFromHex(0xF4F4F6) : colorFromHex(0x141416));
    p.setPen(QPen(light ? colorFromHex(0xD8D8DC) : colorFromHex(0x2B2B2E), 1.5));
    p.drawPath(path);
  }

 private:
  NimbarModel& model_;
};

// Field names arrive as C strings, so their text is compared; == would compare addresses.
bool is(const char* field, const char* name) { return std::strcmp(field, name) == 0; }

}  // namespace

void catNewQuote(NimbarModel& model) { model.newQuote(); }

// The persona is stored before the line is asked for, so the model already holds the new one when
// newQuote runs. The pref is copied, changed and assigned as a whole, which leaves the other
// settings as they were.
void catPickPersona(NimbarModel& model, const std::string& key) {
  auto pref = *model.pref;
  pref.persona = key;
  model.pref = pref;
  catNewQuote(model);
  model.catPersonaPickerOpen = false;
}

// The order carries meaning: buildReplies sends the first three texts as chat messages and turns
// the fourth into a request for a new line. A text moved across that border changes what its
// button does.
std::vector<QString> catQuickReplies() {
  return {LQ("陪我聊两句", "Talk with me"), LQ("我有点累", "I'm tired"), LQ("夸夸我", "Encourage me"),
          LQ("说点别的", "Something else")};
}

CatPanel::CatPanel(NimbarModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      cat_(new CatPanelCat(model, this)),
      bubble_(new CatBubble(model, this)),
      picker_(new CatPersonaPicker(model, this)) {
  setObjectName("nimbar-cat-panel");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  top->addWidget(cat_, 0, Qt::AlignVCenter);
  top->addWidget(bubble_, 1);
  column->addLayout(top);
  // Both rows must exist before refreshChat, which shows one and hides the other, and before
  // refreshSpinner, whose spinner is made in buildComposer.
  replies_ = buildReplies();
  composer_ = buildComposer();
  column->addWidget(replies_);
  column->addWidget(composer_);
  connect(&model_, &NimbarModel::fieldChanged, this, &CatPanel::fieldChanged);
  refreshChat();
  refreshSpinner();
}

QWidget* CatPanel::buildReplies() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(kIndent, 0, 0, 0);
  layout->setSpacing(12);
  const auto replies = catQuickReplies();
  for (size_t i = 0; i < replies.size(); ++i) {
    auto* button = new CatPlainButton(QString::number(i + 1) + " " + replies[i], nimbarFont(11), row);
    button->setObjectName(QString("nimbar-cat-reply-%1").arg(i + 1));
    const QString text = replies[i];
    // Indexes 0 to 2 are messages; index 3, the button labelled 4, asks for another quote.
    const bool chat = i < 3;
    connect(button, &QAbstractButton::clicked, this, [this, text, chat] {
      if (!chat) {
        catNewQuote(model_);
        return;
      }
      // sendCat takes no text, so the reply travels through catDraft, the same way as a typed
      // message, and must be stored there first. Opening the chat brings the composer and its
      // spinner into view.
      model_.catChatOpen = true;
      model_.catDraft = text.toStdString();
      model_.sendCat();
    });
    layout->addWidget(button, 0, Qt::AlignVCenter);
  }
  layout->addSpacing(4);
  layout->addStretch(1);
  personaInReplies_ = new CatPersonaButton(model_, row);
  layout->addWidget(personaInReplies_, 0, Qt::AlignVCenter);
  return row;
}

QWidget* CatPanel::buildComposer() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(kIndent, 0, 0, 0);
  layout->setSpacing(7);
  fieldBox_ = new CatFieldBox(model_, row);
  auto* inner = new QHBoxLayout(fieldBox_);
  inner->setContentsMargins(10, 0, 10, 0);
  inner->setSpacing(8);
  auto* prompt = new QLabel(QStringLiteral("›"), fieldBox_);
  prompt->setFont(nimbarFont(17, QFont::DemiBold));
  prompt->setStyleSheet("color: " + nimbarColors().green.name());
  prompt->setAccessibleName(QString());
  inner->addWidget(prompt);
  field_ = new QLineEdit(fieldBox_);
  field_->setObjectName("nimbar-cat-field");
  const QString placeholder = LQ("跟小猫说…  Esc 返回", "Talk to the cat…  Esc to return");
  field_->setPlaceholderText(placeholder);
  field_->setAccessibleName(placeholder);
  field_->setFrame(false);
  field_->setFont(nimbarFont(12.5));
  field_->setStyleSheet("QLineEdit { background: transparent; border: none; color: " + model_.fg().name() + "; }");
  // The draft lives in the model, so a panel built later starts with the text already typed.
  field_->setText(QString::fromStdString(*model_.catDraft));
  field_->installEventFilter(this);
  // QLineEdit sends textEdited for the user's edits but not for setText, so a draft copied from
  // the model into the field isn't written straight back.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.catDraft = text.toStdString(); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { model_.sendCat(); });
  inner->addWidget(field_, 1);
  spinner_ = new NimbarSpinner(12, fieldBox_);
  spinner_->setAccessibleName(LQ("小猫正在想…", "The cat is thinking…"));
  inner->addWidget(spinner_);
  layout->addWidget(fieldBox_, 1);
  personaInChat_ = new CatPersonaButton(model_, row);
  layout->addWidget(personaInChat_, 0, Qt::AlignVCenter);
  return row;
}

// Escape in the chat field closes the chat. Returning true ends the key there, so neither the line
// edit nor a parent widget handles it as well.
bool CatPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    model_.catChatOpen = false;
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CatPanel::showEvent(QShowEvent*) {
  // An empty quote means there is nothing to say yet; a line already present is kept when the tab
  // is shown again.
  if (model_.quote->empty()) catNewQuote(model_);
  cat_->refresh();
}

void CatPanel::fieldChanged(const char* field) {
  if (is(field, "quoteCount")) {
    bubble_->refresh();
  } else if (is(field, "quote")) {
    bubble_->refresh();
  } else if (is(field, "catChatOpen")) {
    refreshChat();
  } else if (is(field, "catDraft")) {
    const QString draft = QString::fromStdString(*model_.catDraft);
    // setText moves the cursor to the end. While the user types in the middle of a line the
    // model's draft equals the field's text, and skipping the call leaves the cursor in place.
    if (field_->text() != draft) field_->setText(draft);
  } else if (is(field, "catPersonaPickerOpen")) {
    refreshPicker();
  } else if (is(field, "pending") || is(field, "message")) {
    // The request's action is known once its message is set.
    refreshSpinner();
  } else if (is(field, "phase")) {
    cat_->refresh();
  } else if (is(field, "pref")) {
    // The pref holds the persona, the light or dark look and the animation switch, so the cat,
    // bubble, both persona buttons, picker and field box are all refreshed.
    cat_->refresh();
    bubble_->refresh();
    personaInReplies_->refresh();
    personaInChat_->refresh();
    picker_->refresh();
    fieldBox_->update();
  }
}

void CatPanel::refreshChat() {
  const bool chat = *model_.catChatOpen;
  replies_->setVisible(!chat);
  composer_->setVisible(chat);
  if (chat) {
    // Focus is given after the composer is made visible, so typing can start at once.
    field_->setFocus(Qt::OtherFocusReason);
  } else if (field_->hasFocus()) {
    field_->clearFocus();
  }
}

void CatPanel::refreshPicker() {
  if (!*model_.catPersonaPickerOpen) {
    picker_->hide();
    return;
  }
  // There is a persona button in each row and one row is hidden, so the picker hangs from the
  // button in the visible one.
  QWidget* anchor = *model_.catChatOpen ? static_cast<QWidget*>(personaInChat_) : personaInReplies_;
  picker_->refresh();
  // The picker is a window of its own, hence global coordinates. Its right edge meets the
  // button's: a button 100 wide and a picker 165 wide give an x offset of -65, with a gap of 4
  // below.
  const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() - picker_->width(), anchor->height() + 4));
  picker_->move(below);
  picker_->show();
  picker_->raise();
  // The keyboard starts on the chosen persona (Tab moves, Space picks).
  if (auto* row = picker_->row(model_.pref->persona)) row->setFocus(Qt::PopupFocusReason);
}

void CatPanel::refreshSpinner() {
  // Other kinds of request can be pending too; the spinner turns just for a chat answer.
  spinner_->setVisible(model_.pending->has_value() && model_.pendingAction == "cat-chat");
}

}  // namespace nimbar
