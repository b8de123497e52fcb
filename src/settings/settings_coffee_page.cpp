/*
 * Builds the settings page for keeping the computer awake. buildCoffee is handed to a live page
 * and adds a header and the advanced switch, then the manual and automatic groups only when
 * advanced mode is on. Those groups read their values from the preferences when built and write
 * them back by key through the shared controls. The advanced switch instead sets a field of the
 * model, so its changes are announced to the shared settings watch by hand.
 */
#include "core/language.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_general_page.h"
#include "settings/settings_kit.h"
#include "settings/settings_pages_two.h"
#include "settings/settings_plugin_header.h"
#include "settings/settings_watch.h"

#include <QLayout>
#include <QPointer>

#include <cstring>

namespace nimbar {

namespace {

// Made by hand rather than with nimbarSettingsSwitch, which would write a preference key. The
// checked state is set before connecting, so building the row does not call setCoffeeAdvanced.
NimbarSettingsRow* advancedRow(NimbarModel* model) {
  auto* toggle = new NimbarSettingsToggle;
  toggle->setObjectName("nimbar-coffee-advanced");
  toggle->setText(LQ("高级模式", "Advanced mode"));
  toggle->setAccessibleName(toggle->text());
  toggle->setChecked(*model->coffeeAdvanced);
  // The guarded pointer turns null if the model is destroyed before the toggle, and the handler
  // then does nothing.
  QPointer<NimbarModel> weak(model);
  QObject::connect(toggle, &QAbstractButton::toggled, toggle, [weak](bool on) {
    if (!weak) return;
    setCoffeeAdvanced(*weak, on);
    // The poke comes after the new value is set, so whatever reads the model in response finds the
    // new mode.
    NimbarSettingsWatch::shared().poke();
  });
  return new NimbarSettingsRow(toggle->text(),
                               LQ("关：点咖啡开关；开：多出时长、结束条件和自动规则。",
                                  "Off: click the cup to toggle. On: adds durations, end conditions and rules."),
                               toggle);
}

// Both switches show the preferences as they were when the page was built. The last string of a
// switch is the preference key it writes, so it must match the field read beside it.
void buildManual(QWidget* page, const NimbarPreferences& pref) {
  auto* manual = nimbarAddSettingsGroup(page, LQ("手动保持", "Manual sessions"),
                                        LQ("在 Nimbar 上的「防关机」标签里手动开，或让下面的规则自动开。",
                                           "Start one from the nimbar's keep-awake tab, or let the rules below start it."));
  manual->addRow(nimbarSettingsSwitch(LQ("手动保持时屏幕也亮着", "Display on during manual sessions"),
                                      LQ("关掉时只防止电脑睡眠，屏幕照常变暗、熄灭。",
                                         "When off, only the computer stays awake; the display still dims and sleeps."),
                                      "awakeDisplay", pref.awakeDisplay));
  manual->addRow(nimbarSettingsSwitch(
      LQ("手动保持时合盖也不睡", "Stay awake with the lid closed during manual sessions"),
      LQ("合盖照样运行；用电池时会耗电发热。", "Keeps running with the lid closed; on battery it drains and can get warm."),
      "awakeLid", pref.awakeLid));
}

// The first three rows are the rules that can start a session: running AI, a focus round and
// listed apps. The rows after them limit or extend those rules. According to its note, the power
// switch pauses only the automatic rules, while the battery level stops manual sessions too.
void buildAutomatic(QWidget* page, const NimbarPreferences& pref) {
  auto* automatic = nimbarAddSettingsGroup(page, LQ("自动保持", "Automatic"));
  automatic->addRow(nimbarSettingsSwitch(LQ("AI 在跑时自动保持唤醒", "Keep awake while AI runs"),
                                         LQ("AI 会话在跑或等你时不闲置睡眠，全停 2 分钟后放开。",
                                            "No idle sleep while an AI session runs or waits; released 2 minutes after."),
                                         "agentKeepAwake", pref.agentKeepAwake));
  automatic->addRow(nimbarSettingsSwitch(LQ("专注计时时自动保持唤醒", "Keep awake while focusing"),
                                         LQ("番茄钟在跑时电脑不因闲置睡眠。",
                                            "The computer won't idle-sleep during a focus round."),
                                         "awakeFocus", pref.awakeFocus));
  automatic->addRow(new NimbarSettingsMultiText(
      LQ("这些 App 在运行时自动保持唤醒", "Keep awake while these apps run"),
      LQ("逗号或换行分隔，填 App 的名字或 bundle id（如 Xcode、com.docker.docker）。",
         "Comma or line separated app names or bundle ids (e.g. Xcode, com.docker.docker)."),
      "awakeApps", QString::fromStdString(pref.awakeApps), "Xcode, Docker"));
  automatic->addRow(nimbarSettingsSwitch(LQ("自动保持时屏幕也亮着", "Display on when kept awake automatically"),
                                         LQ("上面几种自动保持唤醒时，屏幕也不熄灭。",
                                            "The display stays on too while the rules above keep the computer awake."),
                                         "agentKeepDisplay", pref.agentKeepDisplay));
  automatic->addRow(nimbarSettingsSwitch(LQ("只在接电源时自动保持", "Automatic only on power"),
                                         LQ("用电池时上面的自动规则不生效；你手动开的照常。",
                                            "On battery the automatic rules pause; sessions you start still run."),
                                         "awakePowerOnly", pref.awakePowerOnly));
  // The options are JSON numbers compared with the stored level, so a stored 20 selects "20%" and
  // choosing "No limit" writes 0.
  automatic->addRow(nimbarSettingsChoice(LQ("电量低于多少时停止", "Stop below battery"),
                                         LQ("用电池且电量低于这个值时，手动和自动的都停下，并提示一句。",
                                            "On battery below this level, manual and automatic sessions stop, with a note."),
                                         "awakeBatteryFloor", pref.awakeBatteryFloor,
                                         {{0, LQ("不限", "No limit")}, {10, "10%"}, {20, "20%"}, {30, "30%"}}));
}

// The page must already have a layout, since the header is added straight to it. The order of the
// calls is the order on screen.
void buildCoffee(QWidget* page, NimbarModel* model) {
  page->layout()->addWidget(nimbarPluginHeader(model, NimbarSettingsSection::coffee,
                                               LQ("让电脑保持唤醒", "Keep your computer awake")));
  nimbarAddSettingsGroup(page, LQ("交互", "Interaction"))->addRow(advancedRow(model));
  // The advanced row is added before this test, so the user can still switch the mode on while the
  // other groups are absent.
  if (!*model->coffeeAdvanced) return;
  buildManual(page, *model->pref);
  buildAutomatic(page, *model->pref);
}

}  // namespace

// The page is the context of the connection, so Qt drops the handler when the page is destroyed,
// even if the model lives on.
QWidget* nimbarCoffeePage(NimbarModel* model) {
  auto* page = new NimbarSettingsLivePage(model, buildCoffee);
  // The advanced mode is the model's own switch, not a preference.
  QObject::connect(model, &NimbarModel::fieldChanged, page, [](const char* field) {
    // The field name arrives as a C string, so its text is compared, not its address. Changes of
    // other fields are passed over.
    if (std::strcmp(field, "coffeeAdvanced") == 0) NimbarSettingsWatch::shared().poke();
  });
  return page;
}

}  // namespace nimbar
