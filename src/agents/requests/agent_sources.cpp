/*
 * Groups agent source ids by how their permission requests are handled. The sets are
 * function-local statics, so the returned references stay valid until the program's static objects
 * are destroyed.
 */
#include "agents/requests/agent_sources.h"

namespace nimbar {

const std::set<std::string>& agentApprovalSources() {
  static const std::set<std::string> set{"claude", "codex", "codebuddy", "qwen",  "qoder",
                                         "zcode",  "kiro",  "copilot",   "devin"};
  return set;
}

const std::set<std::string>& agentGatePluginSources() {
  static const std::set<std::string> set{"pi", "omp", "gajae", "hermes"};
  return set;
}

const std::set<std::string>& agentGateHookSources() {
  // An id added here joins the union below and also needs its place in the gate answer shapes, or
  // it gets the plug-in form.
  static const std::set<std::string> set{"droid",    "grok",      "kimi", "vibe",       "codewhale",
                                         "qwenwork", "workbuddy", "trae", "antigravity"};
  return set;
}

const std::set<std::string>& agentGateSources() {
  static const std::set<std::string> set = [] {
    // Works on a copy, so the plug-in set keeps its 4 ids while the union holds 4 + 9 = 13.
    std::set<std::string> all = agentGatePluginSources();
    all.insert(agentGateHookSources().begin(), agentGateHookSources().end());
    return all;
  }();
  return set;
}

const std::set<std::string>& agentPluginApprovalSources() {
  static const std::set<std::string> set{"opencode", "dsh"};
  return set;
}

const std::set<std::string>& agentTerminalApprovalSources() {
  static const std::set<std::string> set{"gemini", "cursor"};
  return set;
}

}  // namespace nimbar
