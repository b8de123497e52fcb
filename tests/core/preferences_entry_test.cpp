/*
 * Exercises the way a preferences record travels from a load, an update or a host request through
 * the owner to the store and the host. A recording owner takes the place of the model: assigning a
 * record runs the change handler, which calls back into the owner, and the owner notes each step
 * by name. The tests compare those notes, the stored record and the sent messages. Clearing the
 * notes between phases matters, because they pile up in one list.
 */
#include "core/defaults_store.h"
#include "core/language.h"
#include "core/preferences_entry.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

using namespace nimbar;
using nlohmann::json;

namespace {

// A model stand-in that records what the preferences code asks of it.
class RecordingOwner : public NimbarPreferencesOwner {
 public:
  explicit RecordingOwner(DefaultsStore& store) : store_(store) {}

  NimbarPreferences record;
  bool isPreview = false;
  bool patching = false;
  bool hasTimer = false;
  // These two members are merged into the published object, which is why they count towards its
  // size below.
  json hookStatus = {{"agentHooks", false}, {"agentManualAwake", false}};
  std::vector<std::string> calls;
  std::vector<json> sent;
  // Set when a noted call arrives while the patching flag is on; it stays set until a test clears
  // it.
  bool patchingSeenDuringCalls = false;

  const NimbarPreferences& pref() const override { return record; }
  // The old record is copied before the new one moves in, because the handler compares the two: it
  // reads the new one through pref() and gets the old one as its argument.
  void assignPref(NimbarPreferences next) override {
    auto old = record;
    record = std::move(next);
    runPreferencesChangeHandler(*this, old);
  }
  bool preview() const override { return isPreview; }
  bool desktopPatching() const override { return patching; }
  void setDesktopPatching(bool on) override { patching = on; }
  DefaultsStore& defaults() override { return store_; }
  // Handed out by reference, so the preferences code can keep its state in the owner between a
  // load and a later take-in.
  std::optional<NimbarPreferences>& unreadBaseline() override { return baseline; }
  std::optional<NimbarPreferences> baseline;
  json agentHookStatus() const override { return hookStatus; }
  // A message that is not valid JSON makes the parse throw, which fails the test.
  void sendToHost(const std::string& message) override { sent.push_back(json::parse(message)); }

  void dropAgentListCaches() override { note("dropAgentListCaches"); }
  void agentIdleCleanupChanged() override { note("agentIdleCleanupChanged"); }
  void applyAgentStatusColors(const std::string& text) override { note("applyAgentStatusColors " + text); }
  void applyTone() override { note("applyTone"); }
  bool snapshotHasTimer() const override { return hasTimer; }
  void setFocusDuration(int64_t minutes) override { note("setFocusDuration " + std::to_string(minutes)); }
  void dropDeferredCompletion() override { note("dropDeferredCompletion"); }
  void keepTabVisible() override { note("keepTabVisible"); }
  void tick() override { note("tick"); }
  void greet() override { note("greet"); }
  void controllerPreferencesChanged() override { note("controllerPreferencesChanged"); }
  void reschedule() override { note("reschedule"); }
  void cancelInteractionWork() override { note("cancelInteractionWork"); }
  void collapse() override { note("collapse"); }
  void playPreviewCue() override { note("playPreviewCue"); }
  // The fraction is cut off, not rounded, so a noted 784 stands for a pitch from 784 up to just
  // below 785.
  void playPreviewTone(double hertz) override { note("playPreviewTone " + std::to_string(int(hertz))); }
  void setAgentHooks(bool on) override { note(on ? "setAgentHooks on" : "setAgentHooks off"); }
  void runSettingsCommand(const std::string& command) override { note("runSettingsCommand " + command); }

 private:
  void note(std::string call) {
    if (patching) patchingSeenDuringCalls = true;
    calls.push_back(std::move(call));
  }
  DefaultsStore& store_;
};

class PreferencesEntry : public ::testing::Test {
 protected:
  // Decoding is strict here: if the saved value does not decode, std::get throws and the test
  // fails, so a malformed save is not mistaken for an absent one.
  std::optional<NimbarPreferences> stored() {
    auto value = store.value(nimbarPreferencesKey);
    if (!value) return std::nullopt;
    return std::get<NimbarPreferences>(decodeNimbarPreferencesStrict(*value));
  }

  // The order of these members matters: the store takes its path from home, and the owner keeps a
  // reference to the store. They are destroyed in reverse, so neither outlives what it uses.
  test::TempHome home;
  DefaultsStore store{home / "defaults.json"};
  RecordingOwner owner{store};
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(PreferencesEntry, ChangeHandlerRunsItsStepsInOrder) {
  owner.assignPref(NimbarPreferences{.enabled = false, .duration = 45, .light = true,
                                     .agentHiddenDirs = "/tmp", .agentStatusColors = "ready=#00ff00",
                                     .agentIdleCleanup = 60});
  EXPECT_EQ(owner.calls, (Calls{"dropAgentListCaches", "agentIdleCleanupChanged",
                                "applyAgentStatusColors ready=#00ff00", "applyTone",
                                "setFocusDuration 45", "dropDeferredCompletion", "keepTabVisible",
                                "tick", "controllerPreferencesChanged", "reschedule"}));
  EXPECT_EQ(stored(), owner.record);
  ASSERT_EQ(owner.sent.size(), 1u);
  EXPECT_EQ(owner.sent[0]["action"], "preferences-changed");
  EXPECT_EQ(owner.sent[0]["preferences"]["duration"], 45);
  EXPECT_EQ(owner.sent[0]["preferences"]["available"], true);
  EXPECT_EQ(owner.sent[0]["preferences"]["agentManualAwake"], false);
  // The 97 fields of the record, plus "available" and the two hook status members, make 100.
  EXPECT_EQ(owner.sent[0]["preferences"].size(), 100u);

  owner.calls.clear();
  // Leaving enabled out gives its default, true, so this is the only field that differs from the
  // previous record. The steps tied to the other fields stay away, and greet joins in.
  owner.assignPref(NimbarPreferences{.duration = 45, .light = true, .agentHiddenDirs = "/tmp",
                                     .agentStatusColors = "ready=#00ff00", .agentIdleCleanup = 60});
  EXPECT_EQ(owner.calls, (Calls{"keepTabVisible", "tick", "greet", "controllerPreferencesChanged", "reschedule"}));
}

TEST_F(PreferencesEntry, LoadingAssignsOnlyAStoredRecord) {
  loadPreferences(owner);
  EXPECT_TRUE(owner.calls.empty());
  EXPECT_TRUE(owner.sent.empty());
  EXPECT_FALSE(std::filesystem::exists(home / "defaults.json"));

  store.set("ZarnNimbar.preferences.v5", {{"enabled", false}, {"duration", 15}});
  loadPreferences(owner);
  // The enabled value of false is gone because migration from the version-5 key switches it on
  // again; only the duration survives as a difference from the defaults.
  EXPECT_EQ(owner.record, NimbarPreferences{.duration = 15});
  EXPECT_EQ(owner.calls, (Calls{"setFocusDuration 15", "keepTabVisible", "tick",
                                "controllerPreferencesChanged", "reschedule"}));
  EXPECT_EQ(stored(), owner.record);
  EXPECT_EQ(owner.sent.size(), 1u);
}

TEST_F(PreferencesEntry, EqualRecordStillSavesAndPublishes) {
  // The handler does not stop early for an equal record: the four steps below, the save and the
  // message happen without any field having changed.
  owner.assignPref(NimbarPreferences());
  EXPECT_EQ(owner.calls, (Calls{"keepTabVisible", "tick", "controllerPreferencesChanged", "reschedule"}));
  EXPECT_EQ(stored(), NimbarPreferences());
  EXPECT_EQ(owner.sent.size(), 1u);
}

TEST_F(PreferencesEntry, PreviewSavesNothingAndRunningTimerKeepsItsDuration) {
  owner.isPreview = true;
  owner.hasTimer = true;
  // The duration differs from the default, yet with a timer present setFocusDuration must not be
  // called, and in preview the new record must not reach the store.
  owner.assignPref(NimbarPreferences{.duration = 15});
  EXPECT_FALSE(stored());
  EXPECT_EQ(std::count(owner.calls.begin(), owner.calls.end(), "setFocusDuration 15"), 0);
}

TEST_F(PreferencesEntry, UpdateRefusalsLeaveEverythingAsItWas) {
  const json refused[] = {
      {{"duration", 30}},
      {{"nonsense", true}},
      {{"showAgents", false}, {"showCoffee", false}, {"showGit", false}},
      {{"volume", "loud"}},
      {{"agentMorningBriefTime", "7:30"}},
  };
  for (const auto& patch : refused) {
    auto refusal = updatePreferences(owner, patch);
    ASSERT_TRUE(refusal) << patch.dump();
    // Text where a number belongs fails in decoding and gives a decoding error. The other patches
    // decode but are turned down for their content, so the refusal holds another alternative.
    EXPECT_EQ(std::holds_alternative<NimbarPreferenceDecodingError>(*refusal), patch.contains("volume"));
  }
  // An empty patch is no refusal, but it assigns nothing either: the checks below find no calls,
  // no message and no file, unlike the assignment of an equal record.
  EXPECT_FALSE(updatePreferences(owner, json::object()));
  EXPECT_EQ(owner.record, NimbarPreferences());
  EXPECT_TRUE(owner.calls.empty());
  EXPECT_TRUE(owner.sent.empty());
  EXPECT_FALSE(std::filesystem::exists(home / "defaults.json"));
}

TEST_F(PreferencesEntry, SwitchingOffCollapsesAndSwitchingOnGreetsOnce) {
  // A false result means there was no refusal, so the update was taken.
  EXPECT_FALSE(updatePreferences(owner, {{"enabled", false}}));
  EXPECT_FALSE(owner.record.enabled);
  EXPECT_EQ(stored(), owner.record);
  EXPECT_EQ(owner.sent.size(), 1u);
  // Without two entries, the iterator arithmetic on the next line would reach before the start of
  // the list.
  ASSERT_GE(owner.calls.size(), 2u);
  // Both calls come after the change handler's own steps, so the new record is already in place
  // when the owner collapses.
  EXPECT_EQ(Calls(owner.calls.end() - 2, owner.calls.end()), (Calls{"cancelInteractionWork", "collapse"}));
  owner.calls.clear();
  EXPECT_FALSE(updatePreferences(owner, {{"enabled", true}}));
  EXPECT_EQ(std::count(owner.calls.begin(), owner.calls.end(), "greet"), 1);
  EXPECT_EQ(std::count(owner.calls.begin(), owner.calls.end(), "collapse"), 0);
}

TEST_F(PreferencesEntry, HostRequests) {
  struct Case {
    const char* request;
    bool answered;
    Calls calls;
    std::function<void(const NimbarPreferences&)> check;
  };
  auto unchanged = [](const NimbarPreferences& p) { EXPECT_EQ(p, NimbarPreferences{.volume = 20}); };
  // Valid JSON that is no object, such as 7, is answered and changes nothing. Text that does not
  // parse, preferences that are no object, or a refused patch gives no answer and stops the rest:
  // with a duration of 30, summary-now does not run. Members of the wrong type are passed over one
  // by one, so only the preview tone is left of the request with "yes", 5 and 1. Preferences are
  // applied before the sound is played, which is why the classic tone gives the cue.
  const Case cases[] = {
      {"{}", true, {}, unchanged},
      {"[1]", true, {}, unchanged},
      {"7", true, {}, unchanged},
      {"not json", false, {}, unchanged},
      {R"({"preferences": 3, "reset": true})", false, {}, unchanged},
      {R"({"preferences": null})", false, {}, unchanged},
      {R"({"preferences": {"duration": 30}, "command": "summary-now"})", false, {}, unchanged},
      {R"({"preferences": {}})", true, {}, unchanged},
      {R"({"reset": true, "command": "summary-now"})", true,
       {"keepTabVisible", "tick", "controllerPreferencesChanged", "reschedule", "runSettingsCommand summary-now"},
       [](const NimbarPreferences& p) { EXPECT_EQ(p, NimbarPreferences()); }},
      {R"({"preferences": {"duration": 45}, "agentHooks": true})", true,
       {"setFocusDuration 45", "keepTabVisible", "tick", "controllerPreferencesChanged", "reschedule",
        "setAgentHooks on"},
       [](const NimbarPreferences& p) { EXPECT_EQ(p, (NimbarPreferences{.duration = 45, .volume = 20})); }},
      {R"({"previewSound": true, "agentHooks": "yes", "command": 5, "reset": 1})", true,
       {"playPreviewTone 784"}, unchanged},
      {R"({"preferences": {"tone": "classic"}, "previewSound": true})", true,
       {"keepTabVisible", "tick", "controllerPreferencesChanged", "reschedule", "playPreviewCue"},
       [](const NimbarPreferences& p) { EXPECT_EQ(p.tone, "classic"); }},
  };
  for (const auto& c : cases) {
    // The volume of 20 differs from the default, which lets a case tell an untouched record from a
    // reset one.
    owner.record = NimbarPreferences{.volume = 20};
    owner.calls.clear();
    owner.patchingSeenDuringCalls = false;
    auto answer = nimbarPreferences(&owner, c.request);
    SCOPED_TRACE(c.request);
    EXPECT_EQ(answer.has_value(), c.answered);
    EXPECT_EQ(owner.calls, c.calls);
    c.check(owner.record);
    EXPECT_TRUE(owner.sent.empty());  // the answer replaces the message
    EXPECT_FALSE(owner.patching);
    // The flag is sampled only by noted calls, so a case without calls leaves it false; the check
    // before this one makes sure that patching is off again afterwards.
    EXPECT_EQ(owner.patchingSeenDuringCalls, !c.calls.empty());
    if (answer) {
      auto object = json::parse(*answer);
      EXPECT_EQ(object["available"], true);
      EXPECT_EQ(object["agentHooks"], false);
      EXPECT_EQ(object["volume"], owner.record.volume);
      EXPECT_EQ(object.size(), 100u);
    }
  }
  EXPECT_FALSE(nimbarPreferences(nullptr, "{}"));
}

// The process was out of descriptors as the preferences were loaded: the
// defaults stand in, nothing is written over the stored record, and once the
// file reads the stored record comes in with the user's changes laid over it.
TEST_F(PreferencesEntry, ARecordThatCannotBeOpenedAtLoadIsTakenInLaterWithTheChangesSince) {
  if (!test::descriptorsCanBeTaken) GTEST_SKIP() << "UBSan's vptr check needs free descriptors";
  NimbarPreferences mine{.duration = 45, .light = true};
  ASSERT_TRUE(saveNimbarPreferences(store, mine));
  ASSERT_TRUE(store.flush());
  const auto file = home / "defaults.json";
  const auto text = test::readText(file);
  // Declared outside the block so that both outlive the shortage, but built inside it, so that the
  // store first meets its file when it cannot open it.
  std::optional<DefaultsStore> later;
  std::optional<RecordingOwner> user;
  {
    test::DescriptorsTaken taken;
    later.emplace(file);
    user.emplace(*later);
    loadPreferences(*user);
    EXPECT_EQ(user->record.duration, NimbarPreferences{}.duration) << "the defaults stand in";
    auto changed = user->record;
    // This is the only field that differs from the defaults standing in, so it alone is laid over
    // the stored record later; duration and light come from the file.
    changed.agentIdleCleanup = 60;
    user->assignPref(changed);
    EXPECT_FALSE(takeStoredPreferences(*user)) << "still no descriptor to read with";
  }
  EXPECT_EQ(test::readText(file), text) << "nothing written over the stored record";
  EXPECT_TRUE(takeStoredPreferences(*user));
  EXPECT_EQ(user->record.duration, 45);
  EXPECT_TRUE(user->record.light);
  EXPECT_EQ(user->record.agentIdleCleanup, 60) << "the change made meanwhile is kept";
  auto saved = loadNimbarPreferences(*later);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, user->record);
  EXPECT_FALSE(takeStoredPreferences(*user)) << "taken once";
}
