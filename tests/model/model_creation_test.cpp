/*
 * Checks what a model takes from the shared defaults store when it is made and what later
 * assignments set off: saving, field announcements, messages to the host and calls on the
 * controller. Stored values have to be in place before host.make(), since the model reads them at
 * that point. The journal cases follow links through text edits, first with the shifting function
 * alone and then through the model's own journal field.
 */
#include "model_host.h"

#include "agents/list/agent_status_text.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/journal_links.h"
#include "core/preferences_entry.h"
#include "core/preferences_storage.h"
#include "model/usage_services.h"

#include <gtest/gtest.h>

using namespace nimbar;
using nimbar::test::ModelHost;
using json = nlohmann::json;

TEST(ModelCreation, ReadsTheSavedStateAndIgnoresValuesOfTheWrongType) {
  // A value of the wrong type falls back as a whole: one number among the order's ids empties the
  // list, and a tip lacking some of its keys gives the default state. The tip is accepted both as
  // an object and as JSON text.
  struct Case {
    const char* name;
    json order, visited, advanced, tip;
    std::vector<std::string> wantOrder;
    std::optional<std::string> wantVisited;
    bool wantAdvanced;
    NimbarTabTipState wantTip;
  };
  const Case cases[] = {
      {"all stored", json{"b", "a"}, "s9", true, json{{"clicks", 1}, {"shown", 2}, {"learned", false}},
       {"b", "a"}, "s9", true, {1, 2, false}},
      {"tip as text", json{"a"}, "s1", false, R"({"clicks":0,"shown":3,"learned":true})", {"a"}, "s1", false,
       {0, 3, true}},
      {"wrong types", json{"a", 3}, 5, "yes", json{{"clicks", 1}}, {}, {}, false, {}},
      {"nothing stored", nullptr, nullptr, nullptr, nullptr, {}, {}, false, {}},
  };
  for (const auto& c : cases) {
    // Each row needs its own host. The last one expects defaults although earlier rows filled the
    // same keys, so the store has to start empty again.
    ModelHost host;
    auto& store = DefaultsStore::shared();
    // A null in the table means the key is never written, which tests a missing key and not a
    // stored null.
    if (!c.order.is_null()) store.set(nimbarAgentManualOrderKey, c.order);
    if (!c.visited.is_null()) store.set(nimbarAgentLastVisitedKey, c.visited);
    if (!c.advanced.is_null()) store.set("ZarnNimbar.coffee.advanced", c.advanced);
    if (!c.tip.is_null()) store.set(nimbarTabShortcutTipKey, c.tip);
    auto& model = host.make();
    EXPECT_EQ(*model.agentManualOrderIds, c.wantOrder) << c.name;
    EXPECT_EQ(*model.agentLastVisited, c.wantVisited) << c.name;
    EXPECT_EQ(*model.coffeeAdvanced, c.wantAdvanced) << c.name;
    EXPECT_EQ(*model.tabTipState, c.wantTip) << c.name;
    EXPECT_TRUE(*model.fenwaInstalled);
    EXPECT_TRUE(*model.fenwaConnected);
  }
}

TEST(ModelCreation, AFreshStoreKeepsTheDefaultsAndWritesNothing) {
  ModelHost host;
  // The palette is shared by the whole process. It is cleared to read the standard colour, then
  // overridden, so the final check can only pass if making the model replaces the override.
  setAgentStatusPalette({});
  const QColor standard = agentStatusColor(AgentStatus::waiting);
  setAgentStatusPalette(agentStatusColorOverrides("waiting=#ff00ff"));
  auto& model = host.make();
  EXPECT_EQ(*model.pref, NimbarPreferences());
  EXPECT_EQ(*model.duration, 25);
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarPreferencesKey));
  EXPECT_TRUE(host.sent().empty());
  EXPECT_EQ(agentStatusColor(AgentStatus::waiting), standard) << "the preference's status colours apply";
}

TEST(ModelCreation, StoredPreferencesAreAppliedAndPublished) {
  ModelHost host;
  auto stored = encodeNimbarPreferences(NimbarPreferences{.duration = 45});
  DefaultsStore::shared().set(nimbarPreferencesKey, stored);
  auto& model = host.make();
  EXPECT_EQ(model.pref->duration, 45);
  // The stored 45 also becomes the current duration, in place of the default 25 seen with a fresh
  // store.
  EXPECT_EQ(*model.duration, 45);
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(host.lastSent()["action"], "preferences-changed");
  EXPECT_EQ(host.lastSent()["preferences"]["duration"], 45);
  // The message carries the preferences with "available" added to them.
  EXPECT_EQ(host.lastSent()["preferences"]["available"], true);
}

TEST(ModelCreation, OlderPreferencesAreMigratedOnceAndAnUnreadableOneStopsTheSearch) {
  {
    ModelHost host;
    auto older = encodeNimbarPreferences(NimbarPreferences{.enabled = false, .width = 600});
    DefaultsStore::shared().set("ZarnNimbar.preferences.v5", older);
    auto& model = host.make();
    // Migration from this older key turns enabled back on but keeps the width. The old entry stays
    // in the store, and the result is written under the current key, so the next start finds it
    // there.
    EXPECT_TRUE(model.pref->enabled);
    EXPECT_EQ(model.pref->width, 600);
    EXPECT_TRUE(DefaultsStore::shared().contains("ZarnNimbar.preferences.v5"));
    auto current = decodeNimbarPreferences(*DefaultsStore::shared().value(nimbarPreferencesKey));
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, *model.pref);
  }
  {
    ModelHost host;
    // The newer key is looked at first. Its volume is a text and cannot be decoded, and the search
    // ends there with the defaults: the readable width of 600 under the older key is not used.
    DefaultsStore::shared().set("ZarnNimbar.preferences.v7", json{{"volume", "loud"}});
    DefaultsStore::shared().set("ZarnNimbar.preferences.v5", encodeNimbarPreferences(NimbarPreferences{.width = 600}));
    EXPECT_EQ(*host.make().pref, NimbarPreferences());
  }
}

TEST(ModelCreation, PreviewModelsSaveNoPreferenceChange) {
  ModelHost host;
  auto& model = host.make({}, false);
  // The flag is looked at on each assignment, not fixed when the model is made: the same model
  // saves as soon as it is cleared.
  model.preview = true;
  model.pref = NimbarPreferences{.volume = 10};
  EXPECT_FALSE(DefaultsStore::shared().contains(nimbarPreferencesKey));
  model.preview = false;
  model.pref = NimbarPreferences{.volume = 20};
  EXPECT_TRUE(DefaultsStore::shared().contains(nimbarPreferencesKey));
}

TEST(ModelCreation, PublishedFieldsAnnounceTheirName) {
  ModelHost host;
  auto& model = host.make();
  std::vector<std::string> announced;
  // The signal passes the field's name as a C string, which is copied into a std::string here.
  // Names arrive during the assignment, so their order is the order of the edits.
  QObject::connect(&model, &NimbarModel::fieldChanged, [&](const char* field) { announced.push_back(field); });
  model.tabTip = 8;
  model.agentRowHoverHolds["x"] = 1;  // plain: silent
  model.agentListFrozen = std::vector<std::string>{};  // not published
  model.catDraft = "x";
  EXPECT_EQ(announced, (std::vector<std::string>{"tabTip", "catDraft"}));
}

TEST(ModelCreation, AChangedMessageDropsItsClickAction) {
  ModelHost host;
  auto& model = host.make();
  model.message = "Saved";
  // The action has to be set after the message it belongs to, because a new text clears it.
  // Assigning an equal text is no change and keeps it.
  model.messageAction = [] {};
  model.message = "Saved";
  EXPECT_TRUE(model.messageAction);
  model.message = "Noted";
  EXPECT_FALSE(model.messageAction);
}

TEST(JournalDraft, LinksMoveWithEachEdit) {
  // Positions count UTF-16 units with an exclusive end. "well, " adds six, so 4 becomes 10 and 14
  // becomes 20; "or" for "and" moves only the link behind it, from 14 to 13. An edit inside a link
  // drops that link. Where "ab" becomes "abab" the insertion could be at either end; it counts as
  // being behind the link, which stays at 0 to 2.
  struct Case {
    std::string before, after;
    std::vector<std::pair<int, int>> links, kept;
  };
  const Case cases[] = {
      {"see [[A]] and [[B]]", "see [[A]] and [[B]]", {{4, 9}, {14, 19}}, {{4, 9}, {14, 19}}},
      {"see [[A]] and [[B]]", "well, see [[A]] and [[B]]", {{4, 9}, {14, 19}}, {{10, 15}, {20, 25}}},
      {"see [[A]] and [[B]]", "see [[A]] or [[B]]", {{4, 9}, {14, 19}}, {{4, 9}, {13, 18}}},
      {"see [[A]] and [[B]]", "see [[X]] and [[B]]", {{4, 9}, {14, 19}}, {{14, 19}}},
      {"see [[A]] and [[B]]", "", {{4, 9}, {14, 19}}, {}},
      // UTF-16 units: "猫" is one unit, "😀" two.
      {"猫 [[A]]", "😀猫 [[A]]", {{2, 7}}, {{4, 9}}},
      {"ab", "abab", {{0, 2}}, {{0, 2}}},
  };
  for (const auto& c : cases) {
    std::vector<JournalLink> links;
    // The target is the same throughout, as only the positions are compared.
    for (auto [s, e] : c.links) links.push_back({s, e, "task:t"});
    std::vector<std::pair<int, int>> kept;
    for (const auto& link : shiftedJournalLinks(links, c.before, c.after)) kept.emplace_back(link.start, link.end);
    EXPECT_EQ(kept, c.kept) << c.before << " -> " << c.after;
  }
}

TEST(JournalDraft, AssigningTheSameTextKeepsLinksAndResetsThePicker) {
  ModelHost host;
  auto& model = host.make();
  model.journal = "see [[A]]";
  // The links are set after the text, because assigning the text moves the links already there
  // against the previous text.
  model.journalLinks = {{4, 9, "task:a"}};
  model.referenceIndex = 3;
  model.journal = "see [[A]]";
  ASSERT_EQ(model.journalLinks.size(), 1u);
  EXPECT_EQ(model.journalLinks[0].start, 4);
  // The picker goes back to the first match even though the text is equal, while the links stay as
  // they were.
  EXPECT_EQ(*model.referenceIndex, 0);
  model.journal = "so, see [[A]]";
  // "so, " puts four units in front, so the link moves from 4 to 8.
  EXPECT_EQ(model.journalLinks[0].start, 8);
}

TEST(ModelPreferences, EditsReachTheModelTheControllerAndTheHost) {
  ModelHost host;
  auto& model = host.make();
  // Set directly on the model, this shows up as agentHooks in the preferences sent to the host,
  // although the edit names only enabled.
  model.agentHooksInstalled = true;
  // The summary command writes today's summary from the book.
  const AgentDate today = host.clock.nowMs() / 1000;
  // The clock gives milliseconds and the book works in seconds. The span is booked now so that the
  // summary command further down has a day to summarize.
  agentBookSpan(model, today, {"s1", 600, "Fix tests", today - 600, std::nullopt, std::nullopt});
  model.reveal(true);
  // Drops whatever was sent so far, so the count below covers the edit alone. The controller's
  // counts are not cleared and keep adding up through the case.
  host.clearSent();

  EXPECT_FALSE(updatePreferences(model.preferencesOwner(), json{{"enabled", false}}));
  // Switching the preference off also closes the open panel.
  EXPECT_FALSE(*model.open);
  EXPECT_EQ(host.controller.count("cancelInteractionWork"), 2);  // the pinned reveal, then the edit
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(host.lastSent()["preferences"]["enabled"], false);
  EXPECT_EQ(host.lastSent()["preferences"]["agentHooks"], true);

  EXPECT_FALSE(updatePreferences(model.preferencesOwner(), json{{"enabled", true}}));
  EXPECT_EQ(host.controller.count("greet"), 1);
  EXPECT_EQ(host.controller.count("preferencesChanged"), 2);

  // The host round trip answers instead of publishing.
  host.clearSent();
  auto answer = nimbarPreferences(&model.preferencesOwner(), R"({"reset":true,"command":"summary-now","previewSound":true})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::parse(*answer)["available"], true);
  // The caller gets the preferences in the answer, so sending them to the host as well would
  // report the same change twice. desktopPatching has to be false again afterwards.
  for (const auto& sent : host.sent()) EXPECT_FALSE(sent.contains("preferences")) << sent.dump();
  EXPECT_FALSE(model.desktopPatching);
  ASSERT_TRUE(agentBookDay(model, today));
  EXPECT_TRUE(agentBookDay(model, today)->summarized);
  EXPECT_EQ(host.controller.count("playPreviewTone 784"), 1);
}
