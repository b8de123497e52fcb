// The editor extension's package and its installs: a real `zip` builds the
// .vsix, and stub `code` and `cursor` tools record how they were called.

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/editor_extension.h"
#include "core/paths.h"
#include "hook_harness.h"
#include "temp_home.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>

#include <sys/stat.h>

using namespace nimbar;
using namespace nimbar::test;
namespace fs = std::filesystem;

namespace {

// The finished package and its staging folder both sit directly in the folder given to package(),
// which for an install is the hooks home.
const char* vsixName = "zarn-nimbar-terminal-focus.vsix";
const fs::path vsixStaging = "vsix";

// The archive's entries and their bytes, read by python3's zipfile.
std::map<std::string, std::string> zipEntries(const fs::path& archive) {
  // The caller checks for python3 first and skips its test when it is absent.
  const auto python = QStandardPaths::findExecutable("python3").toStdString();
  HookCall call;
  call.program = python;
  call.args = {"-c", R"PY(import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({i.filename: z.read(i).decode() for i in z.infolist()}))
)PY",
               archive.string()};
  const auto run = runHook(archive.parent_path(), call);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return nlohmann::json::parse(run.out, nullptr, false).get<std::map<std::string, std::string>>();
}

// The mode matters: the tool search passes over a file that is not executable, and the stubs are
// really run.
void writeExecutable(const fs::path& path, const std::string& text) {
  writeText(path, text);
  ::chmod(path.c_str(), 0755);
}

// A stub editor tool: appends "<name> <args...>" to the log; at an install it
// notes whether the package was there and installs the way the editor
// does, into $HOME/<extensions>.
void writeStub(const fs::path& path, const std::string& name, const fs::path& log,
               const std::string& extensions) {
  // $HOME is left for the shell to expand when the stub runs, so the extension lands in whatever
  // home the caller has set by then, while the log path is fixed now. The call is logged before
  // the package check, which gives the order "code --install-extension ..." and then "code saw the
  // package".
  writeExecutable(path, "#!/bin/sh\n{ printf '%s' '" + name +
                            "'; for a in \"$@\"; do printf ' %s' \"$a\"; done; echo; } >> '" + log.string() +
                            "'\n"
                            "if [ \"$1\" = --install-extension ] && [ -f \"$2\" ]; then\n"
                            "  echo \"" + name + " saw the package\" >> '" + log.string() + "'\n"
                            "  mkdir -p \"$HOME/" + extensions + "/zarn-nimbar.terminal-focus-1.0.0\"\n"
                            "  touch \"$HOME/" + extensions + "/zarn-nimbar.terminal-focus-1.0.0/package.json\"\n"
                            "fi\n");
}

// A log that does not exist gives an empty list, so the tests read an empty result as no tool
// having been called.
std::vector<std::string> lines(const fs::path& path) {
  std::vector<std::string> found;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

// A home with stub tools in a private root: Visual Studio Code at
// root/usr/share/code/bin/code or root/snap/bin/code, Cursor at
// root/usr/share/cursor/bin/cursor, and a search path root/bin.
struct EditorHome {
  // home must stay the first member, since root, log and editors are initialised from it in order
  // of declaration.
  TempHome home;
  fs::path root = home / "root";
  fs::path log = home / "tools.log";
  // Each editor has its fixed places in order of preference, the command name to look for on the
  // search path, and its extensions folder below the home.
  std::vector<AgentEditor> editors{
      {{root / "usr/share/code/bin/code", root / "snap/bin/code"}, "code", ".vscode/extensions"},
      {{root / "usr/share/cursor/bin/cursor"}, "cursor", ".cursor/extensions"},
  };
  // The search path is root/bin alone, so editors installed on the machine are not found. Each
  // call makes a new object, so anything that passes from an install to an uninstall passes
  // through files.
  AgentEditorExtension extension(const fs::path& archiver = "/usr/bin/zip") const {
    return AgentEditorExtension(home.path(), editors, (root / "bin").string(), archiver);
  }
  void stub(const std::string& rel, const std::string& name, const std::string& extensions) const {
    writeStub(root / rel, name, log, extensions);
  }
  // The version is told by the folder name; the package.json inside is just an empty object, and
  // the extension still counts as held.
  void holds(const std::string& extensions, const std::string& version) const {
    writeText(home / (extensions + "/zarn-nimbar.terminal-focus-" + version + "/package.json"), "{}");
  }
};

}  // namespace

TEST(EditorExtensionPackage, ZipHoldsTheManifestContentTypesAndExtensionFolder) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) NIMBAR_SKIP_MISSING_TOOL("python3 is not installed");
  TempHome home;
  // Leftovers of an earlier failed build do not reach the package.
  writeText(home / "vsix/extension/stale.js", "old");
  // zip adds to an archive that is already there, so a leftover under the final name has to go
  // before the build.
  writeText(home / vsixName, "not a zip");
  // package() gives either the path of the archive or a failure, hence the variant.
  const auto built = AgentEditorExtension(home.path()).package(home.path());
  ASSERT_TRUE(std::holds_alternative<fs::path>(built));
  EXPECT_EQ(std::get<fs::path>(built), home / vsixName);
  EXPECT_FALSE(fs::exists(home / vsixStaging));
  // The maps are compared whole, so one entry too many, such as extension/stale.js, fails as
  // surely as a missing one.
  const std::map<std::string, std::string> expected{
      {"extension.vsixmanifest", std::string(agentEditorExtensionManifest)},
      {"[Content_Types].xml", std::string(agentEditorExtensionContentTypes)},
      {"extension/", ""},
      {"extension/package.json", std::string(agentEditorExtensionPackage)},
      {"extension/extension.js", std::string(agentEditorExtensionSource)},
  };
  EXPECT_EQ(zipEntries(home / vsixName), expected);
}

TEST(EditorExtensionPackage, TextsAreWellFormed) {
  const auto package = nlohmann::ordered_json::parse(agentEditorExtensionPackage);
  // Publisher and name joined by a dot form the id that the uninstall call passes to the editor
  // and that begins the installed folder's name.
  EXPECT_EQ(package["publisher"].get<std::string>() + "." + package["name"].get<std::string>(),
            AgentEditorExtension::id);
  EXPECT_EQ(package["version"], AgentEditorExtension::version);
  EXPECT_EQ(package["main"], "./extension.js");
  // ordered_json keeps the keys in the order written, where plain json would sort them. The text
  // must equal its own dump with an indent of two and a final newline.
  EXPECT_EQ(package.dump(2) + "\n", agentEditorExtensionPackage);
  EXPECT_EQ(agentEditorExtensionSource.substr(0, agentEditorExtensionSource.find('\n')),
            "// Zarn Nimbar Terminal Focus (generated by Zarn Nimbar; safe to uninstall).");
  // An XML declaration is valid only at the very start of a document, so not even a blank line may
  // come before it.
  for (auto xml : {agentEditorExtensionManifest, agentEditorExtensionContentTypes})
    EXPECT_EQ(xml.substr(0, xml.find('\n')), R"(<?xml version="1.0" encoding="utf-8"?>)");
  // The manifest repeats the name, version and publisher of package.json. A new version must be
  // set in both texts, in AgentEditorExtension::version and in the numbers this file spells out.
  EXPECT_NE(agentEditorExtensionManifest.find(R"(<Identity Language="en-US" Id="terminal-focus" Version="1.0.0" )"
                                              R"(Publisher="zarn-nimbar" />)"),
            std::string_view::npos);
}

TEST(EditorExtensionPackage, ArchiverThatFailsOrIsMissingGivesNoPackage) {
  const std::pair<const char*, fs::path> archivers[] = {{"fails", "/bin/false"}, {"missing", "/nonexistent/zip"}};
  for (const auto& [what, archiver] : archivers) {
    SCOPED_TRACE(what);
    EditorHome at;
    // With an editor present the install has a reason to build, so the empty log shows that the
    // archiver's failure stopped it before any tool was called.
    at.stub("bin/cursor", "cursor", ".cursor/extensions");
    EXPECT_TRUE(std::holds_alternative<AgentHookFailure>(at.extension(archiver).package(at.home.path())));
    at.extension(archiver).install();
    EXPECT_TRUE(lines(at.log).empty());
    EXPECT_FALSE(fs::exists(hooksHome(at.home.path()) / vsixName));
  }
}

TEST(EditorExtensionPackage, ToolsAreFoundAtTheirPlacesThenOnThePath) {
  struct Case {
    const char* what;
    std::vector<std::string> executables;  // stubs under the root
    std::vector<std::string> plainFiles;   // present but not executable
    std::vector<std::string> found;        // tools relative to the root
  };
  // At most one tool is found per command: with three copies of code present, only the one in
  // usr/share/code counts. A plain file at a preferred place is passed over, and the search goes
  // on to root/bin.
  const Case cases[] = {
      {"nothing anywhere", {}, {}, {}},
      {"the package's place first", {"usr/share/code/bin/code", "snap/bin/code", "bin/code"}, {},
       {"usr/share/code/bin/code"}},
      {"then the snap", {"snap/bin/code", "bin/code"}, {}, {"snap/bin/code"}},
      {"then the search path", {"bin/code", "bin/cursor"}, {"usr/share/code/bin/code"}, {"bin/code", "bin/cursor"}},
      {"Cursor's own place", {"usr/share/cursor/bin/cursor", "bin/cursor"}, {}, {"usr/share/cursor/bin/cursor"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditorHome at;
    // These stubs are looked up but not run, so their name and extensions folder do not matter.
    for (const auto& rel : c.executables) at.stub(rel, "tool", ".x");
    for (const auto& rel : c.plainFiles) writeText(at.root / rel, "");
    std::vector<std::string> found;
    // Paths are compared relative to the root because the temporary home differs from run to run.
    for (const auto& editor : at.extension().installedEditors())
      found.push_back(editor.cli.lexically_relative(at.root).string());
    EXPECT_EQ(found, c.found);
  }
}

TEST(EditorExtensionPackage, InstallAndUninstallRunOnlyTheEditorsThatNeedIt) {
  struct Case {
    const char* what;
    // What the editors hold before the install. An editor with version 1.0.0 is left out of the
    // install, while one with 0.9.0 or none is called.
    std::vector<std::pair<std::string, std::string>> held;  // extensions folder, version
    std::vector<std::string> installLog;
    std::vector<std::string> uninstallLog;
  };
  // The log holds the real temporary path, which is replaced by <home> below so that the expected
  // lines can be fixed text.
  const std::string package = "<home>/.zarn-nimbar/zarn-nimbar-terminal-focus.vsix";
  const Case cases[] = {
      {"neither holds it",
       {},
       {"code --install-extension " + package + " --force", "code saw the package",
        "cursor --install-extension " + package + " --force", "cursor saw the package"},
       {"code --uninstall-extension zarn-nimbar.terminal-focus",
        "cursor --uninstall-extension zarn-nimbar.terminal-focus"}},
      {"Code holds this version",
       {{".vscode/extensions", "1.0.0"}},
       {"cursor --install-extension " + package + " --force", "cursor saw the package"},
       {"code --uninstall-extension zarn-nimbar.terminal-focus",
        "cursor --uninstall-extension zarn-nimbar.terminal-focus"}},
      {"Code holds another version, Cursor this one",
       {{".vscode/extensions", "0.9.0"}, {".cursor/extensions", "1.0.0"}},
       {"code --install-extension " + package + " --force", "code saw the package"},
       {"code --uninstall-extension zarn-nimbar.terminal-focus",
        "cursor --uninstall-extension zarn-nimbar.terminal-focus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditorHome at;
    // code is found at the snap's place and cursor on the search path, so both ways of finding a
    // tool are run for real.
    at.stub("snap/bin/code", "code", ".vscode/extensions");
    at.stub("bin/cursor", "cursor", ".cursor/extensions");
    for (const auto& [extensions, version] : c.held) at.holds(extensions, version);
    // The stubs install into $HOME, which the tools inherit.
    const std::string savedHome = std::getenv("HOME");
    ::setenv("HOME", at.home.path().c_str(), 1);
    at.extension().install();
    auto installLog = lines(at.log);
    // Removing the log lets the next reading show the second install alone; a missing file then
    // means that nothing was called.
    fs::remove(at.log);
    at.extension().install();  // now everything holds this version
    const auto secondLog = lines(at.log);
    // This gives the uninstall an exchange folder to remove.
    writeText(at.home / ".zarn-nimbar/editor/focus-request.json", "{}");
    at.extension().uninstall();
    ::setenv("HOME", savedHome.c_str(), 1);
    for (auto& line : installLog)
      if (auto pos = line.find(at.home.path().string()); pos != std::string::npos)
        line.replace(pos, at.home.path().string().size(), "<home>");
    EXPECT_EQ(installLog, c.installLog);
    EXPECT_TRUE(secondLog.empty());
    // Both editors are called in each case, since after the install both hold the extension,
    // whoever put it there. These lines contain no path, so they need no replacing.
    EXPECT_EQ(lines(at.log), c.uninstallLog);
    EXPECT_FALSE(fs::exists(hooksHome(at.home.path()) / vsixName));
    EXPECT_FALSE(fs::exists(hooksHome(at.home.path()) / vsixStaging));
    EXPECT_FALSE(fs::exists(at.home / ".zarn-nimbar/editor"));
  }
}

TEST(EditorExtensionPackage, NoEditorBuildsNothingYetUninstallClearsTheExchange) {
  EditorHome at;
  writeText(at.home / ".zarn-nimbar/editor/focus-abc.json", "{}");
  // An outdated version is held but there is no tool to update it with, so building a package
  // would serve nothing.
  writeText(at.home / ".vscode/extensions/zarn-nimbar.terminal-focus-0.9.0/package.json", "{}");
  at.extension().install();
  EXPECT_FALSE(fs::exists(hooksHome(at.home.path()) / vsixStaging));
  EXPECT_FALSE(fs::exists(hooksHome(at.home.path()) / vsixName));
  // Clearing the exchange folder does not depend on finding an editor.
  at.extension().uninstall();
  EXPECT_FALSE(fs::exists(at.home / ".zarn-nimbar/editor"));
  EXPECT_TRUE(lines(at.log).empty());
}

// The default services carry the editor jobs; AgentHooks starts them in
// the background for the user's own home, where they find `code` on PATH.
TEST(EditorExtensionPackage, HookInstallRunsTheEditorJobForTheUsersHome) {
  // The fixed places are searched before PATH, so a real editor there would be run instead of the
  // stub and would have its extensions changed. The test is skipped in that case.
  for (const auto& place : AgentEditorExtension::editors().front().tools)
    if (fs::exists(place)) GTEST_SKIP() << "a real editor is installed at " << place;
  EditorHome at;
  at.stub("bin/code", "code", ".vscode/extensions");
  const std::string savedHome = std::getenv("HOME");
  const std::string savedPath = std::getenv("PATH");
  ::setenv("HOME", at.home.path().c_str(), 1);
  ::setenv("PATH", ((at.root / "bin").string() + ":" + savedPath).c_str(), 1);
  // Made without services of its own, so it gets the default ones. HOME already points at the
  // temporary home, which makes this the user's own home as far as the editor job is concerned.
  const AgentHooks hooks(at.home.path());
  EXPECT_FALSE(hooks.install());
  // install() returns before the job is done, so the test polls. Two lines mean the call itself
  // and the stub's note that it saw the package.
  EXPECT_TRUE(waitUntil([&] { return lines(at.log).size() == 2; }, 30000));
  // The package goes after the tool has run, so waiting for that keeps the install job from
  // overlapping with the uninstall below.
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(hooksHome(at.home.path()) / vsixName); }, 30000));
  writeText(at.home / ".zarn-nimbar/editor/focus-request.json", "{}");
  EXPECT_FALSE(hooks.uninstall());
  EXPECT_TRUE(waitUntil([&] { return lines(at.log).size() == 3; }, 30000));
  // HOME and PATH may be put back only after this wait, as the job in the background and the stub
  // it runs depend on them.
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(at.home / ".zarn-nimbar/editor"); }, 30000));
  ::setenv("PATH", savedPath.c_str(), 1);
  ::setenv("HOME", savedHome.c_str(), 1);
  const auto log = lines(at.log);
  // The size is asserted before the lines are read by index.
  ASSERT_EQ(log.size(), 3u);
  // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of the
  // line holds the temporary path.
  EXPECT_EQ(log[0].rfind("code --install-extension ", 0), 0u) << log[0];
  EXPECT_EQ(log[2], "code --uninstall-extension zarn-nimbar.terminal-focus");
}
