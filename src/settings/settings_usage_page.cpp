/*
 * Builds the usage-limits page as one group of rows, taken from the model's preferences and then
 * from its hook status. The rows come in order of dependence: each early return in buildUsage
 * drops all rows below it. nimbarUsagePage passes buildUsage itself to the page widget, so the
 * builder must work from the model alone and keep nothing between runs.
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

void buildUsage(QWidget* page, NimbarModel* model) {
  const auto& pref = *model->pref;
  auto* group = nimbarAddSettingsGroup(page, LQ("额度", "Usage limits"));
  group->addRow(nimbarSettingsSwitch(LQ("显示额度", "Show usage limits"),
                                     LQ("展开时在小猫旁用电池显示 Claude 和 Codex 的额度。",
                                        "Claude and Codex limits, as batteries beside the cat when expanded."),
                                     "agentUsage", pref.agentUsage));
  // The rows below only refine the display switched on above, so with it off the page ends after
  // one row.
  if (!pref.agentUsage) return;
  group->addRow(nimbarSettingsSwitch(LQ("用 Claude Code 的登录查用量", "Use Claude Code sign-in for usage"),
                                     LQ("只用本机 Claude Code 的登录向 Anthropic 查额度，不发给别处。",
                                        "Reads the Claude Code sign-in on this computer only to fetch your limits "
                                        "from Anthropic. Nothing goes elsewhere."),
                                     "agentUsageSignIn", pref.agentUsageSignIn));
  // "always" and "cat" are the stored preference values and must stay the same in both languages;
  // only the labels are translated.
  group->addRow(nimbarSettingsChoice(LQ("用量电池什么时候显示", "When usage meters show"),
                                     LQ("「点小猫」：点 AI 的小猫才滑出来。",
                                        "Click the cat: the meters slide out only when you click the AI cat."),
                                     "agentUsageMeters", pref.agentUsageMeters,
                                     {{"always", LQ("一直显示", "Always")}, {"cat", LQ("点小猫", "Click the cat")}}));
  const auto status = nimbarHookStatus(model);
  // The take-over row needs both installed hooks and a status line reported as "other"; any other
  // value ends the page here.
  if (!nimbarHookBool(status, "agentHooks") || nimbarHookText(status, "agentStatusLine") != "other") return;
  // The click can come after the model is gone; the guarded pointer then yields null instead of a
  // dangling address.
  QPointer<NimbarModel> weak(model);
  auto* takeOver = nimbarSettingsAction(LQ("接管", "Take Over"),
                                        [weak] { nimbarSettingsRunCommand(weak, "statusline-takeover"); });
  takeOver->setObjectName("nimbar-settings-statusline-takeover");
  group->addRow(new NimbarSettingsRow(LQ("Claude 额度来自 statusline", "Claude usage comes from the status line"),
                                      LQ("Claude Code 的状态栏被别的命令占用；接管后它照常运行。",
                                         "Another command owns Claude Code's status line; taking over keeps it "
                                         "running."),
                                      takeOver));
}

}  // namespace

QWidget* nimbarUsagePage(NimbarModel* model) { return new NimbarSettingsLivePage(model, buildUsage); }

}  // namespace nimbar
