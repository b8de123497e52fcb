// AgentHooks over a temporary home: installing, reporting, upgrading and
// removing every integration, opt-outs, and the per-tool catalog.

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/config_file.h"
#include "agents/hooks/hook_script.h"
#include "core/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::json;
using Sources = std::vector<std::string>;

namespace {

// Keeps the permission bits and drops the file type. The struct starts zeroed, so a path that
// cannot be read gives 0, which matches none of the modes expected below.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Creates each folder, parents included, under the home. A tool counts as present when its folder
// exists, so this is how a test "installs" one.
void makeFolders(const TempHome& home, std::initializer_list<const char*> folders) {
  for (const char* folder : folders) std::filesystem::create_directories(home / folder);
}

const std::initializer_list<const char*> coreFolders{".codex", ".gemini", ".cursor", ".codebuddy",
                                                     ".workbuddy", ".kimi-code", ".kimi"};
// These sixteen folders give thirteen sources, because some tools have more than one folder:
// .qoder and .qoder-cn both report as qoder.
const std::initializer_list<const char*> catalogFolders{
    ".qwen",  ".qoder",   ".qoder-cn", ".qoderwork",    ".qwenworkcn", ".qwenwork",
    ".zcode", ".factory", ".config/devin", ".copilot", ".grok",       ".trae",
    ".trae-cn", ".antigravity", ".vibe", ".codewhale"};

// A plug-in installer that records what it is asked and answers as told.
struct FakePlugin : AgentPluginInstaller {
  // Shared, because the factory makes a new plug-in for each request while the test reads one
  // running list.
  std::shared_ptr<std::vector<std::string>> calls;
  std::string key;
  bool isAvailable = true;
  bool failInstall = false;
  bool failUninstall = false;
  bool available() const override { return isAvailable; }
  // Reports neither connected nor current whatever was installed, so the tests judge a plug-in by
  // its recorded calls alone.
  bool connected() const override { return false; }
  bool current() const override { return false; }
  AgentHookResult install() const override {
    // The call is recorded before the failure is returned, so failed attempts show up in the list
    // too.
    calls->push_back("install " + key);
    if (failInstall) return agentUnreadable(key, "foreign file");
    return std::nullopt;
  }
  AgentHookResult uninstall() const override {
    calls->push_back("uninstall " + key);
    if (failUninstall) return agentFileSystemFailure(key, "cannot remove");
    return std::nullopt;
  }
};

}  // namespace

TEST(AgentHooks, FreshHomeGetsTheScriptAndClaudeCode) {
  TempHome home;
  AgentHooks hooks(home.path());
  // Claude Code's file is listed even though neither it nor its folder exists yet; other tools
  // need their folder first.
  ASSERT_EQ(hooks.files().size(), 1u);
  EXPECT_EQ(hooks.files()[0].url, home / ".claude/settings.json");
  EXPECT_FALSE(hooks.installed());
  EXPECT_FALSE(hooks.needsUpgrade());

  // The result holds a failure or nothing, so ASSERT_FALSE means that the install succeeded. The
  // same reading holds for every install and uninstall in these tests.
  ASSERT_FALSE(hooks.install());
  EXPECT_EQ(readText(hooks.scriptURL()), std::string(agentHookScript));
  // The script must be executable to count as installed, while the folders around it are open to
  // the owner alone.
  EXPECT_EQ(modeOf(hooks.scriptURL()), 0755u);
  EXPECT_EQ(modeOf(home / ".zarn-nimbar"), 0700u);
  EXPECT_EQ(modeOf(home / ".zarn-nimbar/bin"), 0700u);
  EXPECT_TRUE(hooks.claude().complete());
  EXPECT_EQ(hooks.connectedSources(), Sources{"claude"});
  EXPECT_TRUE(hooks.installed());
  EXPECT_FALSE(hooks.needsUpgrade());

  // A hand-edited script is rewritten on the next upgrade.
  writeText(hooks.scriptURL(), std::string(agentHookScript) + "# mine\n");
  EXPECT_TRUE(hooks.needsUpgrade());
  ASSERT_FALSE(hooks.install());
  EXPECT_FALSE(hooks.needsUpgrade());
  // So is a hook entry that differs from this build's.
  Json root = Json::parse(readText(hooks.claude().url));
  // Only the timeout changes, which shows that entries are compared by content and not just by
  // being there.
  root["hooks"]["Stop"][0]["hooks"][0]["timeout"] = 60;
  writeText(hooks.claude().url, root.dump());
  EXPECT_TRUE(hooks.needsUpgrade());
}

TEST(AgentHooks, EveryPresentToolIsInstalledReportedAndRemoved) {
  TempHome home;
  makeFolders(home, coreFolders);
  makeFolders(home, catalogFolders);
  // Plug-in tools whose installers are not part of this build.
  makeFolders(home, {".pi/agent", ".config/opencode", ".openclaw", ".kiro", ".hermes", ".config/amp"});
  // Empty services offer no plug-in installer, so the plug-in folders made above must neither show
  // up as connected nor keep needsUpgrade true.
  AgentHooks hooks(home.path(), AgentHookServices{});
  ASSERT_FALSE(hooks.install());
  // The comparison includes order: Claude Code and the core tools come first, then the catalog.
  // Names can differ from folders, as .factory reports as droid.
  const Sources all{"claude",   "codex",     "gemini", "cursor", "codebuddy", "workbuddy",
                    "kimi",     "qwen",      "qoder",  "qoderwork", "qwenwork", "zcode",
                    "droid",    "devin",     "copilot", "grok",   "trae",      "antigravity",
                    "vibe",     "codewhale"};
  EXPECT_EQ(hooks.connectedSources(), all);
  EXPECT_TRUE(hooks.installed());
  EXPECT_FALSE(hooks.needsUpgrade());
  for (const auto& file : hooks.catalogFiles()) EXPECT_TRUE(file.complete()) << file.url;
  // Fewer files than the sixteen catalog folders, so a new folder in the list above does not
  // always add one here.
  EXPECT_EQ(hooks.catalogFiles().size(), 14u);
  for (const auto& kimi : hooks.kimiFiles()) EXPECT_TRUE(kimi.current());
  EXPECT_TRUE(hooks.catalogPluginSources().empty());

  // Storing an opt-out first gives uninstall a file to delete, and checks that gemini's entries
  // are removed although the tool is opted out.
  hooks.setOptedOut({"gemini"});
  ASSERT_FALSE(hooks.uninstall());
  EXPECT_TRUE(hooks.connectedSources().empty());
  EXPECT_FALSE(std::filesystem::exists(hooks.scriptURL()));
  EXPECT_FALSE(std::filesystem::exists(hooks.optedOutURL()));
  // Files that carry our own name are deleted whole. Trae's hooks.json does not, so it stays and
  // only our entries leave it.
  EXPECT_FALSE(std::filesystem::exists(home / ".copilot/hooks/zarn-nimbar.json"));
  EXPECT_FALSE(std::filesystem::exists(home / ".grok/hooks/zarn-nimbar.json"));
  EXPECT_EQ(Json::parse(readText(home / ".trae/hooks.json")), Json::parse(R"({"version":1})"));
  EXPECT_FALSE(hooks.installed());
}

TEST(AgentHooks, OptOutsSkipATool) {
  TempHome home;
  makeFolders(home, {".codex", ".trae", ".trae-cn", ".kimi"});
  AgentHooks hooks(home.path());
  writeText(home / ".claude/settings.json", R"({"model":"x"})");
  hooks.setOptedOut({"trae", "pi", "claude"});
  // The names go in as trae, pi, claude and come out sorted, so the stored text does not depend on
  // the order they were given in.
  EXPECT_EQ(readText(hooks.optedOutURL()), R"(["claude","pi","trae"])");
  EXPECT_EQ(hooks.optedOut(), (std::set<std::string>{"claude", "pi", "trae"}));

  ASSERT_FALSE(hooks.install());
  // Compared as text, not as parsed JSON: an opted-out tool's file must not even be reformatted.
  EXPECT_EQ(readText(home / ".claude/settings.json"), R"({"model":"x"})");
  EXPECT_FALSE(std::filesystem::exists(home / ".trae/hooks.json"));
  EXPECT_EQ(hooks.connectedSources(), (Sources{"codex", "kimi"}));
  EXPECT_FALSE(hooks.needsUpgrade());

  // Entries a tool already holds stay while it is opted out, and still count.
  hooks.setOptedOut({});
  // Connects Claude Code while nothing is opted out, so that the steps below have existing entries
  // to work on.
  ASSERT_FALSE(hooks.install());
  hooks.setOptedOut({"claude"});
  Json root = Json::parse(readText(home / ".claude/settings.json"));
  root["hooks"]["Stop"][0]["hooks"][0]["timeout"] = 60;
  writeText(home / ".claude/settings.json", root.dump());
  // The changed timeout would normally ask for an upgrade. The opt-out silences that, and the
  // install that follows must leave the edited entry as it is.
  EXPECT_FALSE(hooks.needsUpgrade());
  ASSERT_FALSE(hooks.install());
  EXPECT_EQ(Json::parse(readText(home / ".claude/settings.json")), root);

  // Anything but an array of strings reads as no opt-outs. The last case shows that one bad
  // element discards the whole list, so "a" is not kept.
  for (const std::string text : {"[1,2]", "{\"a\":1}", "not json", "[\"a\",3]"}) {
    writeText(hooks.optedOutURL(), text);
    EXPECT_TRUE(hooks.optedOut().empty()) << text;
  }
  hooks.setOptedOut({});
  // An empty set removes the file instead of leaving an empty array behind.
  EXPECT_FALSE(std::filesystem::exists(hooks.optedOutURL()));
}

// With only Kimi connected the hooks still count as installed, so the hub runs.
TEST(AgentHooks, AnyConnectedIntegrationCountsAsInstalled) {
  TempHome home;
  makeFolders(home, {".kimi", ".grok"});
  AgentHooks hooks(home.path());
  hooks.setOptedOut({"claude"});
  ASSERT_FALSE(hooks.install());
  // Claude Code is opted out and never connected here, so installed() cannot depend on its
  // entries.
  EXPECT_EQ(hooks.connectedSources(), (Sources{"kimi", "grok"}));
  EXPECT_TRUE(hooks.installed());
  EXPECT_FALSE(hooks.needsUpgrade());
  ::chmod(hooks.scriptURL().c_str(), 0644);
  // The entries are still in place, but without its execute bit the script cannot be run, and that
  // alone makes installed() false.
  EXPECT_FALSE(hooks.installed());
}

// Claude Code's settings, read strictly: none is an empty object, one that
// is not an object cannot be read.
TEST(AgentHooks, ClaudeSettingsAreReadStrictly) {
  TempHome home;
  AgentHooks hooks(home.path());
  // The stale value proves that a missing file overwrites the caller's object with an empty one
  // and does not leave old content in it.
  nlohmann::json settings = {{"stale", true}};
  EXPECT_FALSE(hooks.readSettings(settings));
  EXPECT_EQ(settings, nlohmann::json::object());
  writeText(home / ".claude/settings.json", R"({"model":"opus"})");
  EXPECT_FALSE(hooks.readSettings(settings));
  EXPECT_EQ(settings, (nlohmann::json{{"model", "opus"}}));
  writeText(home / ".claude/settings.json", "[1]");
  const auto failure = hooks.readSettings(settings);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, AgentHookFailure::Kind::unreadable);
}

TEST(AgentHooks, UnreadableSettingsStopOrAreSkippedInOrder) {
  TempHome home;
  makeFolders(home, {".codex", ".gemini"});
  AgentHooks hooks(home.path());

  writeText(home / ".claude/settings.json", "[1]");
  // The order matters here: the script is written first, then Claude Code's settings are tried,
  // and their failure ends the run before Codex is reached. The unreadable file keeps its text.
  auto failure = hooks.install();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, AgentHookFailure::Kind::unreadable);
  EXPECT_EQ(failure->path, home / ".claude/settings.json");
  EXPECT_TRUE(std::filesystem::exists(hooks.scriptURL()));
  EXPECT_FALSE(std::filesystem::exists(home / ".codex/hooks.json"));
  EXPECT_EQ(readText(home / ".claude/settings.json"), "[1]");

  // Uninstall stops at Claude Code and keeps the script and opt-outs.
  hooks.setOptedOut({"pi"});
  // A failure is expected this time. The script has to stay because entries that call it may still
  // be in place.
  ASSERT_TRUE(hooks.uninstall());
  EXPECT_TRUE(std::filesystem::exists(hooks.scriptURL()));
  EXPECT_TRUE(std::filesystem::exists(hooks.optedOutURL()));

  // A broken Gemini CLI file is skipped; the rest goes.
  writeText(home / ".claude/settings.json", "{}");
  hooks.setOptedOut({"gemini"});
  ASSERT_FALSE(hooks.install());
  // Broken only after the install, so Codex is connected and uninstall has to get past Gemini
  // CLI's file to finish the script and the opt-outs.
  writeText(home / ".gemini/settings.json", "[2]");
  ASSERT_FALSE(hooks.uninstall());
  EXPECT_FALSE(hooks.codex().connected());
  EXPECT_FALSE(std::filesystem::exists(hooks.scriptURL()));
  EXPECT_FALSE(std::filesystem::exists(hooks.optedOutURL()));
  EXPECT_EQ(readText(home / ".gemini/settings.json"), "[2]");
}

TEST(AgentHooks, AFolderThatCannotBeReadIsReportedNotThrown) {
  TempHome home;
  makeFolders(home, {".codebuddy", ".pi/agent"});
  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  // Each pass blocks one folder: Claude Code's own, a core tool's and a plug-in tool's. For the
  // last two only the absence of an exception is checked, not the results.
  for (const char* folder : {".claude", ".codebuddy", ".pi"}) {
    SCOPED_TRACE(folder);
    const std::string before = readText(home / ".claude/settings.json");
    setUnreadableForTesting(home / folder);
    // Declared outside the macro, since its block has a scope of its own and the results are
    // examined after it.
    AgentHookResult installed, removed, removedOne;
    EXPECT_NO_THROW({
      (void)hooks.installed();
      (void)hooks.needsUpgrade();
      installed = hooks.install();
      removed = hooks.uninstall();
      removedOne = hooks.uninstall(folder == std::string(".codebuddy") ? "codebuddy" : "claude");
    });
    // Lifted before the checks, because the install at the end of the pass needs the folder to be
    // readable again.
    setUnreadableForTesting({});
    if (folder == std::string(".claude")) {
      ASSERT_TRUE(installed);
      EXPECT_EQ(installed->kind, AgentHookFailure::Kind::unreadable);
      EXPECT_EQ(installed->path, home / ".claude/settings.json");
      EXPECT_TRUE(removed);
      EXPECT_TRUE(removedOne);
      EXPECT_EQ(readText(home / ".claude/settings.json"), before);  // never replaced while unreadable
    }
    // The calls above may have removed the hooks, so they are put back for the next folder to
    // start from a full install.
    ASSERT_FALSE(hooks.install());
  }
}

TEST(AgentHooks, OneToolAtATime) {
  TempHome home;
  makeFolders(home, {".copilot", ".cursor"});
  AgentHooks hooks(home.path(), AgentHookServices{});
  // One tool to install alone and whether that must report a failure.
  struct Case {
    std::string source;
    bool fails;
  };
  // Tools that are absent, or whose installer is not in this build.
  for (const Case& c : std::vector<Case>{{"gemini", false}, {"openclaw", false}, {"amp", false},
                                         {"pi", true}, {"kiro", true}}) {
    // A tool that is absent or has no installer is passed over silently, but pi and kiro report
    // notAvailable. In both cases the script is written and nothing becomes connected.
    auto result = hooks.install(c.source);
    EXPECT_EQ(bool(result), c.fails) << c.source;
    if (result) {
      EXPECT_EQ(result->kind, AgentHookFailure::Kind::notAvailable);
    }
    EXPECT_TRUE(std::filesystem::exists(hooks.scriptURL()));
    EXPECT_TRUE(hooks.connectedSources().empty()) << c.source;
  }
  ASSERT_FALSE(hooks.setSource("copilot", true));
  ASSERT_FALSE(hooks.setSource("cursor", true));
  // Copilot was switched on first, yet cursor is listed first: the list follows a fixed order, not
  // the order of switching.
  EXPECT_EQ(hooks.connectedSources(), (Sources{"cursor", "copilot"}));

  // Switching off stores the opt-out and removes the entries; the Copilot
  // file of our own name goes once only `version` is left.
  ASSERT_FALSE(hooks.setSource("copilot", false));
  EXPECT_EQ(hooks.optedOut(), std::set<std::string>{"copilot"});
  EXPECT_FALSE(std::filesystem::exists(home / ".copilot/hooks/zarn-nimbar.json"));
  // Switching on again has to write the file anew, since switching off deleted it.
  ASSERT_FALSE(hooks.setSource("copilot", true));
  Json root = Json::parse(readText(home / ".copilot/hooks/zarn-nimbar.json"));
  // A key we did not write keeps the file alive: uninstall removes the hooks and leaves version
  // and mine.
  root["mine"] = true;
  writeText(home / ".copilot/hooks/zarn-nimbar.json", root.dump());
  ASSERT_FALSE(hooks.uninstall("copilot"));
  EXPECT_EQ(Json::parse(readText(home / ".copilot/hooks/zarn-nimbar.json")),
            Json::parse(R"({"version":1,"mine":true})"));
  EXPECT_EQ(hooks.connectedSources(), Sources{"cursor"});
}

TEST(AgentHooks, CatalogPresenceAndConnections) {
  TempHome home;
  AgentHooks hooks(home.path());
  EXPECT_TRUE(hooks.catalogFiles().empty());
  EXPECT_FALSE(hooks.catalogNeedsUpgrade());

  makeFolders(home, {".qoder-cn", ".zcode", ".antigravity"});
  // Paths are gathered in listing order. Antigravity is detected by .antigravity, but its hooks
  // live under .gemini/config.
  Sources urls;
  for (const auto& file : hooks.catalogFiles()) urls.push_back(file.url.string());
  EXPECT_EQ(urls, (Sources{(home / ".qoder-cn/settings.json").string(),
                           (home / ".zcode/cli/config.json").string(),
                           (home / ".gemini/config/hooks.json").string()}));
  EXPECT_TRUE(hooks.catalogNeedsUpgrade());
  hooks.installCatalog();
  EXPECT_FALSE(hooks.catalogNeedsUpgrade());
  EXPECT_TRUE(std::filesystem::exists(home / ".zcode/cli/config.json"));
  // Only .qoder-cn exists, so installing must not create the other Qoder folder's file.
  EXPECT_FALSE(std::filesystem::exists(home / ".qoder/settings.json"));

  // Both Qoder files connected: listed once, at the first one's place.
  makeFolders(home, {".qoder"});
  hooks.installCatalog();
  EXPECT_EQ(hooks.catalogConnectedSources(), (Sources{"qoder", "zcode", "antigravity"}));

  // Kiro's document and script plug-ins are recognised by their text, present
  // tool or not, opted out or not; foreign plug-in files are left alone.
  hooks.setOptedOut({"kiro"});
  writeText(home / ".kiro/hooks/zarn-nimbar.json", R"({"hooks":[{"command":"zarn-nimbar-hook kiro"}]})");
  writeText(home / ".config/amp/plugins/zarn-nimbar.ts", "// Zarn Nimbar plugin for Amp (old)\n");
  writeText(home / ".omp/agent/extensions/zarn-nimbar.ts", "// someone else's\n");
  // The .omp file has our file name but not our text, so it is not counted, while the old amp
  // plug-in is.
  EXPECT_EQ(hooks.catalogConnectedSources(), (Sources{"qoder", "zcode", "antigravity", "kiro", "amp"}));

  hooks.uninstallCatalog();
  // Kiro's document of ours goes with the rest.
  EXPECT_TRUE(hooks.catalogConnectedSources().empty());
  EXPECT_FALSE(std::filesystem::exists(home / ".kiro/hooks/zarn-nimbar.json"));
  EXPECT_FALSE(std::filesystem::exists(home / ".config/amp/plugins/zarn-nimbar.ts"));
  // Removal goes by the same text check, so the foreign file survives with its content unchanged.
  EXPECT_EQ(readText(home / ".omp/agent/extensions/zarn-nimbar.ts"), "// someone else's\n");
  EXPECT_FALSE(hooks.antigravity().connected());
}

TEST(AgentHooks, PluginInstallersKeepTheFailureOrder) {
  TempHome home;
  makeFolders(home, {".pi/agent", ".config/opencode", ".openclaw", ".qwen", ".config/amp"});
  auto calls = std::make_shared<std::vector<std::string>>();
  // Both sets are captured by reference, and the factory reads them whenever it makes a plug-in.
  // Changing them between runs therefore changes which plug-ins fail next.
  std::set<std::string> failing{"opencode", "pi"};
  std::set<std::string> failingRemoval;
  AgentHookServices services;
  services.plugin = [&](const std::string& key, const std::filesystem::path&) {
    auto plugin = std::make_unique<FakePlugin>();
    plugin->calls = calls;
    plugin->key = key;
    plugin->failInstall = failing.count(key) > 0;
    plugin->failUninstall = failingRemoval.count(key) > 0;
    return plugin;
  };
  services.installEditorExtension = [&](const std::filesystem::path&) { calls->push_back("editor"); };
  // Always fails, so the uninstalls below can succeed only if this failure is dropped.
  services.uninstallStatusLine = [&](const std::filesystem::path&) -> AgentHookResult {
    calls->push_back("status line");
    return agentUnreadable("x", "dropped");
  };
  AgentHooks hooks(home.path(), services);

  // OpenCode's failure is dropped; pi's stops before the catalog.
  auto failure = hooks.install();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->path, "pi");
  // Opencode fails and the run goes on; pi fails and it ends, so openclaw is never asked and
  // Qwen's file is not written.
  EXPECT_EQ(*calls, (Sources{"install opencode", "install pi"}));
  EXPECT_FALSE(std::filesystem::exists(home / ".qwen/settings.json"));

  calls->clear();
  // Failures of openclaw and amp do not stop the run: dsh is still asked, and Qwen from the
  // catalog is complete.
  failing = {"openclaw", "amp"};
  ASSERT_FALSE(hooks.install());
  EXPECT_EQ(*calls, (Sources{"install opencode", "install pi", "install openclaw", "install amp",
                             "install dsh"}));
  EXPECT_TRUE(hooks.qwen().complete());

  calls->clear();
  ASSERT_FALSE(hooks.uninstall());
  // Removal has its own order, with pi ahead of opencode, and does not ask the amp plug-in at all.
  // The status line comes last.
  EXPECT_EQ(*calls, (Sources{"uninstall pi", "uninstall opencode", "uninstall openclaw",
                             "uninstall kiro", "uninstall hermes", "uninstall dsh", "status line"}));

  // Plug-ins that cannot be removed: removing everything goes on past them,
  // switching one of them off reports it (the Integrations page shows it).
  failingRemoval = {"opencode", "openclaw", "hermes", "dsh"};
  calls->clear();
  ASSERT_FALSE(hooks.uninstall());
  // The same seven calls as before, six plug-ins and the status line, so no failure cut the run
  // short.
  EXPECT_EQ(calls->size(), 7u);
  for (const std::string key : {"opencode", "openclaw", "hermes", "dsh"}) {
    const auto removal = hooks.setSource(key, false);
    ASSERT_TRUE(removal) << key;
    // The fake puts its key in the failure's path, which shows that the reported failure came from
    // this very plug-in.
    EXPECT_EQ(removal->path, key);
  }
}
