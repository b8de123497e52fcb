// Each library's sources see the headers of their own folder and of the
// libraries they link, nothing else: the compiler itself refuses the rest.
// The probes compile with the very command the build uses for a source of
// the folder (build/compile_commands.json), stopping after the preprocessor.
#include "temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const nlohmann::json& compileCommands() {
  static const nlohmann::json commands = [] {
    std::ifstream in(fs::path(NIMBAR_BINARY_DIR) / "compile_commands.json");
    return nlohmann::json::parse(in, nullptr, false);
  }();
  return commands;
}

// The object file an entry writes, relative to the build folder.
std::string objectOf(const nlohmann::json& entry) {
  std::istringstream words(entry.value("command", ""));
  std::string word;
  while (words >> word)
    if (word == "-o" && words >> word) return word;
  return {};
}

// Whether an entry compiles a source of a library under src/ (a test that
// compiles those sources itself is not one).
bool builtFromSrc(const nlohmann::json& entry) { return objectOf(entry).rfind("src/", 0) == 0; }

// The build's command for a source of the library in src/<folder> (a source
// of the folder, or a batch of them when the library compiles in batches):
// its object lies in the library's own folder of the build.
std::optional<nlohmann::json> entryOf(const std::string& folder) {
  const std::string objects = "src/" + folder + "/CMakeFiles/";
  for (const auto& entry : compileCommands())
    if (objectOf(entry).rfind(objects, 0) == 0) return entry;
  return std::nullopt;
}

// `command` with its source replaced by `probe` and no object written.
std::string probeCommand(const nlohmann::json& entry, const fs::path& probe) {
  std::string command = entry["command"].get<std::string>();
  const std::string source = " -c " + entry["file"].get<std::string>();
  const std::string object = " -o " + objectOf(entry);
  const auto at = command.find(source);
  const auto objectAt = command.find(object);
  if (at == std::string::npos || objectAt == std::string::npos) return {};
  command.replace(at, source.size(), " -E " + probe.string());
  command.replace(command.find(object), object.size(), " -o /dev/null");
  return command;
}

struct Probe {
  bool compiled = false;
  std::string output;
};

// Compiles a file holding only `include` as a source of src/<folder>.
Probe compileInFolder(const nimbar::test::TempHome& home, const std::string& folder, const std::string& include) {
  const auto entry = entryOf(folder);
  if (!entry) return {false, "no source of src/" + folder + " in compile_commands.json"};
  const fs::path probe = home / "probe.cpp";
  const fs::path log = home / "probe.log";
  nimbar::test::writeText(probe, "#include " + include + "\n");
  const std::string command = probeCommand(*entry, probe);
  if (command.empty()) return {false, "unexpected command for src/" + folder};
  const std::string shell = "cd '" + entry->value("directory", "") + "' && " + command + " >'" + log.string() + "' 2>&1";
  const bool compiled = std::system(shell.c_str()) == 0;
  return {compiled, nimbar::test::readText(log)};
}

}  // namespace

TEST(IncludeRoots, NoLibraryHasTheSourceTreeAsAnIncludeRoot) {
  ASSERT_TRUE(compileCommands().is_array()) << "the build writes compile_commands.json";
  const std::string root = "-I" + (fs::path(NIMBAR_SOURCE_DIR) / "src").string();
  int checked = 0;
  for (const auto& entry : compileCommands()) {
    if (!builtFromSrc(entry)) continue;
    std::istringstream words(entry["command"].get<std::string>());
    std::string word;
    while (words >> word) EXPECT_NE(word, root) << entry["file"];
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// A header of a library the folder links compiles; one of a library it does
// not link (a neighbour of the same layer, a higher layer, or QtGui under
// core) is not found at all.
TEST(IncludeRoots, AnIncludeOfALibraryNotLinkedIsNotFound) {
  struct Case {
    const char* folder;
    const char* include;
    bool found;
  };
  const Case cases[] = {
      {"agents/hub", "\"agents/hub/agent_hub.h\"", true},
      {"agents/hub", "\"core/files.h\"", true},
      {"agents/hub", "\"agents/list/agent_row_text.h\"", false},
      {"agents/hub", "\"panel/nimbar_controller.h\"", false},
      {"model", "\"agents/list/agent_row_text.h\"", true},
      {"model", "\"panel/nimbar_controller.h\"", false},
      {"core", "\"core/files.h\"", true},
      {"core", "\"core/gui/colors.h\"", false},
      {"core", "<QColor>", false},
      {"core/gui", "<QColor>", true},
  };
  nimbar::test::TempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + ": " + c.include);
    const Probe probe = compileInFolder(home, c.folder, c.include);
    EXPECT_EQ(probe.compiled, c.found) << probe.output;
    if (!c.found) {
      EXPECT_NE(probe.output.find("No such file or directory"), std::string::npos) << probe.output;
    }
  }
}
