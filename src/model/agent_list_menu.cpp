/*
 * Builds the context menu of a session and carries out the actions that archive, clean up or
 * finish with sessions. Menu entries are plain data with a closure each; the closures hold copies
 * of what they need and a weak pointer to the model, since they run later, when the menu is used.
 * The actions change the model's fields first and then report the new size or collapse the panel.
 */
#include "model/nimbar_model.h"

#include "agents/list/agent_list_decisions.h"
#include "core/language.h"
#include "model/model_services.h"

#include <QPointer>

namespace nimbar {

namespace {

// Runs `act` with the model while it still exists.
std::function<void()> withModel(NimbarModel* model, std::function<void(NimbarModel&)> act) {
  // QPointer turns null when the model is destroyed, so an entry chosen after that does nothing.
  QPointer<NimbarModel> weak(model);
  return [weak, act = std::move(act)] {
    if (weak) act(*weak);
  };
}

AgentMenuEntry item(std::string title, std::function<void()> run) {
  AgentMenuEntry entry;
  entry.title = std::move(title);
  entry.run = std::move(run);
  return entry;
}

AgentMenuEntry separator() {
  AgentMenuEntry entry;
  entry.separator = true;
  return entry;
}

}  // namespace

// Entries that don't apply are left out, not disabled. Sessions with a host get no terminal jump,
// matching the jump shortcut, and no new session in their folder, as that would be a folder of
// another machine's session.
std::vector<AgentMenuEntry> NimbarModel::agentSessionMenu(const AgentSession& session) {
  const std::string id = session.id;
  std::vector<AgentMenuEntry> menu;
  const bool expanded = *agentDetail == id;
  menu.push_back(item(expanded ? L("收起对话", "Collapse conversation") : L("展开对话", "Expand conversation"),
                  withModel(this, [id](NimbarModel& m) { m.toggleAgentDetail(id, true); })));
  if (!session.host)
    menu.push_back(item(L("跳到终端", "Go to terminal"), withModel(this, [id](NimbarModel& m) { m.jumpToAgent(id); })));
  if (!session.inApp())
    menu.push_back(item(L("在任务看板中显示", "Reveal in task board"),
                    withModel(this, [session](NimbarModel& m) { revealAgentTask(m, session); })));
  // The mode entry needs a known current mode, so it is missing until the session has one.
  if (session.source == "claude" && session.permissionMode) menu.push_back(agentModeMenuItem(*this, session));
  if (!session.host && !session.inApp() && agentListLinks.showLauncher)
    menu.push_back(item(L("在这个目录新建会话", "New session in this folder"),
                    withModel(this, [cwd = session.cwd](NimbarModel& m) { m.agentListLinks.showLauncher(cwd); })));
  menu.push_back(item(L("复制工作目录", "Copy working directory"), withModel(this, [cwd = session.cwd](NimbarModel& m) {
                    // Tested when the entry runs, so a link filled after the menu was built still
                    // works.
                    if (m.agentListLinks.copyText) m.agentListLinks.copyText(cwd);
                  })));
  menu.push_back(separator());
  menu.push_back(item(L("归档", "Archive"), withModel(this, [id](NimbarModel& m) { m.archiveAgent(id); })));
  menu.push_back(separator());
  menu.push_back(agentDirectoryHideMenu(*this, session));
  // An empty prefix would make a rule that fits any prompt, hence no entry for it.
  const std::string prefix = agentHidePromptPrefix(session);
  if (!prefix.empty())
    menu.push_back(item(L("屏蔽以「" + prefix + "」开头的提示词", "Hide prompts starting with “" + prefix + "”"),
                    withModel(this, [prefix](NimbarModel& m) { addAgentHiddenRule(m, prefix, true); })));
  return menu;
}

void NimbarModel::archiveAgent(const std::string& id) {
  // Edited as a copy and assigned back, so the change passes through the field's assignment. The
  // stored value is the time of archiving in milliseconds; archiving again replaces it.
  auto archived = *agentArchived;
  archived[id] = scheduler().nowMs();
  agentArchived = archived;
  if (*agentDetail == id) {
    agentDetail = std::nullopt;
    agentListFrozen = std::nullopt;
  }
  if (sizeChanged) sizeChanged();
}

void NimbarModel::resolveAgentCleanup(const QUuid& id, bool confirmed) {
  // An answer must carry the id of the prompt now showing; one meant for an earlier prompt is
  // ignored.
  if (!agentCleanupPrompt->has_value() || (*agentCleanupPrompt)->id != id) return;
  // Copied before the prompt is cleared, which destroys the original list.
  const auto candidates = (*agentCleanupPrompt)->candidates;
  agentCleanupPrompt = std::nullopt;
  // The cleanup takes seconds, the scheduler gives milliseconds.
  if (confirmed) cleanupAgentSessions(*this, candidates, scheduler().nowMs() / 1000);
}

void NimbarModel::openAgentDone() {
  auto done = agentDoneSession();
  if (!done) return;
  noteAgentVisited(done->id);
  // Assigns the unread set only if the session is in it, which spares a pointless field change.
  if (agentUnread->count(done->id)) {
    auto unread = *agentUnread;
    unread.erase(done->id);
    agentUnread = unread;
  }
  agentServices.unreadSince.erase(done->id);
  if (agentListLinks.activateAgentTerminal) agentListLinks.activateAgentTerminal(*done);
  collapse();
}

}  // namespace nimbar
