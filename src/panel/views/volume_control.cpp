/*
 * Lets the user mute and set the sound volume from a popover opened by a header button. The model
 * holds both the preferences and whether the popover is open. Clicks, Escape and outside presses
 * change the model, and its change signal then refreshes the symbol, the slider and the popover's
 * visibility. The button creates the popover on first opening, places it below itself and keeps it
 * for later openings.
 */
#include "panel/views/volume_control.h"

#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_label.h"
#include "panel/controls/tip_window.h"
#include "platform/panel_window_hints.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>

namespace nimbar {

namespace {

constexpr int kPopoverWidth = 238;
constexpr int kPadding = 14;

}  // namespace

std::string nimbarVolumeSymbol(const NimbarModel& model) {
  return model.pref->sound && model.pref->volume > 0 ? "speaker.wave.2.fill" : "speaker.slash.fill";
}

NimbarVolumeControl::NimbarVolumeControl(NimbarModel& model, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint |
                          Qt::X11BypassWindowManagerHint),
      model_(model) {
  setObjectName("nimbar-volume-popover");
  // The window is rectangular while paintEvent() fills a rounded box, so the corners outside the
  // box have to be transparent.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  mute_ = new NimbarHeaderSymbolButton(nimbarVolumeSymbol(model), this);
  // The gap fills the first symbol's ink up to 20: ink 15 wide gets 5, and ink wider than 20 gets
  // none.
  mute_->setGap(20 - mute_->inkWidth() > 0 ? 20 - mute_->inkWidth() : 0);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, 100);
  slider_->setAccessibleName(LQ("提示音量", "Sound volume"));
  percent_ = new QLabel(this);
  percent_->setFixedWidth(36);
  percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  percent_->setFont(nimbarFont(11, QFont::Normal, NimbarFontDesign::Monospaced));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  row->setSpacing(10);
  row->addWidget(mute_);
  row->addWidget(slider_, 1);
  row->addWidget(percent_);
  setFixedWidth(kPopoverWidth);
  connect(mute_, &QAbstractButton::clicked, this, [this] {
    // The preferences are copied, changed and assigned back as one value. The controls are not
    // touched here; they follow when the model reports "pref".
    NimbarPreferences next = *model_.pref;
    next.sound = !next.sound;
    model_.pref = std::move(next);
  });
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    if (!refreshing_) model_.setSoundVolume(value);
  });
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    if (std::string(field) == "pref") refresh();
  });
  refresh();
}

QString NimbarVolumeControl::percentText() const { return percent_->text(); }

void NimbarVolumeControl::refresh() {
  const auto& p = *model_.pref;
  // setValue() emits valueChanged, which would write the shown number to the model. With a volume
  // of 60, muting shows 0; without this flag that 0 would be stored and the 60 lost for unmuting.
  refreshing_ = true;
  const int shown = p.sound ? static_cast<int>(p.volume) : 0;
  slider_->setValue(shown);
  refreshing_ = false;
  percent_->setText(QString::number(shown) + "%");
  mute_->setSymbol(nimbarVolumeSymbol(model_));
  const QString name = p.sound ? LQ("静音", "Mute") : LQ("取消静音", "Unmute");
  mute_->setAccessibleName(name);
  nimbarTip(mute_, name);
  const QColor text = p.light ? QColor(0, 0, 0, 140) : QColor(255, 255, 255, 150);
  // The colour is written with its alpha first, so black at alpha 140 becomes #8c000000.
  percent_->setStyleSheet(QString("color: %1").arg(text.name(QColor::HexArgb)));
}

void NimbarVolumeControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  // The half-pixel inset keeps the border, 1 wide and centred on the path, inside the widget.
  box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  const bool light = model_.pref->light;
  p.fillPath(box, light ? QColor(0xF5, 0xF5, 0xF7) : QColor(0x2C, 0x2C, 0x2E));
  p.setPen(QPen(light ? QColor(0, 0, 0, 30) : QColor(255, 255, 255, 30), 1));
  p.drawPath(box);
}

void NimbarVolumeControl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Clearing the flag lets the button hide the popover, so both agree on its state; the key goes
    // no further.
    model_.volumeControlOpen = false;
    return;
  }
  QWidget::keyPressEvent(event);
}

NimbarVolumeButton::NimbarVolumeButton(NimbarModel& model, QWidget* parent)
    : NimbarHeaderSymbolButton(nimbarVolumeSymbol(model), parent), model_(model) {
  setObjectName("nimbar-sound");
  setAccessibleName(LQ("提示音量", "Sound volume"));
  nimbarTip(this, LQ("调整提示音量", "Adjust sound volume"));
  connect(this, &QAbstractButton::clicked, this, [this] { model_.volumeControlOpen = !*model_.volumeControlOpen; });
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    const std::string name = field;
    // Closing the panel clears the flag too, otherwise the popover would come back when the panel
    // next opens.
    if (name == "open" && !*model_.open) model_.volumeControlOpen = false;
    if (name == "volumeControlOpen" || name == "pref") refresh();
  });
  refresh();
}

NimbarVolumeButton::~NimbarVolumeButton() {
  // The popover is created without a parent, so no parent widget deletes it and the button has to.
  if (popover_) delete popover_;
}

void NimbarVolumeButton::refresh() {
  setSymbol(nimbarVolumeSymbol(model_));
  const bool open = *model_.volumeControlOpen;
  setHighlighted(open, model_.fg());
  // Both flags are needed: an open popover is hidden when its panel closes.
  showPopover(open && *model_.open);
}

void NimbarVolumeButton::showPopover(bool on) {
  if (!on) {
    qApp->removeEventFilter(this);
    if (popover_) popover_->hide();
    return;
  }
  // The filter sees the whole application's events, so it is installed just while the popover is
  // wanted. A refresh during that time installs it again, which Qt treats as moving it and not as
  // a second filter.
  qApp->installEventFilter(this);
  if (!popover_) {
    popover_ = new NimbarVolumeControl(model_);
    // Like the panel, the popover bypasses the window manager: a manager
    // stacks a window newly shown without the focus under the focused one
    // (openbox), or places it where it likes (weston). The panel is kept
    // above every other window; the popover, over the panel's body, stays
    // above the panel.
    popover_->winId();
    // windowHandle() is null until the native window exists, which is why winId() is called first.
    // Both calls come before the popover is first shown.
    nimbarStackAbovePanel(popover_->windowHandle());
    nimbarShowPromptlyOnWeston(popover_->windowHandle());
  }
  // The size must be settled before the width is used for centring: 238 wide under a button
  // centred at 500, it starts at 381.
  popover_->adjustSize();
  const QPoint below = mapToGlobal(QPoint(width() / 2, height()));
  popover_->move(below.x() - popover_->width() / 2, below.y() + 4);
  popover_->show();
  popover_->raise();
}

// A press outside the popover closes it, after the press was handled: the
// panel's own outside-press rule still sees the popover open and keeps the
// panel for this press. A press on this button toggles it instead.
bool NimbarVolumeButton::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && *model_.volumeControlOpen) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool inPopover = popover_ && (widget == popover_.data() || popover_->isAncestorOf(widget));
    // Closing on a press of this button would let the click that follows open the popover again.
    const bool inside = widget == this || inPopover;
    // The application's filter also receives presses sent to objects that are not widgets, such as
    // the native window. The cast gives null for these and they are passed over.
    if (widget && !inside)
      QMetaObject::invokeMethod(this, [this] { model_.volumeControlOpen = false; }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace nimbar
