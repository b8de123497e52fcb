/*
 * Runs NimbarApp against fake services and a fake panel core, then compares the calls it made and
 * the marks it left in the DefaultsStore. The core's entry points are plain C functions that
 * cannot capture state, so they log to a global vector, and Fixture's services append to the same
 * one, which gives a single order across both. Constructing a Fixture clears that log and turns
 * the fake panel on, so a test that changes either must do so afterwards.
 */
#include "app/nimbar_app.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nimbar {
namespace {

// A panel core that records the C calls it receives.
std::vector<std::string> coreCalls;
// What the fake panel reports as its state. A patch can turn it on, but only a test can turn it
// off.
bool coreEnabled = true;

void coreInstall(void (*)(const char*)) { coreCalls.push_back("core install"); }
void coreDestroy() { coreCalls.push_back("core destroy"); }
char* corePreferences(const char* json) {
  coreCalls.push_back(std::string("core preferences ") + json);
  // Compares raw text, so it relies on compact JSON with no space after the colon. The empty query
  // "{}" leaves the state as it is.
  if (std::strstr(json, "\"enabled\":true")) coreEnabled = true;
  auto answer = nlohmann::json{{"enabled", coreEnabled}, {"available", true}}.dump();
  // The answer must outlive this call, so it is a malloc'd copy that coreFree releases with
  // free().
  return ::strdup(answer.c_str());
}
void coreOpenAgent(const char* json) { coreCalls.push_back(std::string("core open ") + json); }
void coreFree(const char* text) { std::free(const_cast<char*>(text)); }

NimbarPanelCore recordingCore() {
  return {coreInstall, coreDestroy, corePreferences, coreOpenAgent, coreFree};
}

// The store is built from home's path, so home has to be declared first. The services capture this
// Fixture, which must therefore outlive any app that uses them.
struct Fixture {
  test::TempHome home;
  DefaultsStore store{home / "defaults.json"};
  std::vector<std::string>& steps = coreCalls;  // one log for both, in call order
  bool onboardingPending = false;
  // Empty stands for companion settings that could not be read.
  std::optional<nlohmann::json> companion;

  Fixture() {
    coreCalls.clear();
    coreEnabled = true;
  }

  NimbarAppServices services() {
    auto step = [this](const char* name) { return [this, name] { steps.push_back(name); }; };
    NimbarAppServices s;
    s.installMainMenu = step("menu");
    s.runOnboardingPreview = step("preview");
    s.startUpdateSchedule = step("updates");
    s.companionDefaults = [this] {
      steps.push_back("companion-defaults");
      return companion;
    };
    s.onboardingShouldStart = [this] { return onboardingPending; };
    s.setSuppressGreeting = [this](bool on) { steps.push_back(on ? "quiet" : "greet"); };
    s.installDockPresence = step("dock");
    s.installOnboardingEvents = step("onboarding-events");
    s.installPluginSurfaces = step("plugins");
    s.recordCompanionStatus = step("companion-status");
    s.becomeNotificationDelegate = step("notifications");
    s.observeApplications = step("apps");
    s.startCompanionLink = step("link");
    s.showOnboarding = [this](bool force) { steps.push_back(force ? "onboarding!" : "onboarding"); };
    s.showSettings = step("settings");
    // Answers false on purpose: the launch marks the login item as registered whatever this
    // returns.
    s.registerLoginItem = [this] {
      steps.push_back("login-item");
      return false;
    };
    return s;
  }

  // The log is copied before the app is destroyed, so calls made during destruction are not in the
  // result. Launching twice on one Fixture appends to the same log unless it is cleared in
  // between.
  std::vector<std::string> launch(std::vector<std::string> args) {
    NimbarApp app(std::move(args), recordingCore(), services(), store);
    app.didFinishLaunching();
    return steps;
  }
};

TEST(NimbarApp, StartsInItsFixedOrder) {
  Fixture f;
  // The panel is already on, so the launch only asks for its preferences with "{}" and sends no
  // patch.
  const std::vector<std::string> expected = {
      "menu",         "updates",           "companion-defaults", "greet",
      "dock",         "onboarding-events", "core install",       "plugins",
      "core preferences {}", "companion-status", "notifications", "apps",
      "link",         "onboarding",        "login-item",
  };
  EXPECT_EQ(f.launch({}), expected);
  EXPECT_EQ(f.store.boolean(kMigratedFromFenwaKey), true);
  EXPECT_EQ(f.store.boolean(kLoginItemRegisteredKey), true);
}

TEST(NimbarApp, CommandLineFlagsShapeTheStartUp) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // "--from-fenwa" beats "--onboarding": together they open neither form of the first-run flow.
  const Case cases[] = {
      {{"--onboarding-preview", "--zh"}, {"menu", "preview"}, {"updates", "core install", "login-item"}},
      {{"--from-fenwa"}, {"quiet", "core install"}, {"onboarding", "onboarding!"}},
      {{"--onboarding"}, {"onboarding!"}, {"onboarding"}},
      {{"--from-fenwa", "--onboarding"}, {}, {"onboarding", "onboarding!"}},
      {{"--settings"}, {"settings"}, {}},
  };
  for (const auto& c : cases) {
    // A new Fixture for each case empties the log and the store, so one-time steps such as the
    // login item can run again.
    Fixture f;
    auto steps = f.launch(c.args);
    // Compares whole entries, so "onboarding" does not match the forced "onboarding!".
    auto has = [&](const std::string& s) { return std::find(steps.begin(), steps.end(), s) != steps.end(); };
    for (const auto& p : c.present) EXPECT_TRUE(has(p)) << p << " with " << c.args.front();
    for (const auto& a : c.absent) EXPECT_FALSE(has(a)) << a << " with " << c.args.front();
  }
}

// Printing the seams composes the panel and runs nothing else of the launch,
// and leaves no mark that would skip the launch's one-time steps later.
TEST(NimbarApp, PrintingTheSeamsOnlyComposesThePanel) {
  Fixture f;
  // An ordinary launch would copy this key, so its absence below shows that the copy did not run.
  f.companion = nlohmann::json{{"ZarnNimbar.agentOrder", nlohmann::json::array({"a"})}};
  EXPECT_EQ(f.launch({"--print-seams"}), (std::vector<std::string>{"menu", "core install"}));
  for (const char* key : {kMigratedFromFenwaKey, kLoginItemRegisteredKey, "ZarnNimbar.agentOrder"})
    EXPECT_FALSE(f.store.contains(key)) << key;
}

TEST(NimbarApp, PendingOnboardingSilencesTheGreeting) {
  Fixture f;
  f.onboardingPending = true;
  auto steps = f.launch({});
  EXPECT_NE(std::find(steps.begin(), steps.end(), "quiet"), steps.end());
}

TEST(NimbarApp, CompanionSettingsAreCopiedOnceWithoutOverwriting) {
  Fixture f;
  f.store.set("ZarnNimbar.preferences.v8", "mine");
  // One key the store already has, one it lacks and one outside the "ZarnNimbar." prefix: kept,
  // copied and ignored in that order.
  f.companion = nlohmann::json{{"ZarnNimbar.preferences.v8", "theirs"},
                               {"ZarnNimbar.agentManualOrder.v1", nlohmann::json::array({"a"})},
                               {"Fenwa.other", 1}};
  f.launch({});
  EXPECT_EQ(f.store.string("ZarnNimbar.preferences.v8"), "mine");
  EXPECT_EQ(f.store.value("ZarnNimbar.agentManualOrder.v1"), nlohmann::json::array({"a"}));
  EXPECT_FALSE(f.store.contains("Fenwa.other"));

  // Removing the copied key makes a second copy visible: if the launch repeated it, the key would
  // be back.
  f.store.remove("ZarnNimbar.agentManualOrder.v1");
  // Without this the counts below would include the first launch's steps.
  coreCalls.clear();
  auto again = f.launch({});
  EXPECT_EQ(std::count(again.begin(), again.end(), "companion-defaults"), 0);
  EXPECT_EQ(std::count(again.begin(), again.end(), "login-item"), 0);
  EXPECT_FALSE(f.store.contains("ZarnNimbar.agentManualOrder.v1"));
}

// The defaults file under another program's lease at launch reads as an
// empty store: the steps that read or write what the user stored wait for
// it, and then find it as the user left it. The companion's settings are
// not copied over the user's, the login item the user took away is not
// registered again, and the finished first-run flow does not start anew.
TEST(NimbarApp, StartUpStepsWaitForALeasedDefaultsFile) {
  Fixture f;
  // A file of its own, apart from the Fixture's store, so that it can be filled and leased before
  // any store opens it.
  const auto file = f.home / "leased" / "defaults.json";
  const nlohmann::json mine = {{"ZarnNimbar.preferences.v8", "mine"},
                               {kMigratedFromFenwaKey, true},
                               {kLoginItemRegisteredKey, true},
                               {"ZarnNimbar.onboarding.v1.finished", true}};
  test::writeText(file, mine.dump());
  f.companion = nlohmann::json{{"ZarnNimbar.preferences.v8", "theirs"}};
  test::FileLease lease(file);
  ASSERT_TRUE(lease.held());
  // Opened while the lease is held, so its first read is the one that fails.
  DefaultsStore store(file);
  NimbarAppServices services = f.services();
  // The flow reads the same mark: it shows only while it is not finished.
  services.onboardingShouldStart = [&store] { return store.boolean("ZarnNimbar.onboarding.v1.finished") != true; };
  // Logs only when the flow would really show, so a call that finds the finished mark leaves no
  // trace.
  services.showOnboarding = [&f, &store](bool) {
    if (store.boolean("ZarnNimbar.onboarding.v1.finished") != true) f.steps.push_back("onboarding");
  };
  NimbarApp app({}, recordingCore(), std::move(services), store);
  app.didFinishLaunching();
  const auto count = [&](const std::string& step) { return std::count(f.steps.begin(), f.steps.end(), step); };
  for (const char* step : {"companion-defaults", "login-item", "onboarding", "greet"})
    EXPECT_EQ(count(step), 0) << step << " while the file could not be read";
  EXPECT_EQ(count("quiet"), 1) << "no start-up tune on preferences not known";

  lease.release();
  ASSERT_TRUE(test::waitUntil([&] { return !store.unread(); }));
  for (const char* step : {"login-item", "onboarding"}) EXPECT_EQ(count(step), 0) << step;
  // The greeting decision is made again once the file is readable: the finished mark means no
  // onboarding is pending, so "greet" follows the earlier "quiet".
  EXPECT_EQ(count("greet"), 1);
  // Writes out anything still pending, so the comparison covers the whole file and a single added
  // key or changed value would fail it.
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(nlohmann::json::parse(test::readText(file)), mine) << "what the user stored stands";
}

// How many times a file in `folder` named `name` was replaced (written
// through a temporary file and renamed) while `block` ran.
int replacementsOf(const std::filesystem::path& folder, const std::string& name, const std::function<void()>& block) {
  // Non-blocking, so the read loop ends once the queue is empty instead of waiting for another
  // event.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO);
  // The watch must exist before this runs; the kernel then queues the events until they are read
  // below.
  block();
  int count = 0;
  // Aligned because the bytes are read in place as inotify_event records.
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len && name == event->name) ++count;
      // Records vary in length: len is the size of the name with its padding, and is 0 when there
      // is no name.
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(fd);
  return count;
}

// Thousands of the companion's keys cost one write, not one each: every
// write reads and rewrites the whole file.
TEST(NimbarApp, ManyCompanionSettingsAreCopiedInOneWrite) {
  Fixture f;
  // One of the 3000 keys is already taken, so the single bulk write must still leave the user's
  // value alone.
  f.store.set("ZarnNimbar.k7", "mine");
  auto theirs = nlohmann::json::object();
  for (int i = 0; i < 3000; ++i) theirs["ZarnNimbar.k" + std::to_string(i)] = i;
  f.companion = theirs;
  const int writes = replacementsOf(f.home.path(), "defaults.json", [&] { f.launch({}); });
  // An upper bound, so writes that get merged also pass; one write for each key would give about
  // 3000.
  EXPECT_LE(writes, 3) << "the copy, the copy's mark and the login item";
  f.store.reload();
  EXPECT_EQ(f.store.string("ZarnNimbar.k7"), "mine");
  EXPECT_EQ(f.store.value("ZarnNimbar.k2999"), nlohmann::json(2999));
}

TEST(NimbarApp, UnreadableCompanionSettingsStillMarkTheCopyDone) {
  Fixture f;
  f.companion = std::nullopt;
  f.launch({});
  // The mark is what keeps later launches from asking for the companion's settings again, so a
  // failed read is not retried.
  EXPECT_EQ(f.store.boolean(kMigratedFromFenwaKey), true);
}

TEST(NimbarApp, ShowNimbarSwitchesOnlyAPanelThatIsOff) {
  Fixture f;
  // Has to follow the Fixture, whose constructor turns the panel on.
  coreEnabled = false;
  NimbarApp app({}, recordingCore(), f.services(), f.store);
  app.showNimbar();  // before install: nothing
  EXPECT_TRUE(coreCalls.empty());
  app.didFinishLaunching();
  auto has = [](const std::string& s) {
    return std::find(coreCalls.begin(), coreCalls.end(), s) != coreCalls.end();
  };
  // The first query answered that the panel was off, so this patch followed. The fake switches
  // itself on when it sees it, which is why reopen() below only queries.
  EXPECT_TRUE(has(R"(core preferences {"preferences":{"enabled":true}})"));
  coreCalls.clear();
  EXPECT_FALSE(app.reopen());  // the panel is on now: no patch
  EXPECT_EQ(coreCalls, (std::vector<std::string>{"core preferences {}", "settings"}));
  app.willTerminate();
  // Called twice to show that the core is destroyed once.
  app.willTerminate();
  EXPECT_EQ(std::count(coreCalls.begin(), coreCalls.end(), "core destroy"), 1);
}

// A second launch's arguments choose what the running instance opens; a
// plain one opens the first-run flow while it is unfinished, else the
// settings window.
TEST(NimbarApp, ReopenOpensWhatTheLaunchAsksFor) {
  struct Case {
    std::vector<std::string> args;
    bool onboardingPending;
    std::string opens;
  };
  // "--onboarding" wins over "--settings", and "--settings" wins over a pending flow.
  // "--from-fenwa" cancels "--onboarding", which leaves the plain rule: pending opens the flow,
  // otherwise the settings. Flags match whole, so "--settings-x" counts as plain.
  const Case cases[] = {
      {{}, false, "settings"},
      {{}, true, "onboarding"},
      {{"--settings"}, true, "settings"},
      {{"--onboarding"}, false, "onboarding!"},
      {{"--settings", "--onboarding"}, false, "onboarding!"},
      {{"--onboarding", "--from-fenwa"}, false, "settings"},
      {{"--onboarding", "--from-fenwa"}, true, "onboarding"},
      {{"--settings-x"}, false, "settings"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.onboardingPending = c.onboardingPending;
    // The app is never launched, so the panel is not queried and the log holds just the one thing
    // reopen() opened.
    NimbarApp app({}, recordingCore(), f.services(), f.store);
    EXPECT_FALSE(app.reopen(c.args));
    EXPECT_EQ(f.steps, std::vector<std::string>{c.opens}) << c.args.size() << " " << c.onboardingPending;
  }
}

TEST(NimbarApp, NotificationClickOpensOnlyANamedSession) {
  struct Case {
    nlohmann::json info;
    bool opens;
  };
  // Only a non-empty string under "agentSession" opens anything; an empty string, a number, a
  // missing key or info that is not an object is ignored without a core call.
  const Case cases[] = {
      {{{"agentSession", "abc"}}, true},
      {{{"agentSession", ""}}, false},
      {{{"agentSession", 7}}, false},
      {{{"other", "abc"}}, false},
      {nlohmann::json::array(), false},
  };
  for (const auto& c : cases) {
    Fixture f;
    // A click is handled without a launch, so the log shows the open call alone.
    NimbarApp app({}, recordingCore(), f.services(), f.store);
    app.notificationClicked(c.info);
    if (c.opens) {
      EXPECT_EQ(coreCalls, (std::vector<std::string>{R"(core open {"session":"abc"})"}));
    } else {
      EXPECT_TRUE(coreCalls.empty()) << c.info.dump();
    }
  }
}

}  // namespace
}  // namespace nimbar
