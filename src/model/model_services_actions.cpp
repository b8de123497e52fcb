// The user's actions on sessions: clean-up, hide rules and their menus, the
// task board and permission modes.
#include "model/model_services.h"

#include "agents/hub/agent_liveness.h"
#include "agents/hub/agent_payload.h"
#include "agents/list/agent_modes.h"
#include "agents/sources/session_text.h"
#include "core/language.h"
#include "core/log.h"
#include "model/list_tools.h"
#include "model/model_services_support.h"

#include <QUuid>

namespace nimbar {

using namespace services;
using nlohmann::json;

namespace {

// Compared with QString's size, so counted in UTF-16 units, over the joined text of all rules of
// one kind.
constexpr size_t kRuleTextLimit = 2000;

AgentMenuEntry menuItem(std::string title, std::function<void()> run, bool enabled = true) {
  AgentMenuEntry entry;
  entry.title = std::move(title);
  entry.run = std::move(run);
  entry.enabled = enabled;
  return entry;
}

// A disabled line of text without an action. Callers that give it a submenu to open enable it
// again.
AgentMenuEntry note(std::string title) { return menuItem(std::move(title), nullptr, false); }

AgentMenuEntry separator() {
  AgentMenuEntry entry;
  entry.separator = true;
  entry.enabled = false;
  return entry;
}

// One rule per line with no trailing line break: the rules a and b give "a\nb", and no rules give
// an empty text.
std::string joinLines(const std::vector<std::string>& rules) {
  std::string text;
  for (const auto& rule : rules) text += (text.empty() ? "" : "\n") + rule;
  return text;
}

void storeRules(NimbarModel& model, bool prompt, const std::string& text) {
  // The record is copied, changed and assigned whole, so the other preferences keep their values.
  auto pref = *model.pref;
  (prompt ? pref.agentHiddenPrompts : pref.agentHiddenDirs) = text;
  model.pref = pref;
}

std::vector<std::string> pendingSessionIds(const NimbarModel& model) {
  std::vector<std::string> ids;
  // Empty slots are skipped. A session with two requests is listed twice, which does not matter
  // for the membership tests made on this list.
  for (const auto& request : *model.agentRequests)
    if (request) ids.push_back(request->sessionId);
  return ids;
}

}  // namespace

// ---- Clean-up ----

void requestAgentCleanup(NimbarModel& model) {
  // Only an offer is put together here; removal is left to cleanupAgentSessions. With no
  // candidates the prompt is still set and the panel revealed.
  const auto pending = pendingSessionIds(model);
  AgentCleanupPrompt prompt{QUuid::createUuid(), {}};
  for (const auto& session : shownAgents(model))
    if (!contains(pending, session.id) && agentSessionCleanupEligible(session, services::now(model)))
      prompt.candidates.push_back(session);
  model.agentCleanupPrompt = prompt;
  model.agentPopupUntouched = false;
  model.reveal(true);
}

// Returns how many sessions were removed. The sessions passed in may be outdated copies, so each
// is checked against the table before it goes.
int cleanupAgentSessions(NimbarModel& model, const std::vector<AgentSession>& sessions, AgentDate now) {
  const auto pending = pendingSessionIds(model);
  auto table = model.agents();
  std::vector<std::string> removed;
  for (const auto& offered : sessions) {
    const auto it = table.find(offered.id);
    // Passes over a session that is gone, has changed since it was offered or has a request
    // pending. A duplicate in the list is harmless, since its second lookup finds nothing.
    if (it == table.end() || !(it->second == offered) || contains(pending, offered.id)) continue;
    // An ended session goes at any age. Others must be neither busy nor waiting for the user, with
    // a last update more than 7200 ago: a difference of 7200 stays, 7201 goes.
    const bool quiet = !agentBusy(offered.status) && !agentNeedsYou(offered.status) && now - offered.updated > 7200;
    if (offered.status != AgentStatus::ended && !quiet) continue;
    table.erase(it);
    removed.push_back(offered.id);
  }
  for (const auto& id : removed) {
    model.forgetAgent(id);
    logLine("session removed: id=" + id + " reason=manual-cleanup");
  }
  if (removed.empty()) return 0;
  // The removals reach the model as one new table, after each id has been forgotten.
  model.setAgents(std::move(table));
  services::sizeChanged(model);
  return static_cast<int>(removed.size());
}

void agentIdleCleanupChanged(NimbarModel& model) {
  // A setting above 0 withdraws an open clean-up offer, 0 leaves it. The prune starts in both
  // cases, so a new limit takes effect without waiting for the next round.
  if (model.pref->agentIdleCleanup > 0) model.agentCleanupPrompt = std::nullopt;
  if (!model.preview) pruneDeletedAgents(model);
}

// ---- Hide rules ----

int hiddenAgentCount(const NimbarModel& model) {
  int count = 0;
  for (const auto& [id, session] : model.agents()) count += hidden(model, session);
  return count;
}

bool hasAgentHiddenRecovery(const NimbarModel& model) {
  // Rules count even if they hide no session at the moment, so they can still be lifted.
  return hiddenAgentCount(model) > 0 || !agentHiddenRules(model.pref->agentHiddenDirs).empty() ||
         !agentHiddenRules(model.pref->agentHiddenPrompts).empty();
}

void restoreAllHiddenAgents(NimbarModel& model) {
  // Both kinds of rule are cleared in one assignment. Hidden sessions are still in the model's
  // table, so nothing has to be reloaded.
  auto pref = *model.pref;
  pref.agentHiddenDirs.clear();
  pref.agentHiddenPrompts.clear();
  model.pref = pref;
  services::sizeChanged(model);
}

void addAgentHiddenRule(NimbarModel& model, const std::string& rule, bool prompt) {
  const auto rules = agentHiddenRules(prompt ? model.pref->agentHiddenPrompts : model.pref->agentHiddenDirs);
  if (rule.empty() || contains(rules, rule)) return;
  // The newest rule goes first.
  std::vector<std::string> next{rule};
  next.insert(next.end(), rules.begin(), rules.end());
  const std::string text = joinLines(next);
  // A text over the limit is refused whole, not cut. With 1990 characters stored, a rule of 10
  // also needs its line break, which makes 2001, and nothing changes.
  if (QString::fromStdString(text).size() > static_cast<qsizetype>(kRuleTextLimit)) return;
  storeRules(model, prompt, text);
  // The new rule may hide the very session shown in the detail view, which is then closed and the
  // frozen list released. This has to follow storeRules, so that the test sees the new rule.
  if (const auto open = stored(model, model.agentDetail->value_or("")); open && hidden(model, *open)) {
    model.agentDetail = std::nullopt;
    model.agentListFrozen = std::nullopt;
  }
  services::sizeChanged(model);
}

void removeAgentHiddenRule(NimbarModel& model, const std::string& rule, bool prompt) {
  auto rules = agentHiddenRules(prompt ? model.pref->agentHiddenPrompts : model.pref->agentHiddenDirs);
  // Rules are compared as whole text: removing /work leaves /work/a in place.
  std::erase(rules, rule);
  storeRules(model, prompt, joinLines(rules));
  services::sizeChanged(model);
}

std::vector<AgentMenuEntry> agentHiddenSessionsMenu(NimbarModel& model) {
  std::vector<AgentMenuEntry> menu;
  menu.push_back(menuItem(L("恢复全部隐藏会话", "Restore all hidden sessions"),
                          withModel(model, [](NimbarModel& m) { restoreAllHiddenAgents(m); })));
  // Adds a separator, a heading and one entry per rule, or nothing at all when that kind has no
  // rules.
  const auto group = [&](bool prompt) {
    const auto rules = agentHiddenRules(prompt ? model.pref->agentHiddenPrompts : model.pref->agentHiddenDirs);
    if (rules.empty()) return;
    menu.push_back(separator());
    menu.push_back(note(prompt ? L("提示词隐藏规则", "Prompt hide rules") : L("目录隐藏规则", "Folder hide rules")));
    for (const auto& rule : rules) {
      // Only the title uses the shortened text. The tooltip and the action keep the full rule,
      // which removal needs for an exact match.
      const std::string shown = agentOneLine(rule, 80);
      auto entry = menuItem(prompt ? L("取消提示词规则：" + shown, "Remove prompt rule: " + shown)
                                   : L("取消目录规则：" + shown, "Remove folder rule: " + shown),
                            withModel(model, [rule, prompt](NimbarModel& m) { removeAgentHiddenRule(m, rule, prompt); }));
      entry.tooltip = rule;
      menu.push_back(std::move(entry));
    }
  };
  group(false);
  group(true);
  return menu;
}

AgentMenuEntry agentDirectoryHideMenu(NimbarModel& model, const AgentSession& session) {
  // An empty root counts as none, and the working directory is used instead.
  const bool root = session.root && !session.root->empty();
  const std::string path = root ? *session.root : session.cwd;
  AgentMenuEntry item = note(root ? L("隐藏整个项目的会话…", "Hide all sessions in this project…")
                                  : L("隐藏此目录及子目录的会话…", "Hide sessions in this folder and subfolders…"));
  // Without a path the entry stays as note() made it, disabled and with no submenu.
  if (path.empty()) return item;
  item.enabled = true;
  int n = 0;
  // Counts by substring, as the note below tells the user: /a/app also matches a session in
  // /a/app2. Sessions that are already hidden are counted too.
  for (const auto& [id, s] : model.agents()) n += s.cwd.find(path) != std::string::npos;
  const std::string count = std::to_string(n);
  item.submenu = {
      note(path),
      note(L("工作目录包含此路径的所有会话（当前 " + count + " 个）",
             "All sessions whose working directory contains this path (" + count + " now)")),
      note(L("包含子目录，今后的新会话也会隐藏", "Includes subfolders and future sessions")),
      note(L("恢复：设置 → AI 编程会话 → 隐藏这些目录的会话", "Restore in Settings → AI sessions → Hidden folders")),
      separator(),
      menuItem(L("确认隐藏匹配的全部会话", "Confirm hiding all matching sessions"),
               withModel(model, [path](NimbarModel& m) { addAgentHiddenRule(m, path, false); })),
  };
  return item;
}

void revealAgentTask(NimbarModel& model, const AgentSession& session) {
  json message = {{"action", "reveal-agent-task"}, {"session", session.id}};
  if (session.taskId) message["task"] = *session.taskId;
  // The text is built before the panel collapses, so a message that yields none leaves the panel
  // open.
  const auto text = NimbarModel::hostText(message);
  if (!text) return;
  model.collapse();
  model.sendTextToHost(*text);
}

// ---- Permission modes ----

AgentMenuEntry agentModeMenuItem(NimbarModel& model, const AgentSession& session) {
  AgentMenuEntry item = note(L("权限模式", "Permission mode"));
  item.enabled = true;
  // A blocker does not empty the menu: its reason heads the submenu and the modes below it are
  // listed but disabled.
  const auto blocker = agentModeSwitchBlocker(session);
  if (blocker) {
    item.submenu.push_back(note(*blocker));
    item.submenu.push_back(separator());
  }
  auto modes = agentModeCycle(session);
  // The current mode may lie outside the cycle; it is added at the end so that the checked entry
  // is present.
  if (session.permissionMode && !contains(modes, *session.permissionMode)) modes.push_back(*session.permissionMode);
  for (const auto& mode : modes) {
    // A session without a permission mode equals none of the listed ones, so no entry is checked.
    const bool current = session.permissionMode == mode;
    auto entry = menuItem(agentModeLabel(mode), withModel(model, [id = session.id, mode](NimbarModel& m) {
                            switchAgentMode(m, id, mode);
                          }),
                          !blocker && !current);
    entry.checked = current;
    item.submenu.push_back(std::move(entry));
  }
  return item;
}

void switchAgentMode(NimbarModel& model, const std::string& id, const std::string& mode) {
  const auto session = stored(model, id);
  // Time may have passed since the menu was built, so the session is looked up by id and the
  // blocker tested again.
  if (!session || agentModeSwitchBlocker(*session) || session->permissionMode == mode) return;
  auto cycle = seams(model).agentCycleMode;
  if (!cycle) return;
  QPointer<NimbarModel> weak(&model);
  // The work gets a copy of the session and touches the model only once back on the main queue.
  // That queue is fetched here, because the model may be gone when the work runs.
  onQueue(model, "zarn.nimbar.agent-mode", [weak, cycle, copy = *session, mode, id, toMain = mainQueue(model)] {
    auto seen = std::make_shared<std::vector<std::string>>(cycle(copy, mode));
    toMain([weak, seen, id] {
      if (!weak || seen->empty()) return;
      // Looked up once more, since the session may have changed or been removed while the queue
      // worked.
      auto current = stored(*weak, id);
      if (!current) return;
      // The last mode in the answer is stored, not the requested one, so the session shows where
      // the switch ended up.
      current->permissionMode = seen->back();
      weak->setAgent(*current);
      for (const auto& shown : *seen) {
        // Only these two modes are added to the cycle, each once and at the front. Seeing auto and
        // then bypassPermissions with a cycle of plan gives bypassPermissions, auto, plan.
        if (shown != "bypassPermissions" && shown != "auto") continue;
        auto modes = current->cycleModes.value_or(std::vector<std::string>{});
        if (contains(modes, shown)) continue;
        modes.insert(modes.begin(), shown);
        current->cycleModes = modes;
        weak->setAgent(*current);
      }
      if (seams(*weak).saveAgentsNow) seams(*weak).saveAgentsNow();
    });
  });
}

}  // namespace nimbar
