/*
 * Builds the page that decides when agent sessions may ask, pop up, notify or stay hidden. The
 * builder reads the model's preferences once from top to bottom and adds five groups in display
 * order, giving each control its starting value and the name of the preference it stands for.
 * Edits go through the controls under those names; the exception is Restore All, which runs a
 * command on the model. The builder keeps nothing between calls, so the page can be made afresh
 * from the model at any time.
 */
#include "core/language.h"
#include "model/nimbar_model.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_general_page.h"
#include "settings/settings_kit.h"
#include "settings/settings_pages_two.h"

#include <QAbstractButton>
#include <QPointer>

namespace nimbar {

namespace {

void buildNotifications(QWidget* page, NimbarModel* model) {
  const auto& pref = *model->pref;
  auto* approvals = nimbarAddSettingsGroup(page, LQ("授权", "Approvals"));
  // The quoted key and the field beside it have to name the same preference, here and in the rows
  // below; otherwise a control would show one setting and stand for another.
  approvals->addRow(nimbarSettingsSwitch(
      LQ("在 Nimbar 上处理授权和提问", "Answer approvals and questions on the nimbar"),
      LQ("在 Nimbar 上直接允许、拒绝或回答；终端里的提示照常可用。",
         "Allow, deny or answer right on the nimbar; the terminal prompt still works."),
      "agentApprovals", pref.agentApprovals));
  approvals->addRow(nimbarSettingsSwitch(
      LQ("危险操作要确认", "Confirm dangerous actions"),
      LQ("rm -rf、强制推送这类命令先问你，bypass 模式下也问（Codex 只标红）。",
         "Ask before commands like rm -rf or force push, even in bypass mode (Codex only flags them)."),
      "agentDangerGuard", pref.agentDangerGuard));

  auto* popups = nimbarAddSettingsGroup(page, LQ("弹出", "Pop-ups"));
  popups->addRow(nimbarSettingsSwitch(LQ("会话做完时弹出卡片", "Pop up when a session finishes"),
                                      LQ("一轮做完或出错时弹出这个会话的卡片，按 Esc 收起。",
                                         "Pops up the session's card when a turn ends or fails; Esc closes it."),
                                      "agentRevealOnDone", pref.agentRevealOnDone));
  // The last argument ties this row to the one above: it is true while agentRevealOnDone is off,
  // when no finished session pops up and there is nothing to expand.
  popups->addRow(nimbarSettingsSwitch(LQ("弹出时展开对话", "Expand the conversation in the pop-up"),
                                      LQ("关掉只弹完成卡片，点它再展开对话。",
                                         "Off shows only the completion card; click it to open the conversation."),
                                      "agentRevealExpanded", pref.agentRevealExpanded, !pref.agentRevealOnDone));
  popups->addRow(nimbarSettingsSwitch(LQ("程序在前台时也弹出和响声", "Pop up and sound even when its app is in front"),
                                      LQ("关掉后，会话所在的程序在前台时不弹也不响。",
                                         "Off stays quiet whenever the session's app is in front."),
                                      "agentAlertInFront", pref.agentAlertInFront));

  auto* system = nimbarAddSettingsGroup(page, LQ("系统通知与手机", "System and phone"));
  system->addRow(nimbarSettingsSwitch(LQ("做完时通知", "Notify when done"),
                                      LQ("让你等着的终端会话做完或出错时发系统通知。",
                                         "A system notification when a terminal session you waited on finishes or fails."),
                                      "agentNotify", pref.agentNotify));
  system->addRow(new NimbarSettingsText(LQ("Bark 推送", "Bark push"),
                                        LQ("填 Bark 地址，授权、提问和结果推到 iPhone。",
                                           "Your Bark URL. Approvals, questions and results go to your iPhone."),
                                        "agentBark", QString::fromStdString(pref.agentBark),
                                        "https://api.day.app/…"));

  nimbarAddSettingsGroup(page, LQ("不打扰", "Quiet"))
      ->addRow(nimbarSettingsSwitch(LQ("录屏或共享屏幕时不打扰", "Stay quiet while recording or sharing the screen"),
                                    LQ("不弹出、不响，刘海照样显示状态。",
                                       "No pop-ups or sounds; the notch still shows status."),
                                    "quietWhileSharing", pref.quietWhileSharing));

  auto* hide = nimbarAddSettingsGroup(page, LQ("隐藏会话", "Hide sessions"));
  // The button keeps its action for as long as it lives, which may be longer than the model does.
  // A QPointer turns null when the model is destroyed, so the command is never handed a dangling
  // pointer.
  QPointer<NimbarModel> weak(model);
  auto* restore = nimbarSettingsAction(LQ("恢复全部", "Restore All"),
                                       [weak] { nimbarSettingsRunCommand(weak, "restore-all-hidden-sessions"); });
  restore->setObjectName("nimbar-settings-restore-hidden");
  hide->addRow(new NimbarSettingsRow(LQ("隐藏的会话", "Hidden sessions"),
                                     LQ("「恢复全部」会清掉下面的规则。", "Restore All clears the rules below."), restore));
  // The rules are stored as one string with a line for each. By the multi-line commit rule, a
  // draft of "scratch-", a blank line and "  /tmp/ " is saved as "scratch-\n/tmp/". The last
  // argument is only the placeholder, which shows two such lines and isn't a default rule.
  hide->addRow(new NimbarSettingsMultiText(LQ("隐藏这些目录的会话", "Hide sessions in these folders"),
                                           LQ("每行一条。也可以在 Nimbar 上右键会话添加。",
                                              "One per line. You can also right-click a session on the nimbar."),
                                           "agentHiddenDirs", QString::fromStdString(pref.agentHiddenDirs),
                                           "scratch-\n/tmp/"));
  // Lines are trimmed on commit, so a prefix can't depend on a space at its start or end.
  hide->addRow(new NimbarSettingsMultiText(LQ("屏蔽以这些开头的提示词", "Hide prompts starting with"),
                                           LQ("每行一段，第一句提示词以它开头的会话不显示。",
                                              "One per line; sessions whose first prompt starts with it are hidden."),
                                           "agentHiddenPrompts", QString::fromStdString(pref.agentHiddenPrompts),
                                           "Reply with"));
}

}  // namespace

// The builder is passed as a function, not called here. It has to create the whole page from the
// widget and the model alone, so a new row belongs in buildNotifications and not in this function.
QWidget* nimbarNotificationsPage(NimbarModel* model) { return new NimbarSettingsLivePage(model, buildNotifications); }

}  // namespace nimbar
