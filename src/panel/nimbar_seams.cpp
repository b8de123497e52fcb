/*
 * Walks the std::function slots that join the panel's parts and tells for each, by a dotted name,
 * whether it is filled. The macro lists are each expanded twice: once to count the names against
 * the size of their struct at compile time, once to read the fields of a live controller.
 * nimbarSeams builds the typed entries, and nimbarSeamsAnswer reduces them to names and flags in
 * JSON for a caller that asks for them.
 */
#include "panel/nimbar_seams.h"

#include "companion/sessions/session_seams.h"
#include "core/json/json_read.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/nimbar_controller.h"

#include <nlohmann/json.hpp>

#include <map>

namespace nimbar {

namespace {

// A list and its struct change together: a new member without its name here fails the size check,
// and a name that is no member fails where nimbarSeams expands the list. The order here is also
// the order of the entries.
#define NIMBAR_MODEL_HOOKS(X)                                                                                  \
  X(alertSound) X(menuBar) X(screenWatched) X(languageOverride)

#define NIMBAR_CONTROLLER_HOOKS(X)                                                                             \
  X(insertJournalImage) X(journalKey) X(gitKey)

#define NIMBAR_SERVICE_SEAMS(X)                                                                                \
  X(titleQueue) X(toMain) X(frontQueue) X(globalQueue) X(patchNewDshProfiles) X(codexTrusted) X(runAgentHub)   \
  X(anyBrowserManifest) X(ensureListening) X(sendPush) X(playJingle) X(importSoundPack)                        \
  X(claudeDesktopLiveSessions) X(agentCycleMode) X(saveAgentsNow) X(onboardingEvent) X(openInFront) X(home)

#define NIMBAR_INTAKE_HOOKS(X)                                                                                 \
  X(noteTerminalApprovalEvent) X(alertsOnNimbar) X(forgetAgent) X(agentFrontProbe) X(agentAppName)

#define NIMBAR_LIST_LINKS(X)                                                                                   \
  X(activateAgentTerminal) X(revealDesktopAccessCard) X(showLauncher) X(copyText) X(launcherOpen)              \
  X(transcriptViewportHeight) X(draftText)

#define NIMBAR_VIEW_SLOTS(X)                                                                                   \
  X(root) X(companionNotice) X(meters) X(quotaDetail) X(launchButtons) X(keepAwakeButton) X(coffeeCup)         \
  X(eventPeek) X(taskFinder) X(captureField)

#define NIMBAR_PANEL_MEASURES(X)                                                                               \
  X(gitPanelHeight) X(menuBarPanelHeight) X(pluginCards)

#define NIMBAR_SESSION_SEAMS(X)                                                                                \
  X(agentInputRoute) X(agentSendText) X(agentSendFailureText) X(agentSendInterrupt) X(agentSendToDesktop)      \
  X(agentDesktopSendNote) X(claudeDesktopRecord) X(agentUnarchiveClaudeSession) X(agentCodexHistoryRoot)       \
  X(codexThreadName) X(agentTranscriptItems) X(agentTranscriptStamp) X(agentThinkingLine) X(codexRolloutFile)  \
  X(codexDesktopThread)

// Turns a list into a sum: for the model hooks, 0 NIMBAR_MODEL_HOOKS(NIMBAR_COUNT) reads 0 +1 +1
// +1 +1, so the struct must be four kWork in size.
#define NIMBAR_COUNT(field) +1
// One signature stands for all: the checks rest on std::function having the same size whatever it
// is called with.
constexpr size_t kWork = sizeof(std::function<void()>);

// Every member of these structs is one std::function: a member that is not
// listed above changes the size and stops the build here.
static_assert(sizeof(NimbarModelHooks) == kWork * (0 NIMBAR_MODEL_HOOKS(NIMBAR_COUNT)),
              "a model hook is missing from NIMBAR_MODEL_HOOKS");
static_assert(sizeof(NimbarControllerHooks) == kWork * (0 NIMBAR_CONTROLLER_HOOKS(NIMBAR_COUNT)),
              "a controller hook is missing from NIMBAR_CONTROLLER_HOOKS");
static_assert(sizeof(AgentServiceSeams) == kWork * (0 NIMBAR_SERVICE_SEAMS(NIMBAR_COUNT)),
              "a service seam is missing from NIMBAR_SERVICE_SEAMS");
// The intake hooks hold the service seams as a member, so that struct's size is added whole; its
// own members are counted by the check above.
static_assert(sizeof(AgentIntakeHooks) ==
                  kWork * (0 NIMBAR_INTAKE_HOOKS(NIMBAR_COUNT)) + sizeof(AgentServiceSeams),
              "an intake hook is missing from NIMBAR_INTAKE_HOOKS");
static_assert(sizeof(AgentListLinks) == kWork * (0 NIMBAR_LIST_LINKS(NIMBAR_COUNT)),
              "a list link is missing from NIMBAR_LIST_LINKS");
static_assert(sizeof(NimbarPanelMeasures) == kWork * (0 NIMBAR_PANEL_MEASURES(NIMBAR_COUNT)),
              "a panel measure is missing from NIMBAR_PANEL_MEASURES");
static_assert(sizeof(AgentSessionSeams) == kWork * (0 NIMBAR_SESSION_SEAMS(NIMBAR_COUNT)),
              "a session seam is missing from NIMBAR_SESSION_SEAMS");
// The tab makers sit in a map, whose own size does not depend on how many tabs it holds.
static_assert(sizeof(NimbarViewSlots) ==
                  kWork * (0 NIMBAR_VIEW_SLOTS(NIMBAR_COUNT)) + sizeof(std::map<int, NimbarViewMaker>),
              "a view slot is missing from NIMBAR_VIEW_SLOTS");

// F is the exact std::function type of the slot. Its type index travels with the address, so code
// that writes through the address can first check that it holds the same type. The filled flag is
// read now and does not follow a later assignment.
template <class F>
NimbarSeam seam(std::string name, F& slot, bool writable = true) {
  return {std::move(name), static_cast<bool>(slot), std::type_index(typeid(F)), writable ? &slot : nullptr};
}

}  // namespace

// The writable entries point into the live model, controller and session seams, not into copies,
// so they must not be used after their owner is gone.
std::vector<NimbarSeam> nimbarSeams(NimbarController& controller) {
  auto& model = controller.nimbarModel();
  std::vector<NimbarSeam> out;
// The field name is made a string and joined to the prefix, so alertSound becomes
// "model.hooks.alertSound".
#define MODEL_SEAM(field) out.push_back(seam("model.hooks." #field, model.hooks.field));
  NIMBAR_MODEL_HOOKS(MODEL_SEAM)
#define CONTROLLER_SEAM(field) out.push_back(seam("controller.hooks." #field, controller.hooks().field));
  NIMBAR_CONTROLLER_HOOKS(CONTROLLER_SEAM)
#define INTAKE_SEAM(field) out.push_back(seam("intake." #field, model.agentIntake.field));
  NIMBAR_INTAKE_HOOKS(INTAKE_SEAM)
#define SERVICE_SEAM(field) out.push_back(seam("intake.services." #field, model.agentIntake.services.field));
  NIMBAR_SERVICE_SEAMS(SERVICE_SEAM)
#define LIST_SEAM(field) out.push_back(seam("list." #field, model.agentListLinks.field));
  NIMBAR_LIST_LINKS(LIST_SEAM)
#define MEASURE_SEAM(field) out.push_back(seam("measures." #field, controller.measures().field));
  NIMBAR_PANEL_MEASURES(MEASURE_SEAM)
#define SESSION_SEAM(field) out.push_back(seam("sessions." #field, agentSessionSeams().field));
  NIMBAR_SESSION_SEAMS(SESSION_SEAM)
  // The views are made once, when the panel is built: they can be read,
  // not swapped.
  auto views = controller.views();
// The false leaves the entry's address null. It has to: views is a local copy, and a pointer into
// it would dangle once this function returns.
#define VIEW_SEAM(field) out.push_back(seam("views." #field, views.field, false));
  NIMBAR_VIEW_SLOTS(VIEW_SEAM)
  for (int tab : nimbarTabOrder) {
    // Indexing adds an empty maker for a tab that has none, so the tab is still listed, as not
    // filled. Only the local copy gains the entry.
    auto& maker = views.tabs[tab];
    out.push_back(seam("views.tabs." + std::to_string(tab), maker, false));
  }
  return out;
}

std::optional<std::string> nimbarSeamsAnswer(NimbarController& controller, std::string_view request) {
  const auto parsed = parseJson(request).value_or(nlohmann::json());
  // No value means the request was not for the seams, as with {} or {"seams": false}; the caller
  // can then try another answer.
  if (!parsed.is_object() || parsed.value("seams", false) != true) return std::nullopt;
  auto seams = nlohmann::json::array();
  // Only the name and the flag go out; the type and the address mean nothing outside the process.
  for (const auto& seam : nimbarSeams(controller)) seams.push_back({{"name", seam.name}, {"filled", seam.filled}});
  return nlohmann::json{{"seams", std::move(seams)}}.dump();
}

}  // namespace nimbar
