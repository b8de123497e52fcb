/*
 * Builds the Shortcuts page and records a new global hot key from live key presses. A click on the
 * recorder puts an event filter on the whole application, and from then on nimbarRecorderStep
 * judges each key press and tells the filter whether to stop and what to save. The result leaves
 * through nimbarSettingsApply. The recorder's own code and modifiers are set only in its
 * constructor, so after a save its text still shows the old combination until a recorder is built
 * with the new values.
 */
#include "settings/settings_shortcuts_page.h"

#include "core/hotkey.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "platform/key_layer.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_general_page.h"
#include "settings/settings_palette.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>

namespace nimbar {
namespace {

void buildShortcuts(QWidget* page, NimbarModel* model) {
  const auto& pref = *model->pref;
  auto* global = nimbarAddSettingsGroup(page, LQ("全局快捷键", "Global Shortcut"));
  global->addRow(nimbarSettingsSwitch(LQ("用快捷键展开或收起", "Expand or collapse with a shortcut"), "", "globalKey",
                                      pref.globalKey));
  auto* recorder = new NimbarHotKeyRecorder(pref.globalKeyCode, pref.globalKeyModifiers);
  // A disabled button takes no clicks, so recording cannot start while the switch above is off.
  recorder->setEnabled(pref.globalKey);
  global->addRow(new NimbarSettingsRow(LQ("快捷键", "Shortcut"),
                                       LQ("点一下，再按下新的组合键；Esc 取消。至少要带 Ctrl、Super 或 Alt。",
                                          "Click, then press the new key combination; Esc cancels. It needs Ctrl, "
                                          "Super or Alt."),
                                       recorder));
  auto* keys = nimbarAddSettingsGroup(page, LQ("面板快捷键", "Panel Shortcuts"), LQ("在Nimbar展开时生效。", "Active while the nimbar is expanded."));
  // These rows are display text only; changing a cap here rebinds nothing.
  const std::pair<QString, QString> rows[] = {
      {LQ("关闭 / 收起", "Close / collapse"), "Esc"},
      {LQ("按标签栏顺序切换", "Switch tabs in tab-bar order"), "Ctrl+1–3"},
      {LQ("轮换标签", "Cycle tabs"), "Ctrl+Tab"},
      {LQ("打开 Nimbar 设置", "Open Nimbar settings"), "Ctrl+,"},
      {LQ("允许 / 拒绝授权", "Allow / deny an approval"), "Ctrl+Y  Ctrl+N"},
  };
  for (const auto& [label, cap] : rows) keys->addRow(new NimbarSettingsRow(label, "", new NimbarKeyCap(cap)));
}

}  // namespace

QWidget* nimbarShortcutsPage(NimbarModel* model) { return new NimbarSettingsLivePage(model, buildShortcuts); }

std::optional<int> nimbarRecordedKeyCode(const QKeyEvent& event) {
  // The physical key comes first because key() changes with Shift: on a US layout Shift+1 reports
  // the exclamation mark, not 1.
  if (auto code = storedKeyCodeForX11Key(event.nativeScanCode())) return code;
  return storedKeyCode(event.key());
}

NimbarRecorderStep nimbarRecorderStep(const QKeyEvent& event) {
  // Tested before the code and modifiers are looked at, so Esc cancels with modifiers held too and
  // can never be recorded.
  if (event.key() == Qt::Key_Escape) return {true, std::nullopt};
  const auto code = nimbarRecordedKeyCode(event);
  const int modifiers = storedHotKeyModifiers(event.modifiers());
  // The default step neither stops nor saves, so an unusable press leaves the recorder waiting for
  // the next one.
  if (!code || !nimbarHotKeyValid(*code, modifiers)) return {};
  return {true, std::pair{*code, modifiers}};
}

NimbarHotKeyRecorder::NimbarHotKeyRecorder(std::int64_t code, std::int64_t modifiers, QWidget* parent)
    : QAbstractButton(parent), code_(code), modifiers_(modifiers) {
  setObjectName("nimbar-setting-globalKeyCode");
  setAccessibleName(LQ("快捷键", "Shortcut"));
  // The combination in force, for whoever does not see the capsule (also
  // while a new one is being recorded).
  setAccessibleDescription(QString::fromStdString(nimbarHotKeyLabel(code_, modifiers_)));
  setText(label());
  setFont(nimbarFont(12, QFont::Medium));
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, &NimbarHotKeyRecorder::toggle);
}

NimbarHotKeyRecorder::~NimbarHotKeyRecorder() { stop(); }

QString NimbarHotKeyRecorder::label() const {
  return recording_ ? LQ("请按下新的快捷键…", "Press the new shortcut…")
                    : QString::fromStdString(nimbarHotKeyLabel(code_, modifiers_));
}

QSize NimbarHotKeyRecorder::sizeHint() const {
  const QFontMetrics fm(font());
  // The prompt is measured even when idle, so the capsule has room for it before recording starts.
  // A 100 px text gives 120 px, a 50 px text the minimum of 96.
  const int text = std::max(fm.horizontalAdvance(LQ("请按下新的快捷键…", "Press the new shortcut…")),
                            fm.horizontalAdvance(label()));
  return {std::max(96, text + 20), 24};
}

void NimbarHotKeyRecorder::toggle() {
  if (recording_) return stop();
  recording_ = true;
  qApp->installEventFilter(this);
  setText(label());
  update();
}

void NimbarHotKeyRecorder::stop() {
  // The hide event and the destructor call this without knowing whether a recording runs.
  if (!recording_) return;
  recording_ = false;
  qApp->removeEventFilter(this);
  setText(label());
  update();
}

bool NimbarHotKeyRecorder::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();  // no shortcut of the window fires while recording
    return true;
  }
  // Key releases, mouse and all other events pass through untouched.
  if (event->type() != QEvent::KeyPress) return false;
  const auto step = nimbarRecorderStep(*static_cast<QKeyEvent*>(event));
  // The filter is gone and the state is idle before the patch goes out, so whatever the patch sets
  // off does not meet a running recording.
  if (step.stop) stop();
  if (step.save) nimbarSettingsApply(this, {{"globalKeyCode", step.save->first}, {"globalKeyModifiers", step.save->second}});
  return true;  // every key press is the recorder's while it records
}

void NimbarHotKeyRecorder::hideEvent(QHideEvent* event) {
  // Without this the filter would go on swallowing every key press of the application with no
  // visible recorder.
  stop();
  QAbstractButton::hideEvent(event);
}

void NimbarHotKeyRecorder::paintEvent(QPaintEvent*) {
  const auto colors = nimbarSettingsColors();
  nimbarPaintKeyCapsule(this, recording_ ? colors.accent : QColor(Qt::transparent));
  QPainter p(this);
  QColor ink = recording_ ? colors.accent : colors.primary;
  if (!isEnabled()) ink.setAlphaF(0.4);
  p.setPen(ink);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace nimbar
