/*
 * Builds the General page and supplies the self-rebuilding page that the Git and integrations
 * pages use too. NimbarSettingsLivePage runs its build function in the constructor and again after
 * a report from NimbarSettingsWatch, each time into a fresh inner widget, so preference rows read
 * the model only while they are being built. Preference controls write back under a key or through
 * a patch, while language and login go by their own routes. nimbarHoverTabSelection and
 * nimbarHoverTabPatch translate between two preferences and the single entry the hover picker
 * shows.
 */
#include "settings/settings_general_page.h"

#include "core/defaults_store.h"
#include "core/language.h"
#include "core/language_override.h"
#include "model/compact_layout.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/glyphs/tab_vocabulary.h"
#include "panel/login_item.h"
#include "settings/settings_blocks.h"
#include "settings/settings_metrics.h"
#include "settings/settings_watch.h"
#include "settings/settings_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbar {
namespace {

// Anything but "en" or "zh", a missing value included, maps to "system", so the result matches an
// entry of the picker: a stored "fr" selects System Default.
QString localeLanguage() {
  const auto stored = DefaultsStore::shared().string(nimbarLanguageKey);
  return stored && (*stored == "en" || *stored == "zh") ? QString::fromStdString(*stored) : "system";
}

NimbarSettingsRow* languageRow() {
  auto* picker = new QComboBox;
  picker->setObjectName("nimbar-setting-language");
  picker->setAccessibleName(LQ("语言", "Language"));
  picker->addItem(LQ("跟随系统", "System Default"), "system");
  picker->addItem("English", "en");
  picker->addItem("简体中文", "zh");
  picker->setCurrentIndex(picker->findData(localeLanguage()));
  // activated fires for the user's choice only, not for setCurrentIndex above, so building the row
  // writes no language.
  QObject::connect(picker, &QComboBox::activated, picker, [picker](int index) {
    const auto value = picker->itemData(index).toString().toStdString();
    NimbarLanguageTargets targets;
    targets.bumpSettingsRevision = [] { NimbarSettingsWindow::relocalize(); };
    nimbarSetLanguage(value, DefaultsStore::shared(), QLocale::system().uiLanguages(), targets);
  });
  return new NimbarSettingsRow(LQ("语言", "Language"),
                               LQ("「跟随系统」：连着 Fenwa 时跟 Fenwa 的语言，否则跟系统。",
                                  "System Default follows Fenwa's language while it's connected, otherwise the system."),
                               picker);
}

NimbarSettingsRow* loginRow() {
  auto& login = NimbarLoginItem::shared();
  login.refresh();
  auto* toggle = new NimbarSettingsToggle;
  toggle->setObjectName("nimbar-setting-login");
  toggle->setText(LQ("登录时打开", "Open at login"));
  toggle->setAccessibleName(toggle->text());
  toggle->setChecked(login.enabled());
  // Connected after setChecked, so showing the present state doesn't call set.
  QObject::connect(toggle, &QAbstractButton::toggled, &login, &NimbarLoginItem::set);
  auto* row = new NimbarSettingsRow(toggle->text(), QString::fromStdString(login.error()), toggle);
  // A refused registration turns the switch back and says why right away.
  QObject::connect(&login, &NimbarLoginItem::changed, row, [row, toggle] {
    // Without the blocker, turning the switch back would emit toggled and call
    // NimbarLoginItem::set again. The row is the connection's context, so the connection ends when
    // a rebuild deletes the row.
    QSignalBlocker block(toggle);
    toggle->setChecked(NimbarLoginItem::shared().enabled());
    row->setNote(QString::fromStdString(NimbarLoginItem::shared().error()));
  });
  return row;
}

NimbarSettingsRow* hoverTabRow(const NimbarPreferences& pref, const std::vector<int>& tabs) {
  auto* picker = new QComboBox;
  picker->setObjectName("nimbar-setting-hoverOpen");
  picker->setAccessibleName(LQ("悬停时打开", "On hover, open"));
  picker->addItem(LQ("指针停着的图标", "The icon under the pointer"), "follow");
  picker->addItem(LQ("上次的 Tab", "The last tab"), "last");
  for (int t : tabs) picker->addItem(nimbarTabName(t), QString::fromStdString(nimbarHoverTabName(t)));
  picker->setCurrentIndex(picker->findData(QString::fromStdString(nimbarHoverTabSelection(pref, tabs))));
  QObject::connect(picker, &QComboBox::activated, picker, [picker](int index) {
    nimbarSettingsApply(picker, nimbarHoverTabPatch(picker->itemData(index).toString().toStdString()));
  });
  return new NimbarSettingsRow(picker->accessibleName(),
                               LQ("固定一个 Tab 时，悬停先打开它；点图标切换。",
                                  "With a fixed tab, hovering opens it first; click an icon to switch."),
                               picker);
}

NimbarSettingsGroup* group(QWidget* page, const QString& title) {
  auto* g = new NimbarSettingsGroup(title, "", page);
  page->layout()->addWidget(g);
  return g;
}

// `model` must not be null; rebuild() skips the build function when it is. Later changes to the
// preferences arrive by a whole rebuild, not by updating a row.
void buildGeneral(QWidget* page, NimbarModel* model) {
  const auto& pref = *model->pref;
  auto* system = group(page, LQ("系统", "System"));
  system->addRow(loginRow());
  system->addRow(languageRow());
  group(page, LQ("显隐", "Visibility"))
      ->addRow(nimbarSettingsSwitch(LQ("全屏时隐藏", "Hide in full screen"), "", "hideInFullscreen",
                                    pref.hideInFullscreen));
  auto* expansion = group(page, LQ("展开", "Expansion"));
  expansion->addRow(nimbarSettingsSwitch(LQ("悬停时展开", "Expand on hover"), "", "hover", pref.hover));
  expansion->addRow(new NimbarSettingsSlider(LQ("悬停延迟", "Hover delay"), "", "delay", pref.delay, 0.05, 1.0, 0.05,
                                             std::nullopt, [](double v) { return QString::asprintf("%.2fs", v); }));
  expansion->addRow(hoverTabRow(pref, nimbarVisibleTabs(pref, *model->fenwaInstalled)));
  auto* dismissal = group(page, LQ("收起", "Dismissal"));
  dismissal->addRow(nimbarSettingsSwitch(LQ("鼠标移出时自动收起", "Collapse when the pointer leaves"),
                                         LQ("有待处理的授权或正在输入时先不收。",
                                            "Stays open while an approval is pending or you're typing."),
                                         "autoCollapse", pref.autoCollapse));
  dismissal->addRow(nimbarIdleCleanupRow(pref.agentIdleCleanup));
  // Linux has no trackpad haptics: the stored preference stays untouched and
  // no switch offers it.
}

}  // namespace

NimbarSettingsLivePage::NimbarSettingsLivePage(NimbarModel* model, Build build, QWidget* parent)
    : QWidget(parent), model_(model), build_(std::move(build)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  connect(&NimbarSettingsWatch::shared(), &NimbarSettingsWatch::changed, this, &NimbarSettingsLivePage::rebuild,
          Qt::QueuedConnection);
  rebuild();
}

// The control that had the keyboard has it again in the new rows, so keys
// and the wheel go on working on it.
void NimbarSettingsLivePage::rebuild() {
  // The name is saved before the old rows go: the new controls are different objects, and
  // objectName is the link between them. A focused control without a name gets no focus back.
  QString focused;
  if (QWidget* f = QApplication::focusWidget(); inner_ && f && inner_->isAncestorOf(f)) focused = f->objectName();
  // deleteLater keeps the old rows alive until control returns to the event loop. The search
  // further down starts at the new inner_, so it can't pick up an old control of the same name.
  if (inner_) inner_->deleteLater();
  inner_ = new QWidget(this);
  auto* column = new QVBoxLayout(inner_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(NimbarSettingsMetrics::sectionGap);
  if (model_) build_(inner_, model_);
  layout()->addWidget(inner_);
  if (focused.isEmpty()) return;
  if (auto* again = inner_->findChild<QWidget*>(focused)) {
    // A widget added to the layout of a page already on screen is shown only by a later event, and
    // a hidden control can't take the keyboard, so the rows are shown first.
    inner_->show();
    again->setFocus(Qt::OtherFocusReason);
  }
}

QWidget* nimbarGeneralPage(NimbarModel* model) { return new NimbarSettingsLivePage(model, buildGeneral); }

// The options pair the stored minutes with labels, so 1440 reads as 24 hours, and 0 stands for
// never.
NimbarSettingsRow* nimbarIdleCleanupRow(std::int64_t minutes) {
  const NimbarSettingsOptions options = {
      {30, LQ("30 分钟", "30 minutes")},          {60, LQ("1 小时", "1 hour")},
      {120, LQ("2 小时（默认）", "2 hours (default)")}, {240, LQ("4 小时", "4 hours")},
      {480, LQ("8 小时", "8 hours")},             {1440, LQ("24 小时", "24 hours")},
      {0, LQ("从不", "Never")},
  };
  return nimbarSettingsChoice(LQ("空闲会话自动清理", "Idle session cleanup"),
                              LQ("只对不会报告结束的会话生效：桌面 App、IDE 扩展和远程会话。",
                                 "Only for sessions that never report an end: desktop apps, IDE extensions and remote sessions."),
                              "agentIdleCleanup", minutes, options);
}

// A fixed tab wins over alwaysOpenLastTab, but only while its name is known and its tab is in
// `tabs`. With a fixed tab that is hidden and alwaysOpenLastTab true, the entry shown is "last";
// the stored preference isn't changed.
std::string nimbarHoverTabSelection(const NimbarPreferences& pref, const std::vector<int>& tabs) {
  const std::string fallback = pref.alwaysOpenLastTab ? "last" : "follow";
  const auto it = nimbarHoverTabIndex.find(pref.hoverFixedTab);
  if (it == nimbarHoverTabIndex.end()) return fallback;
  return std::find(tabs.begin(), tabs.end(), it->second) != tabs.end() ? pref.hoverFixedTab : fallback;
}

// Both keys are written each time, so choosing one mode clears the other: "last" empties the fixed
// tab, and a tab name turns alwaysOpenLastTab off.
nlohmann::json nimbarHoverTabPatch(const std::string& value) {
  if (value == "last") return {{"alwaysOpenLastTab", true}, {"hoverFixedTab", ""}};
  if (value == "follow") return {{"alwaysOpenLastTab", false}, {"hoverFixedTab", ""}};
  return {{"alwaysOpenLastTab", false}, {"hoverFixedTab", value}};
}

}  // namespace nimbar
