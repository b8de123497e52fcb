/*
 * Builds the rows, cards and controls of the settings pages and carries their edits to the model's
 * preferences. A control looks for its model only when an edit happens, by climbing its parents to
 * the settings view, so it can be built without a parent but must sit inside a view to write.
 * Edits go through nimbarSettingsApply, which stores a JSON patch or leaves a notice in the shared
 * settings state; the slider and the switch use that outcome to fall back to the stored value.
 * Initial values are set before signals are connected, so building a control writes nothing.
 */
#include "settings/settings_blocks.h"

#include "core/json/json_read.h"
#include "core/language.h"
#include "core/preferences_entry.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "settings/settings_metrics.h"
#include "settings/settings_palette.h"
#include "settings/settings_state.h"
#include "settings/settings_view.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace nimbar {
namespace M = NimbarSettingsMetrics;

namespace {

// Climbs from the widget itself to the nearest settings view above it. Null means there is no such
// view or the view has no model, so callers must check before using the result.
NimbarModel* enclosingModel(const QWidget* from) {
  for (const QWidget* w = from; w; w = w->parentWidget())
    if (auto* view = qobject_cast<const NimbarSettingsView*>(w)) return view->model();
  return nullptr;
}

// The colour is read from the settings palette once, when the label is made, and kept in the
// label's own palette.
QLabel* textLabel(const QString& text, double pt, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setFont(nimbarFont(pt));
  QPalette pal = label->palette();
  const auto colors = nimbarSettingsColors();
  pal.setColor(QPalette::WindowText, secondary ? colors.secondary : colors.primary);
  label->setPalette(pal);
  return label;
}

// The key "awakeLid" gives "nimbar-setting-awakeLid". The slider's reset link appends "-reset" to
// its key first, so link and slider have different names.
QString objectNameFor(const std::string& key) { return QString::fromStdString("nimbar-setting-" + key); }

// The wheel moves a slider the user is working with, one step a notch;
// over any other slider it scrolls the page.
class SteppedSlider : public QSlider {
 public:
  explicit SteppedSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

 protected:
  void wheelEvent(QWheelEvent* event) override {
    // An ignored wheel event travels on to the parent widget, which is what lets the page scroll.
    if (!hasFocus()) return event->ignore();
    event->accept();
    const QPoint delta = event->angleDelta();
    // Small turns add up across events: four deltas of 30 make one step, while a single 150 makes
    // one step and leaves 30 for the next event. Sideways movement counts only when there is no
    // vertical movement, and an inverted event gets its sign turned back.
    turned_ += (event->inverted() ? -1 : 1) * (delta.y() != 0 ? delta.y() : delta.x());
    // The slider is not held down here, so a step that changes its value is written at once
    // through NimbarSettingsSlider::moved. After both loops the remainder lies between -119 and
    // 119.
    for (; turned_ >= notch; turned_ -= notch) triggerAction(SliderSingleStepAdd);
    for (; turned_ <= -notch; turned_ += notch) triggerAction(SliderSingleStepSub);
  }

 private:
  static constexpr int notch = 120;
  int turned_ = 0;
};

}  // namespace

// False covers two cases: a refusal, which leaves an error text in the shared state, and a missing
// model, which leaves that state untouched. The switch tests for both, so keep them
// distinguishable.
bool nimbarSettingsApply(const QWidget* from, const nlohmann::json& patch) {
  NimbarModel* model = enclosingModel(from);
  if (!model) return false;
  auto& state = NimbarSettingsState::shared();
  // A result that tests false means the patch was accepted; the notice of an earlier refusal is
  // then cleared.
  if (!updatePreferences(model->preferencesOwner(), patch)) {
    state.setError("");
    return true;
  }
  bool plugin = false;
  // The wording depends on the key names alone: one key starting with "show" is enough to pick the
  // plugin message.
  for (const auto& [key, value] : patch.items()) plugin = plugin || key.starts_with("show");
  state.setError(plugin ? LQ("至少保留一个 Nimbar 插件", "Keep at least one Nimbar plugin")
                        : LQ("这个值没有保存：超出了允许的范围", "Not saved: the value is out of range"));
  return false;
}

// With step 5 and 240 stored, a release at 240.4 is within 0.5 and gives none, while 247.3 gives 5
// * round(49.46) = 245. Multiples are counted from zero, not from the slider's low end.
std::optional<double> nimbarSliderRelease(double released, double stored, double step) {
  if (std::abs(released - stored) <= step / 10) return std::nullopt;
  return step * std::round(released / step);
}

// Title and footer sit in the outer column, outside card_, so the painted card surrounds the rows
// only. An empty title or footer adds no label and takes no space.
NimbarSettingsGroup::NimbarSettingsGroup(const QString& title, const QString& footer, QWidget* parent)
    : QWidget(parent) {
  setProperty("nimbarAnchor", title);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  if (!title.isEmpty()) {
    auto* head = textLabel(title, 13, false, this);
    head->setFont(nimbarFont(13, QFont::DemiBold));
    head->setContentsMargins(10, 0, 0, 0);
    column->addWidget(head);
  }
  card_ = new QWidget(this);
  card_->setObjectName("nimbar-settings-card");
  rows_ = new QVBoxLayout(card_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  column->addWidget(card_);
  if (!footer.isEmpty()) {
    auto* foot = textLabel(footer, 11, true, this);
    foot->setContentsMargins(10, 0, 10, 0);
    column->addWidget(foot);
  }
}

// A divider goes in before a row unless the card is still empty, so three rows make five layout
// items and no line is left at the top or bottom. The row becomes a child of the card, which then
// owns it.
void NimbarSettingsGroup::addRow(QWidget* row) {
  if (rows_->count() > 0) {
    auto* divider = new QFrame(card_);
    divider->setFixedHeight(1);
    QColor c = nimbarSettingsColors().primary;
    c.setAlphaF(0.1);
    // HexArgb keeps the alpha of 0.1 in the colour text; the plain name would drop it and draw a
    // solid line.
    divider->setStyleSheet(QString("background: %1; margin: 0 10px;").arg(c.name(QColor::HexArgb)));
    rows_->addWidget(divider);
  }
  row->setParent(card_);
  rows_->addWidget(row);
}

// The group paints the card's background itself, beneath its children, taking the shape from
// card_'s current geometry so that it follows the layout.
void NimbarSettingsGroup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(card_->geometry()), M::cardRadius, M::cardRadius);
  p.fillPath(path, nimbarSettingsColors().card);
}

// A null control is allowed and leaves a row of text only. The text column has the stretch, so it
// takes the spare width and the control stays at the right.
NimbarSettingsRow::NimbarSettingsRow(const QString& label, const QString& note, QWidget* control, QWidget* parent)
    : QWidget(parent) {
  setMinimumHeight(42);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 12, 10, 12);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(textLabel(label, 13, false, this));
  // The note label is made even when empty, because setNote needs it later; hidden, it takes no
  // room in the layout.
  note_ = textLabel(note, 11, true, this);
  note_->setObjectName("nimbar-settings-row-note");
  note_->setVisible(!note.isEmpty());
  texts->addWidget(note_);
  row->addLayout(texts, 1);
  if (control) {
    control->setParent(this);
    row->addWidget(control, 0, Qt::AlignVCenter);
  }
}

void NimbarSettingsRow::setNote(const QString& note) {
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
}

// Disabling the row disables its control too. Installing an effect, or null, makes Qt delete the
// one set before, so repeated calls do not pile up effects; the one made here is deleted by hand
// when unlocking, as it was never installed.
void NimbarSettingsRow::setLocked(bool locked) {
  setEnabled(!locked);
  auto* effect = new QGraphicsOpacityEffect(this);
  effect->setOpacity(locked ? 0.45 : 1);
  setGraphicsEffect(locked ? effect : nullptr);
  if (!locked) delete effect;
}

NimbarSettingsToggle::NimbarSettingsToggle(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFixedSize(sizeHint());
}

// At 32 by 18 the knob is 14 wide with a margin of 2: its left edge is at 2 when off and at 32 -
// 14 - 2 = 16 when on.
void NimbarSettingsToggle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto colors = nimbarSettingsColors();
  QColor track = isChecked() ? colors.accent : colors.search;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  p.fillPath(path, track);
  const double d = height() - 4;
  const double x = isChecked() ? width() - d - 2 : 2;
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
  p.drawEllipse(QRectF(x, 2, d, d));
}

NimbarSettingsRow* nimbarSettingsSwitch(const QString& label, const QString& note, const std::string& key, bool isOn,
                                        bool locked) {
  auto* toggle = new NimbarSettingsToggle;
  toggle->setObjectName(objectNameFor(key));
  toggle->setAccessibleName(label);
  toggle->setText(label);
  toggle->setChecked(isOn);
  QObject::connect(toggle, &QAbstractButton::toggled, toggle, [toggle, key](bool on) {
    nimbarSettingsApply(toggle, {{key, on}});
    // The switch keeps no state of its own: a write refused or dropped
    // leaves it showing the stored value.
    if (!enclosingModel(toggle) || !NimbarSettingsState::shared().error().isEmpty()) {
      // Without the blocker, turning the switch back would emit toggled again and write the
      // opposite value.
      QSignalBlocker block(toggle);
      toggle->setChecked(!on);
    }
  });
  auto* row = new NimbarSettingsRow(label, note, toggle);
  row->setLocked(locked);
  return row;
}

// Option values travel as JSON text in the item data, so numbers and strings keep their type: 20
// is held as "20" and parsed back to a number. If no option equals the value, the first one stays
// current.
QComboBox* nimbarSettingsPicker(const QString& label, const std::string& key, const nlohmann::json& value,
                                const NimbarSettingsOptions& options) {
  auto* picker = new QComboBox;
  picker->setObjectName(objectNameFor(key));
  picker->setAccessibleName(label);
  picker->setFont(nimbarFont(13));
  for (size_t i = 0; i < options.size(); ++i) {
    picker->addItem(options[i].second, QString::fromStdString(options[i].first.dump()));
    if (options[i].first == value) picker->setCurrentIndex(int(i));
  }
  // Qt emits activated only for a choice by the user, so setting the index from code does not
  // write.
  QObject::connect(picker, &QComboBox::activated, picker, [picker, key](int index) {
    const auto chosen = parseJson(picker->itemData(index).toString().toStdString()).value_or(nlohmann::json());
    nimbarSettingsApply(picker, {{key, chosen}});
  });
  return picker;
}

NimbarSettingsRow* nimbarSettingsChoice(const QString& label, const QString& note, const std::string& key,
                                        const nlohmann::json& value, const NimbarSettingsOptions& options,
                                        bool locked) {
  auto* row = new NimbarSettingsRow(label, note, nimbarSettingsPicker(label, key, value, options));
  row->setLocked(locked);
  return row;
}

// The QSlider runs over 0 to 1000 whatever the value's range, and toValue and toPosition convert.
// The range must not be empty, since both the step size and toPosition divide by high - low.
NimbarSettingsSlider::NimbarSettingsSlider(const QString& label, const QString& note, const std::string& key,
                                           double value, double low, double high, double step,
                                           std::optional<Reset> reset, std::function<QString(double)> format,
                                           QWidget* parent)
    : QWidget(parent), key_(key), value_(value), low_(low), high_(high), step_(step), format_(std::move(format)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(8);
  auto* top = new QHBoxLayout;
  top->addWidget(textLabel(label, 13, false, this), 1);
  if (reset) {
    auto* link = new QPushButton(reset->label, this);
    link->setObjectName(objectNameFor(key + "-reset"));
    link->setAccessibleName(reset->label);
    link->setFlat(true);
    link->setFont(nimbarFont(12));
    link->setStyleSheet(QString("color: %1; border: none;").arg(nimbarSettingsColors().accent.name()));
    connect(link, &QPushButton::clicked, this, [this, v = reset->value] {
      draft_.reset();
      write(v);
    });
    top->addWidget(link);
  }
  capsule_ = new QLabel(this);
  capsule_->setFont(nimbarFont(12, QFont::Normal, NimbarFontDesign::Monospaced));
  capsule_->setFixedHeight(22);
  capsule_->setContentsMargins(8, 0, 8, 0);
  top->addWidget(capsule_);
  column->addLayout(top);
  if (!note.isEmpty()) column->addWidget(textLabel(note, 11, true, this));
  slider_ = new SteppedSlider(this);
  slider_->setObjectName(objectNameFor(key));
  slider_->setAccessibleName(label);
  slider_->setFocusPolicy(Qt::StrongFocus);
  slider_->setRange(0, positions);
  // One step of the value, rounded up so that a step never lands short of
  // the next one.
  const int stepPositions = std::max(1, int(std::ceil(step / (high - low) * positions - 1e-9)));
  // A step of 5 over a range of 300 is 16.67 positions and becomes 17, which is 5.1 and rounds to
  // 5 when stored.
  slider_->setSingleStep(stepPositions);
  slider_->setPageStep(stepPositions);
  slider_->setValue(toPosition(value));
  column->addWidget(slider_);
  connect(slider_, &QSlider::valueChanged, this, &NimbarSettingsSlider::moved);
  connect(slider_, &QSlider::sliderReleased, this, &NimbarSettingsSlider::released);
  capsule_->setText(format_(shown()));
}

double NimbarSettingsSlider::shown() const { return draft_ ? *draft_ : value_; }

double NimbarSettingsSlider::toValue(int position) const { return low_ + (high_ - low_) * position / positions; }

// From 200 to 500, the value 245 sits at position 150, and toValue(150) gives 245 back.
int NimbarSettingsSlider::toPosition(double value) const {
  return int(std::lround((value - low_) / (high_ - low_) * positions));
}

// A drag only moves the shown value; any other change is done at once.
void NimbarSettingsSlider::moved(int position) {
  draft_ = toValue(position);
  if (slider_->isSliderDown()) return capsule_->setText(format_(shown()));
  released();
}

// Pressing and letting go without moving leaves no draft, so nothing happens. The draft is cleared
// before write, because shown() would otherwise go on returning it instead of the stored value.
void NimbarSettingsSlider::released() {
  if (!draft_) return;
  const double at = *draft_;
  draft_.reset();
  if (auto stored = nimbarSliderRelease(at, value_, step_)) return write(*stored);
  write(std::nullopt);
}

// Writes `value` (when given); then the knob and the value text show the
// stored value, the written one or, refused, the one before.
void NimbarSettingsSlider::write(std::optional<double> value) {
  if (value && nimbarSettingsApply(this, {{key_, *value}})) value_ = *value;
  // The blocker keeps this correction of the knob from re-entering moved and starting another
  // write.
  const QSignalBlocker quiet(slider_);
  slider_->setValue(toPosition(value_));
  capsule_->setText(format_(shown()));
}

NimbarSettingsText::NimbarSettingsText(const QString& label, const QString& note, const std::string& key,
                                       const QString& value, const QString& placeholder, QWidget* parent)
    : QWidget(parent), key_(key), value_(value) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(6);
  column->addWidget(textLabel(label, 13, false, this));
  if (!note.isEmpty()) column->addWidget(textLabel(note, 11, true, this));
  editor_ = new QLineEdit(value, this);
  editor_->setObjectName(objectNameFor(key));
  editor_->setAccessibleName(label);
  editor_->setPlaceholderText(placeholder);
  editor_->setFont(nimbarFont(12));
  column->addWidget(editor_);
  // Return and focus loss both end the editing.
  connect(editor_, &QLineEdit::editingFinished, this, &NimbarSettingsText::commit);
}

// Comparing with the last committed text means that Return followed by focus loss, or by the row
// being hidden, writes once.
void NimbarSettingsText::commit() {
  const QString result = editor_->text().trimmed();
  if (result == value_) return;
  value_ = result;
  nimbarSettingsApply(this, {{key_, result.toStdString()}});
}

// Commits first, while the row still has its parents, so that the model can be found.
void NimbarSettingsText::hideEvent(QHideEvent* event) {
  commit();
  QWidget::hideEvent(event);
}

QAbstractButton* nimbarSettingsAction(const QString& title, std::function<void()> action) {
  auto* button = new QPushButton(title);
  button->setAccessibleName(title);
  button->setFont(nimbarFont(12));
  QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
    // Calling an empty std::function would throw, so a button without an action does nothing.
    if (action) action();
  });
  return button;
}

}  // namespace nimbar
