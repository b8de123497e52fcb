/*
 * Shows and edits the custom colours of the agent statuses, kept in one preference as
 * "key=#rrggbb" pairs separated by commas. The group parses that text into a map and makes a row
 * per status with a swatch and a reset button. A swatch opens a pop-up with a colour wheel, and
 * each pick merges one key into the current text and applies the result. A single static record
 * tells which pop-up is open and for which key; the swatches read it when painting, so they must
 * be repainted whenever it changes.
 */
#include "settings/settings_status_colors.h"

#include "agents/list/agent_status_text.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "settings/settings_blocks.h"
#include "settings/settings_color_wheel.h"
#include "settings/settings_kit.h"
#include "settings/settings_palette.h"
#include "settings/settings_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbar {

namespace {

// Applied to keys and values alike, so " Ready = #4A8DFF " is read the same as "ready=#4a8dff".
std::string lowerTrimmed(const QString& text) { return text.trimmed().toLower().toStdString(); }

// The one open colour pop-up and the key it edits.
struct Editing {
  QPointer<QWidget> popup;  // a QWidget: it is read while the popup is being destroyed
  // Means something only while `popup` is set: it can outlast a closed pop-up for a moment, so
  // readers test the pop-up first.
  std::string key;
  QPointer<NimbarColorWheel> wheel;
};
Editing& editing() {
  static Editing e;
  return e;
}

// Starts with the widget itself and climbs the parents; null when no settings view encloses it.
const NimbarSettingsView* enclosingView(const QWidget* from) {
  for (const QWidget* w = from; w; w = w->parentWidget())
    if (auto* view = qobject_cast<const NimbarSettingsView*>(w)) return view;
  return nullptr;
}

// The ring around a swatch depends on the static record, whose changes notify no widget, hence the
// search by object name. The reset buttons share the prefix and are repainted too.
void repaintSwatches() {
  for (auto* w : QApplication::allWidgets())
    if (w->objectName().startsWith("nimbar-setting-status-color-")) w->update();
}

// The round swatch of one status key.
class ColorSwatch : public QAbstractButton {
 public:
  ColorSwatch(const std::string& key, const std::string& color, const QString& title) : key_(key), color_(color) {
    // repaintSwatches finds the swatch by this prefix; under another name its ring would go stale.
    setObjectName(QString::fromStdString("nimbar-setting-status-color-" + key));
    setAccessibleName(title + " · " + LQ("选择颜色", "Choose colour"));
    setText(accessibleName());
    setToolTip(LQ("选择颜色", "Choose colour"));
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto colors = nimbarSettingsColors();
    const QPointF c = QRectF(rect()).center();
    // The ring marks the swatch being edited. Its radius of 13 plus half of the 2 wide pen makes
    // 14, just filling the fixed 28 by 28 box.
    if (editing().popup && editing().key == key_) {
      p.setPen(QPen(colors.accent, 2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(c, 13, 13);
    }
    QColor outline = colors.primary;
    outline.setAlphaF(0.15f);
    p.setPen(QPen(outline, 1));
    // A colour text that cannot be parsed is drawn grey.
    p.setBrush(nimbarHexColor(color_).value_or(QColor(Qt::gray)));
    p.drawEllipse(c, 10, 10);
  }

 private:
  std::string key_, color_;
};

// Only one pop-up exists at a time, so the former one is closed before the record is overwritten.
// Without an enclosing view the pop-up has no parent and no model, and the edits build on
// `groupText`.
void openPopup(ColorSwatch* swatch, const std::string& key, const std::string& color, const std::string& groupText) {
  nimbarCloseStatusColorPopup();
  auto* view = const_cast<NimbarSettingsView*>(enclosingView(swatch));
  QPointer<NimbarModel> model = view ? view->model() : nullptr;
  auto* popup = new QFrame(view, Qt::Popup);
  popup->setObjectName("nimbar-settings-status-color-popup");
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setAutoFillBackground(true);
  QPalette pal = popup->palette();
  pal.setColor(QPalette::Window, nimbarSettingsColors().window);
  popup->setPalette(pal);
  auto* column = new QVBoxLayout(popup);
  column->setContentsMargins(0, 0, 0, 0);
  // The wheel's callback holds the pop-up weakly and applies nothing once it is gone.
  QPointer<QFrame> self(popup);
  auto* wheel = new NimbarColorWheel(QString::fromStdString(color), [self, model, key, groupText](const std::string& c) {
    // Each change starts from the live text, so quick changes all survive.
    const std::string live = model ? model->pref->agentStatusColors : groupText;
    if (self) nimbarSettingsApply(self, {{"agentStatusColors", nimbarStatusColorsWith(live, key, c)}});
  });
  column->addWidget(wheel);
  editing() = {popup, key, wheel};
  // WA_DeleteOnClose deletes a closed pop-up later, from the event loop, so this can run after a
  // newer one was recorded. The key is cleared only if the record is empty or still names the
  // destroyed widget; the repaint then removes the old ring.
  QObject::connect(popup, &QObject::destroyed, [](QObject* gone) {
    // A newer popup keeps its own key.
    if (!editing().popup || editing().popup.data() == gone) editing().key.clear();
    repaintSwatches();
  });
  // The position below is worked out from the pop-up's width and height, so the size must be
  // settled first.
  popup->adjustSize();
  const QPoint top = swatch->mapToGlobal(QPoint(swatch->width() / 2, 0));
  // Centred above the swatch with a gap of 4. For a swatch with its top centre at (300, 200) and a
  // 200 by 150 pop-up this gives (200, 46). If the usable screen starts at y = 60, that is too
  // high and the pop-up goes below instead, at 200 + 28 + 4 = 232.
  QPoint at(top.x() - popup->width() / 2, top.y() - popup->height() - 4);
  if (const QScreen* screen = swatch->screen(); screen && at.y() < screen->availableGeometry().top())
    at.setY(top.y() + swatch->height() + 4);
  popup->move(at);
  popup->show();
  repaintSwatches();
}

// A key without a custom entry shows its default colour, and its reset button is disabled because
// there is nothing to remove.
QWidget* colorControl(const std::string& key, const std::map<std::string, std::string>& custom,
                      const std::string& text) {
  const auto it = custom.find(key);
  const std::string color = it != custom.end() ? it->second : nimbarStatusDefaultColor(key);
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* swatch = new ColorSwatch(key, color, nimbarStatusColorName(key));
  QObject::connect(swatch, &QAbstractButton::clicked, swatch,
                   [swatch, key, color, text] { openPopup(swatch, key, color, text); });
  row->addWidget(swatch);
  auto* reset = new NimbarSettingsIconButton("arrow.uturn.backward", LQ("跟随主题", "Follow Theme"), {}, nullptr);
  reset->setObjectName(QString::fromStdString("nimbar-setting-status-color-reset-" + key));
  reset->setEnabled(it != custom.end());
  // Reset removes the entry instead of writing the default colour into it, so the key goes back to
  // following the theme.
  QObject::connect(reset, &QAbstractButton::clicked, reset, [reset, key, custom] {
    auto without = custom;
    without.erase(key);
    nimbarSettingsApply(reset, {{"agentStatusColors", nimbarStatusColorsText(without)}});
  });
  row->addWidget(reset);
  return box;
}

}  // namespace

// Pieces without "=", with an unknown key or with an unreadable colour are dropped silently:
// "ready=#112233,foo=#112233,idle" leaves only ready. When a key occurs twice the later value
// wins.
std::map<std::string, std::string> nimbarStatusColors(const std::string& text) {
  const auto& keys = agentStatusColorKeys();
  std::map<std::string, std::string> out;
  for (const QString& piece : QString::fromStdString(text).split(',', Qt::SkipEmptyParts)) {
    const int eq = piece.indexOf('=');
    if (eq < 0) continue;
    const std::string key = lowerTrimmed(piece.left(eq)), value = lowerTrimmed(piece.mid(eq + 1));
    if (std::find(keys.begin(), keys.end(), key) == keys.end() || !nimbarHexColor(value)) continue;
    out[key] = value;
  }
  return out;
}

// Writes in the order of agentStatusColorKeys, not of the map, so equal maps give equal text
// whatever order they were read in. Keys outside that list are left out, and an empty map gives an
// empty string.
std::string nimbarStatusColorsText(const std::map<std::string, std::string>& colors) {
  std::string out;
  for (const auto& key : agentStatusColorKeys())
    if (const auto it = colors.find(key); it != colors.end()) out += (out.empty() ? "" : ",") + key + "=" + it->second;
  return out;
}

// An unknown key gets the same grey as "idle".
std::string nimbarStatusDefaultColor(const std::string& key) {
  static const std::map<std::string, std::string> defaults = {
      {"working", "#e6e6e6"}, {"ready", "#4a8dff"},  {"waiting", "#ff9233"},
      {"question", "#ff9233"}, {"failed", "#ff6246"}, {"idle", "#8e8e93"}};
  const auto it = defaults.find(key);
  return it != defaults.end() ? it->second : "#8e8e93";
}

QString nimbarStatusColorName(const std::string& key) {
  if (key == "working") return LQ("运行中", "Running");
  if (key == "ready") return LQ("等待输入（这一轮做完了）", "Waiting for input (turn done)");
  if (key == "waiting") return LQ("需要审批（ask）", "Needs approval (ask)");
  if (key == "question") return LQ("等你回答", "Needs an answer");
  if (key == "failed") return LQ("出错", "Failed");
  if (key == "idle") return LQ("闲置 / 已结束", "Idle / ended");
  return QString::fromStdString(key);
}

// Parses, replaces one key and writes back, so the other valid entries survive and malformed
// pieces disappear. `color` is not checked here; an unreadable one would be dropped at the next
// parse.
std::string nimbarStatusColorsWith(const std::string& liveText, const std::string& key, const std::string& color) {
  auto colors = nimbarStatusColors(liveText);
  colors[key] = color;
  return nimbarStatusColorsText(colors);
}

// `text` is parsed once for all rows. The note beside each name is the custom colour itself, or
// says that the key follows the theme.
QWidget* nimbarStatusColorsGroup(const std::string& text) {
  const auto custom = nimbarStatusColors(text);
  auto* group = new NimbarSettingsGroup(LQ("状态颜色", "Status colours"),
                                        LQ("用于会话头像、状态文字和毛线球；「跟随主题」恢复默认。",
                                           "Used for avatars, status words and the yarn ball; Follow theme resets a "
                                           "colour."));
  group->setObjectName("nimbar-settings-status-colors");
  for (const auto& key : agentStatusColorKeys()) {
    const auto it = custom.find(key);
    const QString note = it != custom.end() ? QString::fromStdString(it->second) : LQ("跟随主题", "Follows the theme");
    auto* row = new NimbarSettingsRow(nimbarStatusColorName(key), note, colorControl(key, custom, text));
    row->setObjectName(QString::fromStdString("nimbar-settings-status-color-row-" + key));
    group->addRow(row);
  }
  return group;
}

std::string nimbarStatusColorEditing() { return editing().popup ? editing().key : std::string(); }

// Closing also deletes the pop-up a little later; its destroyed handler then clears the key.
// Without an open pop-up this does nothing.
void nimbarCloseStatusColorPopup() {
  if (editing().popup) editing().popup->close();
}

NimbarColorWheel* nimbarStatusColorWheel() { return editing().popup ? editing().wheel.data() : nullptr; }

}  // namespace nimbar
