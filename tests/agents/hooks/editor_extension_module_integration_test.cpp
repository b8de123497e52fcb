// The editor extension's module runs for real under node, in a temporary
// home, with a fake `vscode` module standing in for the editor window.

#include "agents/hooks/editor_extension.h"
#include "hook_harness.h"
#include "temp_home.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <nlohmann/json.hpp>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::json;

namespace {

// One window with five terminals: one whose pid arrives late, one whose pid
// cannot be read, one without a pid, and two plain ones.
const char* fakeVscode = R"JS(
const later = (value) => new Promise((r) => setTimeout(() => r(value), 20));
const shown = [];
const terminal = (name, processId) => ({ name, get processId() { return processId(); },
  show(preserveFocus) { shown.push(name + (preserveFocus ? " (focus kept)" : "")); } });
module.exports = {
  shown,
  window: { terminals: [
    terminal("slow", () => later(101)),
    terminal("broken", () => Promise.reject(new Error("gone"))),
    terminal("none", () => Promise.resolve(undefined)),
    terminal("fast", () => Promise.resolve(202)),
    terminal("other", () => Promise.resolve(303)),
  ] },
  workspace: { name: "proj" },
  env: { appName: "Fake Code" },
};
)JS";

// Runs each case of cases.json: writes the request, lets two checks meet
// (as a folder event and the timer do), then looks once more, and records
// the answers and the terminals shown. The first request must be answered
// by the extension's own watching, without help.
const char* driver = R"JS(
const fs = require("fs");
const os = require("os");
const path = require("path");
const folder = path.join(os.homedir(), ".zarn-nimbar", "editor");
const requestFile = path.join(folder, "focus-request.json");

let tick;
const realSetInterval = global.setInterval;
global.setInterval = (fn, ms) => { if (ms === 1000) tick = fn; return realSetInterval(fn, ms); };

const vscode = require("vscode");
const extension = require("./ext/extension.js");
const context = { subscriptions: [] };
extension.activate(context);
if (!tick) throw new Error("no check every second");

const answers = () => {
  const found = {};
  for (const name of fs.readdirSync(folder))
    if (name !== "focus-request.json") {
      found[name] = JSON.parse(fs.readFileSync(path.join(folder, name), "utf8"));
      fs.unlinkSync(path.join(folder, name));
    }
  return found;
};

(async () => {
  const cases = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
  const results = [];
  for (const [index, c] of cases.entries()) {
    vscode.workspace.name = c.workspace === undefined ? "proj" : c.workspace;
    const request = { id: c.id, pids: c.pids };
    if (c.age !== null) request.time = Date.now() - c.age;
    fs.writeFileSync(requestFile + ".tmp", JSON.stringify(request));
    fs.renameSync(requestFile + ".tmp", requestFile);
    if (index === 0)
      while (fs.readdirSync(folder).length < 2) await new Promise((r) => setTimeout(r, 10));
    await Promise.all([tick(), tick()]);
    await tick();
    results.push({ answers: answers(), shown: vscode.shown.splice(0) });
  }
  for (const s of context.subscriptions) s.dispose();
  extension.deactivate();
  console.log(JSON.stringify(results));
  // Once disposed nothing may keep the process alive.
  setTimeout(() => { console.error("still running after dispose"); process.exit(3); }, 5000).unref();
})();
)JS";

// One request put to the extension and what must come of it. The cases run in order inside a
// single node process, so what the extension remembers from one case carries over to the next.
struct FocusCase {
  const char* what;
  // The driver turns the age into a time just before it writes the request, so a slow start of
  // node does not make a request stale. Without a workspace the window's name is "proj"; null
  // leaves the window without a name.
  Json request;  // id, pids, age in ms (null: no time), workspace (optional)
  // Cases without an answer need Json::object(). Empty braces would make a null, which differs
  // from the empty object the driver reports.
  Json answers;  // file name -> answer
  // Names in the order shown. The fake terminal adds " (focus kept)" when asked to preserve the
  // focus, so a bare name also proves that the terminal took it.
  std::vector<std::string> shown;
};

}  // namespace

TEST(EditorExtensionModule, ParsesUnderNode) {
  const auto node = QStandardPaths::findExecutable("node").toStdString();
  if (node.empty()) NIMBAR_SKIP_MISSING_TOOL("node is not installed");
  TempHome home;
  writeText(home / "extension.js", std::string(agentEditorExtensionSource));
  HookCall call;
  call.program = node;
  // With --check node parses the file without running it, so no vscode module is needed here.
  call.args = {"--check", (home / "extension.js").string()};
  const auto run = runHook(home.path(), call);
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(EditorExtensionModule, AnswersEachFreshRequestOnceFromTheOwningTerminal) {
  const auto node = QStandardPaths::findExecutable("node").toStdString();
  if (node.empty()) NIMBAR_SKIP_MISSING_TOOL("node is not installed");
  const std::string uuid = "3F2504E0-4F89-11D3-9A0C-0305e82c3301";
  // The first case must be one that gets an answer, because the driver waits for an answer file
  // before it goes on. The last case relies on the second: the same id was the last one answered,
  // so pid 303 is not shown although its terminal exists. In the second case "slow" wins over
  // "other" by its place in the window, even though 303 is listed first and 101 arrives late. The
  // id "../../x/y.z" shrinks to "xyz" in the file name but comes back whole in the answer.
  const FocusCase cases[] = {
      {"a UUID keeps its letters, digits and hyphens",
       {{"id", uuid}, {"pids", {202}}, {"age", 0}},
       {{"focus-" + uuid + ".json", {{"id", uuid}, {"title", "proj"}, {"app", "Fake Code"}}}},
       {"fast"}},
      {"other characters leave the file name; the first owning terminal in order wins",
       {{"id", "../../x/y.z"}, {"pids", {303, 101}}, {"age", 4000}, {"workspace", nullptr}},
       {{"focus-xyz.json", {{"id", "../../x/y.z"}, {"title", ""}, {"app", "Fake Code"}}}},
       {"slow"}},
      {"a request 6 s old", {{"id", "old"}, {"pids", {202}}, {"age", 6000}}, Json::object(), {}},
      {"a request without a time", {{"id", "timeless"}, {"pids", {202}}, {"age", nullptr}}, Json::object(), {}},
      {"no pid of any terminal", {{"id", "elsewhere"}, {"pids", {999, 0}}, {"age", 0}}, Json::object(), {}},
      {"pids not a list", {{"id", "bad"}, {"pids", 202}, {"age", 0}}, Json::object(), {}},
      {"the id answered last, seen again", {{"id", "../../x/y.z"}, {"pids", {303}}, {"age", 0}}, Json::object(), {}},
  };
  TempHome home;
  writeText(home / "ext/extension.js", std::string(agentEditorExtensionSource));
  // Node looks for modules in the node_modules folders above the requiring file, so this one
  // serves both driver.js and ext/extension.js.
  writeText(home / "node_modules/vscode/index.js", fakeVscode);
  writeText(home / "driver.js", driver);
  Json requests = Json::array();
  for (const auto& c : cases) requests.push_back(c.request);
  // The requests go through a file, and the expected answers stay on this side, so the driver
  // knows nothing of what should happen.
  writeText(home / "cases.json", requests.dump());

  HookCall call;
  call.program = node;
  call.args = {(home / "driver.js").string(), (home / "cases.json").string()};
  // The driver and the extension meet in a folder below the home directory, so node has to run
  // with the temporary home as its own.
  const auto run = runHook(home.path(), call);
  // A zero exit says more than that the script ran: the driver throws if no check every second was
  // set up, and exits with 3 if something still keeps node alive five seconds after dispose.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json results = Json::parse(run.out);
  // The sizes must agree before the loop indexes the results by case number.
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(results[i]["answers"], cases[i].answers);
    // Answers are keyed by file name, so a second answer to one request would just overwrite the
    // first. The list of shown terminals is what reveals two checks both acting on it.
    EXPECT_EQ(results[i]["shown"].get<std::vector<std::string>>(), cases[i].shown);
  }
}
