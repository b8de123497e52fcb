// The source tree's layers, bottom up. A folder includes only from its own
// layer or below; a lower layer that must reach up declares an interface the
// upper layer fills.
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The layer of a folder under src/ ("agents/hub", "panel/agents", ...), or -1
// for a folder the table does not know.
int layerOf(const std::string& folder) {
  static const std::vector<std::pair<std::string, int>> table = {
      {"core", 0},      {"platform", 0},                                     //
      {"agents", 1},    {"git/engine", 1}, {"companion", 1}, {"sound", 1},   //
      {"keepawake", 1}, {"cat", 1},         {"map", 1},       {"menubar", 1}, //
      {"update", 1},                                                         //
      {"model", 2},                                                          //
      {"panel", 3},     {"tabs", 3},       {"git/views", 3}, {"settings", 3},
      {"onboarding", 3},                                                     //
      {"app", 4},       {"browserhost", 4},
  };
  // The longest matching prefix decides, so a nested folder may be given a layer of its own beside
  // its parent's, wherever the two stand in the table.
  int best = -1;
  size_t bestLength = 0;
  for (const auto& [prefix, layer] : table) {
    // The added slash keeps a match to whole folder names: "agents/hub" falls under "agents", but
    // a folder "agentsx" would not. The prefix must start the path, so "panel/agents" takes layer
    // 3 from "panel" and not 1 from "agents".
    const bool match = folder == prefix || folder.rfind(prefix + "/", 0) == 0;
    if (match && prefix.size() >= bestLength) {
      best = layer;
      bestLength = prefix.size();
    }
  }
  return best;
}

// One include line: the file holding it, relative to src/, and the text between the quotes as
// written, not yet resolved.
struct Include {
  std::string file;
  std::string target;
};

std::vector<Include> quotedIncludes(const fs::path& src) {
  // The pattern is anchored to the line's start, so an include behind // is not counted, and one
  // in angle brackets never matches. The raw string needs its own delimiter because the pattern
  // itself contains a bracket followed by a quote.
  static const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    // Other file types are passed over, so an include in a file with another extension is not
    // checked by this scan.
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c")) continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, include)) out.push_back({fs::relative(entry.path(), src).string(), m[1]});
  }
  return out;
}

// "agents/hub/agent_hub.h" gives "agents/hub"; a file lying directly in src/ gives an empty
// folder, which has layer -1.
std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

}  // namespace

TEST(Layering, TableOrdersTheFolders) {
  // Subfolders stand here beside the table's own prefixes to exercise the prefix match, and
  // "elsewhere" covers the unknown folder.
  const std::map<std::string, int> cases = {
      {"core", 0},       {"core/component", 0}, {"platform", 0},  {"agents/hub", 1},
      {"agents/usage", 1}, {"git/engine", 1}, {"model", 2},    {"panel", 3},     {"panel/agents", 3}, {"panel/usage", 3},
      {"git/engine", 1}, {"keepawake", 1},     {"model", 2},     {"panel", 3},     {"panel/agents", 3},
      {"git/views", 3},  {"tabs/cat", 3},       {"cat", 1},       {"app", 4},       {"elsewhere", -1},
  };
  for (const auto& [folder, layer] : cases) EXPECT_EQ(layerOf(folder), layer) << folder;
}

TEST(Layering, NoFolderIncludesAHigherLayer) {
  const fs::path src = fs::path(NIMBAR_SOURCE_DIR) / "src";
  int checked = 0;
  for (const auto& inc : quotedIncludes(src)) {
    const std::string from = folderOf(inc.file);
    // A bare name is a header beside the file (or generated next to it).
    if (inc.target.find('/') == std::string::npos) continue;
    // Targets are resolved against src/ alone; a path that is not there, such as another project's
    // header, has no layer to compare.
    if (!fs::exists(src / inc.target)) continue;
    const std::string to = folderOf(inc.target);
    const int a = layerOf(from), b = layerOf(to);
    // An unknown folder stops the test instead of being skipped, so a new top folder under src/
    // has to be entered in the table of layerOf as soon as an include leads from or to it.
    ASSERT_NE(a, -1) << "folder " << from << " has no layer";
    ASSERT_NE(b, -1) << "folder " << to << " has no layer";
    // Equal layers pass: "panel" may include "tabs" as far as this test goes, since both are 3.
    // Whether the library is linked is a separate check below.
    EXPECT_LE(b, a) << inc.file << " includes the higher layer " << inc.target;
    ++checked;
  }
  // Guards against a scan that finds next to nothing, for example under a wrong source path, and
  // would pass without having compared anything.
  EXPECT_GT(checked, 100);
}

// Logic below the views draws nothing: no widget header there.
TEST(Layering, LogicLayersUseNoWidgets) {
  const fs::path src = fs::path(NIMBAR_SOURCE_DIR) / "src";
  // The word boundary after the names limits the match to these exact headers: <QMenu> is refused
  // while <QMenuBar> does not match. Any path under QtWidgets/ is refused.
  static const std::regex widgets(R"(^\s*#\s*include\s+<(QtWidgets/|Q(Widget|Application|Menu|AbstractButton|PushButton|Label|Dialog)\b))");
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = fs::relative(entry.path(), src).string();
    const int layer = layerOf(folderOf(rel));
    // Layers 0 to 2 are checked, from core up to model; views and apps above may use widgets, and
    // folders without a layer are left out.
    if (layer < 0 || layer > 2) continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) EXPECT_FALSE(std::regex_search(line, widgets)) << rel << ": " << line;
  }
}

// The build's own check: before a library compiles, the quoted includes of
// its folder may name only its folder and the folders of what it links.
TEST(Layering, TheBuildRefusesAHeaderOfALibraryNotLinked) {
  nimbar::test::TempHome home;
  const fs::path folder = home / "x";
  fs::create_directories(folder);
  const fs::path allowed = home / "allowed";
  // One folder per line: the probe's own folder x, and two that stand for linked libraries.
  // "agents/hub" is listed without "agents", so its neighbour agents/list must be refused.
  nimbar::test::writeText(allowed, "x\ncore\nagents/hub\n");
  struct Case {
    const char* include;
    bool passes;
  };
  for (const Case& c : {Case{"core/files.h", true}, Case{"agents/hub/agent_hub.h", true}, Case{"x/mine.h", true},
                        Case{"beside.h", true}, Case{"panel/nimbar_controller.h", false},
                        Case{"agents/list/agent_row_text.h", false}}) {
    SCOPED_TRACE(c.include);
    // Each case overwrites the same source, so the folder holds a single include and the exit
    // status speaks for that one alone.
    nimbar::test::writeText(folder / "source.cpp", std::string("#include \"") + c.include + "\"\n");
    // The definitions come before -P because cmake reads its arguments in order and the script
    // must find them set. NIMBAR_SOURCE_DIR has to be a string literal, as it is joined to its
    // neighbours at compile time.
    const std::string command = "cmake -DFOLDER=" + folder.string() + " -DREL=x -DALLOWED=" + allowed.string() +
                                " -DSTAMP=" + (home / "stamp").string() + " -P " NIMBAR_SOURCE_DIR
                                "/cmake/check_includes.cmake >/dev/null 2>&1";
    // The output is discarded and the exit status alone counts. The cases that must pass also
    // prove that cmake ran, since a missing cmake would fail every case alike.
    EXPECT_EQ(std::system(command.c_str()) == 0, c.passes);
  }
}

// Threads start in core only: elsewhere the build refuses std::thread and
// Qt's global pool, and takes std::this_thread and the background helper.
TEST(Layering, TheBuildRefusesThreadsStartedOutsideCore) {
  nimbar::test::TempHome home;
  const fs::path allowed = home / "allowed";
  nimbar::test::writeText(allowed, "x\ncore\n");
  struct Case {
    const char* folder;
    const char* line;
    bool passes;
  };
  // The same std::thread line appears under x and under core with opposite results, so the folder
  // name given as REL must decide. std::this_thread shows that the check may not simply look for
  // "std::th".
  for (const Case& c : {Case{"x", "std::thread([] {}).detach();", false},
                        Case{"x", "std::jthread loop([] {});", false},
                        Case{"x", "QThreadPool::globalInstance()->start(work);", false},
                        Case{"x", "std::this_thread::sleep_for(pause);", true},
                        Case{"x", "background::enqueue(\"zarn.nimbar.ssh\", work);", true},
                        Case{"core", "std::thread([] {}).detach();", true}}) {
    SCOPED_TRACE(std::string(c.folder) + ": " + c.line);
    const fs::path folder = home / c.folder;
    fs::create_directories(folder);
    // The source has no includes, so a refusal can come from the thread rule alone. It is not
    // valid C++ on its own, with names like work and pause undeclared, and the accepted cases show
    // that this does not matter to the check.
    nimbar::test::writeText(folder / "source.cpp", std::string("void f() { ") + c.line + " }\n");
    const std::string command = "cmake -DFOLDER=" + folder.string() + " -DREL=" + c.folder +
                                " -DALLOWED=" + allowed.string() + " -DSTAMP=" + (home / "stamp").string() +
                                " -P " NIMBAR_SOURCE_DIR "/cmake/check_includes.cmake >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()) == 0, c.passes);
  }
}
