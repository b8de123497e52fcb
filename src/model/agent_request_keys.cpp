/*
 * Turns key presses on the agents tab into answers to a pending request or into actions of the tab
 * itself. Plans are answered on the model directly, while allowing a permission or picking an
 * option only emits a signal with the request's id. Both entry points return true only for a key
 * they used, so the caller can try an unused one elsewhere.
 */
#include "model/agent_request_keys.h"

#include "core/language.h"
#include "model/nimbar_model.h"

#include <QString>

namespace nimbar {

namespace {

constexpr uint32_t kModifiers = nimbarKeyShift | nimbarKeyControl | nimbarKeyOption | nimbarKeyCommand;
constexpr int kReturnCode = 36;
constexpr int kEscapeCode = 53;
constexpr int kKeypadEnterCode = 76;

// The key's character without modifiers, lower-cased. It comes from the
// layout's key, not the event text, which holds a control character while
// Ctrl is down.
std::string keyCharacter(int qtKey) {
  // Below 0x20 lie control characters, and from 0x01000000 on Qt numbers keys without a character,
  // such as Escape; both give an empty string. Qt::Key_A, 0x41, gives "a".
  if (qtKey < 0x20 || qtKey >= 0x01000000) return {};
  const char32_t unit = char32_t(qtKey);
  return QString::fromUcs4(&unit, 1).toLower().toStdString();
}

// Command-Y and Command-N; false for any other character.
bool commandAnswer(const std::string& character, const AgentPendingRequest& request, NimbarModel& model) {
  const auto kind = request.kind();
  if (character == "y") {
    // The index -1 means advance, as for Command-Return; picked options are 0 to 8.
    if (kind == AgentRequestKind::question) emit model.agentQuestionKey(request.id, -1);
    if (kind == AgentRequestKind::plan) model.approvePlan(request, false);
    if (kind == AgentRequestKind::permission) emit model.agentPermissionKey(request.id, true);
    return true;
  }
  if (character == "n") {
    if (kind == AgentRequestKind::question) model.denyAgent(request, L("用户没有回答这个问题。", "The user skipped this question."));
    if (kind == AgentRequestKind::plan) model.denyAgent(request);
    if (kind == AgentRequestKind::permission) emit model.agentPermissionKey(request.id, false);
    return true;
  }
  return false;
}

}  // namespace

bool agentRequestKey(const NimbarKeyPress& key, const AgentPendingRequest& request, NimbarModel& model, bool editing) {
  const uint32_t modifiers = key.flags & kModifiers;
  const std::string character = keyCharacter(key.qtKey);
  // Runs before the kind test because it serves all kinds. The match is exact: Command-Y with
  // Shift held is not taken.
  if (modifiers == nimbarKeyCommand && commandAnswer(character, request, model)) return true;
  if (request.kind() != AgentRequestKind::question) return false;
  if (modifiers == nimbarKeyCommand) {
    if (key.code != kReturnCode) return false;
    emit model.agentQuestionKey(request.id, -1);
    return true;
  }
  if (modifiers != 0 || editing) return false;
  // The size is in UTF-8 bytes, so a character outside ASCII fails here.
  if (character.size() != 1 || character[0] < '1' || character[0] > '9') return false;
  // Options count from 0: the key "3" sends 2.
  emit model.agentQuestionKey(request.id, character[0] - '1');
  return true;
}

bool agentTabKey(const NimbarKeyPress& key, NimbarModel& model, bool editing) {
  if (const auto& prompt = *model.agentCleanupPrompt) {
    // An empty code differs from every number, so a press without one is not used.
    if (key.code != kReturnCode && key.code != kEscapeCode && key.code != kKeypadEnterCode) return false;
    model.resolveAgentCleanup(prompt->id, false);
    return true;
  }
  if (key.code != kReturnCode || editing || !model.agentVisibleRequests().empty()) return false;
  if (!model.agentShowsAttentionOnly() || !model.agentDoneSession()) return false;
  model.openAgentDone();
  return true;
}

}  // namespace nimbar
