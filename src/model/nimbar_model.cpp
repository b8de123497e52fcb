/*
 * Builds the model, ties its fields to their signals and reactions, restores the saved state and
 * passes messages to the host. The constructor wires the fields before loading, so restored values
 * run the same observers as later edits; saving of the tab tip is the exception and is attached
 * after its load. Outgoing JSON goes through hostText, which serialises it, and then
 * sendTextToHost, which calls the host.
 */
#include "model/nimbar_model.h"

#include "agents/list/agent_status_text.h"
#include "core/defaults_store.h"
#include "core/gui/colors.h"
#include "core/json/json_read.h"
#include "model/journal_links.h"
#include "model/model_preferences.h"

#include <QTimer>

namespace nimbar {

namespace {

constexpr const char* kCoffeeAdvancedKey = "ZarnNimbar.coffee.advanced";

// Takes the list whole or not at all: ["a", 3] gives none, while [] gives an empty list, which the
// caller stores.
std::optional<std::vector<std::string>> storedStringList(const DefaultsStore& store, const std::string& key) {
  auto value = store.value(key);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& item : *value) {
    if (!item.is_string()) return std::nullopt;
    list.push_back(item.get<std::string>());
  }
  return list;
}

// The tip state is stored as a JSON object; text holding one is read too.
std::optional<NimbarTabTipState> storedTabTip(const DefaultsStore& store) {
  auto value = store.value(nimbarTabShortcutTipKey);
  if (!value) return std::nullopt;
  if (value->is_string()) {
    // Text that does not parse is handed on as a JSON null, so fromJson decides about it as about
    // any other value.
    return NimbarTabTipState::fromJson(parseJson(value->get<std::string>()).value_or(nlohmann::json()));
  }
  return NimbarTabTipState::fromJson(*value);
}

}  // namespace

NimbarModel::NimbarModel(NimbarHostCallback hostCallback, NimbarModelHooks modelHooks, NimbarScheduler* scheduler,
                         QObject* parent)
    : QObject(parent),
      hooks(std::move(modelHooks)),
      callback(hostCallback),
      scheduler_(scheduler ? scheduler : &NimbarScheduler::system()),
      preferencesOwner_(std::make_unique<ModelPreferencesOwner>(*this)) {
  startAgentEscalations();
  startAgentBurstRelease();
  // preferencesOwner_ must exist by now: the pref observer wired here and the loading after it
  // both dereference it.
  wireFields();
  loadSavedState();
  // Reads the colour text from pref, so it has to follow the loading of the preferences.
  setAgentStatusPalette(agentStatusColorOverrides(pref->agentStatusColors));
  auto visible = visibleTabs();
  // A current tab that is not visible gives way to the first visible one. front() needs
  // visibleTabs to return at least one tab.
  if (std::find(visible.begin(), visible.end(), *tab) == visible.end()) tab = visible.front();
}

// Defined here because the header merely forward-declares NimbarPreferencesOwner, and its
// unique_ptr needs the complete type to delete it.
NimbarModel::~NimbarModel() = default;

void NimbarModel::wireFields() {
// The signal carries the field's identifier as text, so renaming a field also changes the name
// listeners must compare with. A field not listed, such as agentRowHovered, changes without
// fieldChanged.
#define NIMBAR_PUBLISH(name) name.announceWith([this] { emit fieldChanged(#name); })
  NIMBAR_PUBLISH(snapshot);
  NIMBAR_PUBLISH(fenwaInstalled);
  NIMBAR_PUBLISH(fenwaConnected);
  NIMBAR_PUBLISH(pref);
  NIMBAR_PUBLISH(coffeeAdvanced);
  NIMBAR_PUBLISH(tab);
  NIMBAR_PUBLISH(open);
  NIMBAR_PUBLISH(pinned);
  NIMBAR_PUBLISH(hovering);
  NIMBAR_PUBLISH(help);
  NIMBAR_PUBLISH(tabDrag);
  NIMBAR_PUBLISH(compactHoverTab);
  NIMBAR_PUBLISH(contentHeight);
  NIMBAR_PUBLISH(tabTip);
  NIMBAR_PUBLISH(showsTabShortcuts);
  NIMBAR_PUBLISH(message);
  NIMBAR_PUBLISH(pending);
  NIMBAR_PUBLISH(selected);
  NIMBAR_PUBLISH(entry);
  NIMBAR_PUBLISH(step);
  NIMBAR_PUBLISH(capture);
  NIMBAR_PUBLISH(emptyText);
  NIMBAR_PUBLISH(captureTask);
  NIMBAR_PUBLISH(swap);
  NIMBAR_PUBLISH(duration);
  NIMBAR_PUBLISH(customDuration);
  NIMBAR_PUBLISH(customMinutes);
  NIMBAR_PUBLISH(taskQuery);
  NIMBAR_PUBLISH(clock);
  NIMBAR_PUBLISH(progress);
  NIMBAR_PUBLISH(remainingMs);
  NIMBAR_PUBLISH(phase);
  NIMBAR_PUBLISH(meetingSoon);
  NIMBAR_PUBLISH(quote);
  NIMBAR_PUBLISH(quoteCount);
  NIMBAR_PUBLISH(journal);
  NIMBAR_PUBLISH(journalImages);
  NIMBAR_PUBLISH(filter);
  NIMBAR_PUBLISH(referenceIndex);
  NIMBAR_PUBLISH(zoom);
  NIMBAR_PUBLISH(pan);
  NIMBAR_PUBLISH(eventPeek);
  NIMBAR_PUBLISH(catChatOpen);
  NIMBAR_PUBLISH(catDraft);
  NIMBAR_PUBLISH(catPersonaPickerOpen);
  NIMBAR_PUBLISH(agentRequests);
  NIMBAR_PUBLISH(agentDetail);
  NIMBAR_PUBLISH(agentCleanupPrompt);
  NIMBAR_PUBLISH(agentLastVisited);
  NIMBAR_PUBLISH(agentArchived);
  NIMBAR_PUBLISH(agentBypassed);
  NIMBAR_PUBLISH(volumeControlOpen);
  NIMBAR_PUBLISH(quotaDetail);
  NIMBAR_PUBLISH(metersShown);
  NIMBAR_PUBLISH(agentUsage);
  NIMBAR_PUBLISH(agentRemoteStatus);
  NIMBAR_PUBLISH(agentHooksInstalled);
  NIMBAR_PUBLISH(agentHookError);
  NIMBAR_PUBLISH(agentCodexTrustPending);
  NIMBAR_PUBLISH(agentCodexAuthorizing);
  NIMBAR_PUBLISH(agentCodexTrustFailed);
  NIMBAR_PUBLISH(agentAttentionOnly);
  NIMBAR_PUBLISH(agentDoneReveal);
  NIMBAR_PUBLISH(agentUnread);
  NIMBAR_PUBLISH(popUpsPausedUntil);
  NIMBAR_PUBLISH(onboardingPractice);
#undef NIMBAR_PUBLISH

  pref.observeWith([this](const NimbarPreferences& old) { runPreferencesChangeHandler(*preferencesOwner_, old); });
  tab.observeWith([this](int previous) { onTabChanged(previous); });
  open.observeWith([this](bool) { onOpenChanged(); });
  fenwaInstalled.observeWith([this](bool previous) { onFenwaInstalledChanged(previous); });
  message.observeWith([this](const std::string& previous) {
    // Setting the same text again keeps the action. Code that gives a new message an action must
    // set the message first, or this clears the action.
    if (*message != previous) messageAction = nullptr;
  });
  journal.observeWith([this](const std::string& previous) { onJournalChanged(previous); });
  agentCleanupPrompt.observeWith([this](const auto& previous) { onCleanupPromptChanged(previous); });
  agentRowHovered.observeWith([this](const auto&) { onRowHoveredChanged(); });
  agentPopupUntouched.observeWith([this](bool previous) { onPopupUntouchedChanged(previous); });
  // The manual order feeds the sorted ids as well as the display order, so both caches go.
  agentManualOrderIds.observeWith([this](const auto&) {
    agentSortedCache.reset();
    agentOrderCache.reset();
  });
  agentArchived.observeWith([this](const auto&) { invalidateAgentLists(); });
  // Freezing affects the display order alone; the sorted ids do not depend on it and stay cached.
  agentListFrozen.observeWith([this](const auto&) { agentOrderCache.reset(); });
  agentRequests.observeWith([this](const auto&) { agentRequestsChanged(); });
}

void NimbarModel::loadSavedState() {
  auto& store = DefaultsStore::shared();
  // A missing or malformed entry leaves the field at its default.
  if (auto order = storedStringList(store, nimbarAgentManualOrderKey)) agentManualOrderIds = *order;
  if (auto visited = store.string(nimbarAgentLastVisitedKey)) agentLastVisited = *visited;
  coffeeAdvanced = store.boolean(kCoffeeAdvancedKey).value_or(false);
  loadPreferences(*preferencesOwner_);
  // Copied after the preferences are loaded; earlier it would take the default length.
  duration = pref->duration;
  if (auto tip = storedTabTip(store)) tabTipState = *tip;
  // Saving starts after the stored state is in.
  tabTipState.observeWith([this](const NimbarTabTipState&) { saveTabTipState(); });
}

void NimbarModel::onJournalChanged(const std::string& previous) {
  // The observer runs after the new text is stored, so `previous` and *journal are the two sides
  // of the edit by which the links are moved.
  journalLinks = shiftedJournalLinks(journalLinks, previous, *journal);
  referenceIndex = 0;
}

NimbarPreferencesOwner& NimbarModel::preferencesOwner() { return *preferencesOwner_; }

void NimbarModel::applyTone() {
  // Without a theme the fallback tone is used whatever the light preference says.
  const auto& theme = snapshot->theme;
  setNimbarColors(NimbarColors(theme ? (pref->light ? theme->light : theme->dark) : NimbarTone::fallback()));
}

std::optional<std::string> NimbarModel::hostText(const nlohmann::json& envelope) {
  try {
    // dump throws on a string that is not valid UTF-8, such as one holding a lone 0xFF byte; the
    // catch turns that into no text.
    return envelope.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void NimbarModel::sendTextToHost(const std::string& text) const {
  // The pointer is good for this call alone, so a host that needs the text later must copy it. A
  // NUL inside a JSON string is written by dump as an escape, so it does not cut the text short.
  if (callback) callback(text.c_str());
}

bool NimbarModel::sendToHost(const nlohmann::json& envelope) const {
  const auto text = hostText(envelope);
  if (text) sendTextToHost(*text);
  // True means the message could be serialised, not that it was delivered: it is also returned
  // when no callback is set.
  return text.has_value();
}

void NimbarModel::callSizeChanged() const {
  if (sizeChanged) sizeChanged();
}

}  // namespace nimbar
