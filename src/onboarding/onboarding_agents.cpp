/*
 * Collects the agent tools shown in the connect step by asking AgentHooks about one family of
 * integrations after another, and picks the session that counts as the user's first. The helpers
 * append to one shared list, so the order of the calls is the order on screen. Where a helper
 * checks listed(), the entry added earlier wins and the later one is dropped. Preview mode gets
 * fixed samples instead, without AgentHooks.
 */
#include "onboarding/onboarding_agents.h"

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/plugin_installer.h"
#include "agents/hooks/toml_hooks.h"
#include "core/language.h"

#include <algorithm>
#include <map>

namespace nimbar {

namespace {

using Agents = std::vector<NimbarOnboardingAgent>;

bool listed(const Agents& agents, const std::string& id) {
  return std::any_of(agents.begin(), agents.end(), [&](const auto& a) { return a.id == id; });
}

void addCoreFiles(const AgentHooks& hooks, Agents& out) {
  for (const AgentHookFile& file : hooks.files()) {
    const bool connected = file.connected();
    // Claude's file comes back from files() even without a ~/.claude folder, so an unconnected one
    // needs that folder to get a row. Other sources pass unchecked.
    if (file.source == "claude" && !connected && !AgentHooks::dirExists(hooks.home() / ".claude")) continue;
    out.push_back({file.source, nimbarOnboardingAgentName(file.source), connected});
  }
}

void addCatalogFiles(const AgentHooks& hooks, Agents& out) {
  const auto files = hooks.catalogFiles();
  for (const AgentHookFile& file : files) {
    // A source may own several catalog files; the first one adds the row, and the rest stop here,
    // as do tools added by an earlier helper.
    if (listed(out, file.source)) continue;
    // Looks at all files of the source, not just this one: if the first is off and the second
    // connected, the single row still says connected.
    const bool connected = std::any_of(files.begin(), files.end(),
                                       [&](const AgentHookFile& f) { return f.source == file.source && f.connected(); });
    out.push_back({file.source, agentSourceName(file.source), connected});
  }
}

// Plug-in tools whose availability the installer keeps to itself show once
// their integration is connected.
void addConnectedOnly(const std::vector<std::string>& connected, const std::string& id, const std::string& name,
                      Agents& out) {
  if (std::find(connected.begin(), connected.end(), id) != connected.end()) out.push_back({id, name, true});
}

void addScriptPlugins(const AgentHooks& hooks, Agents& out) {
  const auto present = hooks.catalogPluginSources();
  const auto connected = hooks.catalogConnectedSources();
  for (const char* id : {"mimo", "omp", "gajae", "amp"}) {
    const bool available = std::any_of(present.begin(), present.end(), [&](const auto& p) { return p.source == id; });
    // Being connected is not enough here: an id missing from the present sources gets no row.
    if (!available || listed(out, id)) continue;
    const bool on = std::find(connected.begin(), connected.end(), id) != connected.end();
    out.push_back({id, agentSourceName(id), on});
  }
}

void addPlugin(const std::unique_ptr<AgentPluginInstaller>& plugin, const std::string& id, Agents& out) {
  // The plug-in pointer may be null, and connected() is asked only once available() holds.
  if (plugin && plugin->available()) out.push_back({id, agentSourceName(id), plugin->connected()});
}

}  // namespace

std::string nimbarOnboardingAgentName(const std::string& id) {
  static const std::map<std::string, std::string> names = {
      {"claude", "Claude Code"}, {"codex", "Codex"},         {"gemini", "Gemini CLI"},
      {"cursor", "Cursor"},      {"codebuddy", "CodeBuddy"}, {"workbuddy", "WorkBuddy"},
      {"opencode", "OpenCode"},  {"kimi", "Kimi Code"},      {"pi", "pi"},
  };
  const auto it = names.find(id);
  // An id outside the table falls back to the general source name, so the table needs only the
  // names that must be fixed here.
  return it != names.end() ? it->second : agentSourceName(id);
}

std::vector<NimbarOnboardingAgent> nimbarOnboardingAgents(const AgentHooks& hooks) {
  Agents out;
  addCoreFiles(hooks, out);
  const auto connected = hooks.connectedSources();
  addConnectedOnly(connected, "opencode", "OpenCode", out);
  const auto kimi = hooks.kimiFiles();
  // Kimi's files share one row, connected as soon as one of them is; without files there is no
  // row.
  if (!kimi.empty())
    out.push_back({"kimi", "Kimi Code", std::any_of(kimi.begin(), kimi.end(), [](const auto& k) { return k.connected(); })});
  addConnectedOnly(connected, "pi", "pi", out);
  // Runs after the core tools, OpenCode, Kimi and pi, so that listed() can drop their ids from the
  // catalog.
  addCatalogFiles(hooks, out);
  // kiro() is dereferenced without a null check, so kiroInstalled() has to be asked first.
  if (hooks.kiroInstalled()) out.push_back({"kiro", agentSourceName("kiro"), hooks.kiro()->connected()});
  if (hooks.vibeInstalled()) out.push_back({"vibe", agentSourceName("vibe"), hooks.vibe().connected()});
  if (hooks.codewhaleInstalled())
    out.push_back({"codewhale", agentSourceName("codewhale"), hooks.codewhale().connected()});
  addScriptPlugins(hooks, out);
  addPlugin(hooks.hermes(), "hermes", out);
  addPlugin(hooks.dsh(), "dsh", out);
  return out;
}

std::vector<NimbarOnboardingAgent> nimbarOnboardingPreviewAgents() {
  return {{"claude", "Claude Code", false}, {"codex", "Codex", false}, {"gemini", "Gemini CLI", false},
          {"cursor", "Cursor", false}};
}

std::optional<AgentSession> nimbarOnboardingFirstSession(const std::vector<AgentSession>& sessions,
                                                         AgentDate since) {
  const AgentSession* best = nullptr;
  for (const AgentSession& s : sessions) {
    // An old session counts again once it was active late enough. With `since` 100, one started at
    // 90 and active at 105 qualifies.
    const bool candidate = s.started >= since || (s.active && *s.active >= since);
    if (candidate && (!best || s.updated > best->updated)) best = &s;
  }
  // `best` points into the caller's vector; the result is a copy, so it outlives that vector.
  if (!best) return std::nullopt;
  return *best;
}

AgentSession nimbarOnboardingPreviewSession(AgentDate now) {
  AgentSession s;
  s.id = "preview-first";
  s.source = "claude";
  s.cwd = "/Users/Shared/my-app";
  s.status = AgentStatus::working;
  s.prompt = L("帮我看看这个项目的结构", "Walk me through this project");
  s.terminal = "iTerm";
  s.started = s.updated = now;
  return s;
}

}  // namespace nimbar
