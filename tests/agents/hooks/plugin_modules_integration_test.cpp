// The generated plug-ins run for real: node loads each JavaScript module with
// a fake tool API, python3 loads the Hermes module with a fake `ctx`, and
// every envelope goes over a real Unix socket in a temporary home.

#include "agents/hooks/plugin_texts.h"
#include "core/paths.h"
#include "hook_harness.h"
#include "temp_home.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::ordered_json;

namespace {

// An executable that findExecutable cannot find on the caller's PATH gives an empty string, which
// the tests check before they skip.
std::string which(const char* program) {
  return QStandardPaths::findExecutable(program).toStdString();
}

// JSON text as a value; text that is not JSON (an empty reply) gives a
// discarded value, which equals nothing, so a test fails instead of
// throwing (a throw on the server's thread would end the binary).
Json parsed(const std::string& text) { return Json::parse(text, nullptr, false); }

// The payload of an envelope; an empty object when there is none.
Json payloadIn(const Json& envelope) {
  // value() throws a type error on anything but an object, so a discarded or non-object envelope
  // has to be caught before the lookup.
  if (!envelope.is_object()) return Json::object();
  const Json payload = envelope.value("payload", Json::object());
  // A payload that is present but is, say, a string or null also becomes {}, so callers can chain
  // value() on the result without a check of their own.
  return payload.is_object() ? payload : Json::object();
}

// Payloads of the recorded envelopes; each line must be compact JSON with
// exactly one final line feed.
std::vector<Json> payloads(const std::vector<std::string>& lines) {
  // The whole envelopes are returned, not just their payloads: callers read "mode" or "source" at
  // the top level and go through "payload" for the rest.
  std::vector<Json> found;
  for (const auto& line : lines) {
    const Json envelope = Json::parse(line, nullptr, false);
    // The round trip works because ordered_json keeps the keys in the order they were read and
    // dump() without an indent adds no spaces. A blank after a colon or a second line feed makes
    // the texts differ, and so does a line that is not JSON. As this is an EXPECT, the value is
    // still added and the later indexes stay in step with the connections.
    EXPECT_EQ(line, envelope.dump() + "\n") << line;
    found.push_back(envelope);
  }
  return found;
}

// Gives one name for each envelope, in the same order, with "" where the event name is missing. An
// unexpected envelope therefore shows up in the compared list instead of vanishing from it.
std::vector<std::string> events(const std::vector<Json>& envelopes) {
  std::vector<std::string> names;
  for (const auto& e : envelopes) names.push_back(payloadIn(e).value("hook_event_name", ""));
  return names;
}

// The payload of the first envelope of this event; an empty object when
// none came.
Json payloadOf(const std::vector<Json>& envelopes, const std::string& event) {
  // With several envelopes of one event the earliest in the list wins, so this suits events that a
  // test expects once. The result is a copy that callers may index freely: a missing key reads as
  // null and fails the comparison.
  for (const auto& e : envelopes)
    if (payloadIn(e).value("hook_event_name", "") == event) return payloadIn(e);
  return Json::object();
}

// The envelopes once `count` of them came. A module that has exited has
// sent them all, but the server may still be reading its last connections.
std::vector<Json> arrived(const EnvelopeServer& server, size_t count) {
  // A wait that runs out is not reported here. Whatever has come is returned, and the caller's
  // check of the names or the size fails and shows what is missing. More than `count` envelopes
  // are returned too, since the list is read afresh after the wait.
  waitUntil([&] { return server.envelopes().size() >= count; }, 20000);
  return payloads(server.envelopes());
}

// Runs `program script` in the home folder; the module is copied beside it.
HookOutcome runModule(const TempHome& home, const std::string& program, const std::string& moduleName,
                      std::string_view module, const std::string& scriptName, const std::string& script) {
  // Module and driver must share the home folder: the JavaScript drivers import "./module.mjs",
  // which node resolves beside the driver, and the Python driver puts "." on its search path,
  // which works because a run without a workDir starts in the home folder.
  writeText(home / moduleName, std::string(module));
  writeText(home / scriptName, script);
  HookCall call;
  call.program = program;
  call.args = {(home / scriptName).string()};
  // runHook passes on nothing of the caller's environment, so this is the one source of the
  // "xterm" that tests look for in an envelope's "term".
  call.env = {{"TERM_PROGRAM", "xterm"}};
  return runHook(home.path(), call);
}

// The gate answers: a tool named "rm" is blocked without a reason, "deny"
// with one; every other gate gets {}. Sends are closed without data.
std::optional<std::string> gateReply(const std::string& line) {
  const Json envelope = parsed(line);
  // A line that is not a JSON object is answered like a send. The is_object() test has to come
  // first, because value() would throw on a discarded value.
  if (!envelope.is_object() || envelope.value("mode", "") != "gate") return "";
  const auto tool = payloadIn(envelope).value("tool_name", "");
  // The empty reason makes the module fall back on its own text, which the tests expect as "Denied
  // from Zarn Nimbar"; "deny" below checks that a given reason is passed on unchanged.
  if (tool == "rm") return R"({"block":true,"reason":""})";
  if (tool == "deny") return R"({"block":true,"reason":"not now"})";
  return "{}";
}

// Keeps the handlers the module registers in `on` and then calls them one after another as the
// tool would. The nine calls are expected to give nine envelopes. The three tool_call results are
// collected in `out`, with null for a handler that returned nothing, and printed as the only
// output. Tool call ids are "t-" plus the tool name for the gated calls and "t1" for the observed
// one, which lets the test tell them apart.
const char* piDriver = R"JS(
import ext from "./module.mjs";
const on = {};
ext({ on: (name, fn) => { on[name] = fn; } });
const ctx = { cwd: "/work/p", sessionManager: { getSessionId: () => "s1" }, model: { id: "m1" } };
const out = [];
await on.session_start({}, ctx);
await on.before_agent_start({ prompt: "hello" }, ctx);
for (const tool of ["ls", "rm", "deny"]) {
  const r = await on.tool_call({ toolName: tool, toolCallId: "t-" + tool, input: { command: tool } }, ctx);
  out.push(r === undefined ? null : r);
}
await on.tool_execution_start({ toolName: "ls", toolCallId: "t1", args: { command: "ls" } }, ctx);
await on.tool_execution_end({ toolName: "ls", toolCallId: "t1", isError: true }, ctx);
await on.session_before_compact({}, ctx);
await on.agent_end({ messages: [{ role: "user", content: [] },
  { role: "assistant", stopReason: "stop", content: [{ type: "text", text: "a" }, { type: "tool" }, { type: "text", text: "b" }] }] }, ctx);
console.log(JSON.stringify(out));
)JS";

}  // namespace

// Runs the same driver against both variants, each with its own home and server, so that no
// envelope of one run can be counted in the other.
TEST(PluginModules, PiFamilyAsksBeforeEachToolCall) {
  const auto node = which("node");
  if (node.empty()) NIMBAR_SKIP_MISSING_TOOL("node is not installed");
  for (const std::string key : {"pi", "omp"}) {
    SCOPED_TRACE(key);
    TempHome home;
    // The server has to exist before the module runs. Its socket path is derived from the same
    // folder that the run gets as HOME.
    EnvelopeServer server(agentSocketPath(home.path()), gateReply);
    const std::string text = key == "pi" ? std::string(agentPiExtensionSource) : agentScriptPluginSource(key);
    const auto run = runModule(home, node, "module.mjs", text, "driver.mjs", piDriver);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(parsed(run.out), Json::parse(R"([null,{"block":true,"reason":"Denied from Zarn Nimbar"},
                                                     {"block":true,"reason":"not now"}])"));
    const auto envelopes = arrived(server, 9);
    auto names = events(envelopes);
    // Each envelope travels over its own connection, so the names are sorted and the test does not
    // depend on the order of arrival. The four PreToolUse entries are the three gated calls and
    // the one tool_execution_start.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PostToolUseFailure", "PreCompact", "PreToolUse", "PreToolUse",
                                               "PreToolUse", "PreToolUse", "SessionStart", "Stop",
                                               "UserPromptSubmit"}));
    for (const auto& e : envelopes) {
      EXPECT_EQ(e["source"], key);
      EXPECT_EQ(e["term"], "xterm");
      EXPECT_EQ(e["payload"]["session_id"], "s1");
      EXPECT_EQ(e["payload"]["cwd"], "/work/p");
      EXPECT_EQ(e["payload"]["model"], "m1");
      if (e["mode"] == "gate") {
        EXPECT_TRUE(e["pid"].is_number());
        // Only gates are checked for this id: the observed start of "ls" is also a PreToolUse, but
        // it carries "t1".
        EXPECT_EQ(e["payload"]["tool_use_id"], "t-" + e["payload"]["tool_name"].get<std::string>());
      } else {
        EXPECT_EQ(e["mode"], "send");
      }
    }
    EXPECT_EQ(payloadOf(envelopes, "UserPromptSubmit")["prompt"], "hello");
    // The last assistant message has the parts text "a", a tool and text "b": the tool part is
    // left out and the texts are joined with a line feed.
    EXPECT_EQ(payloadOf(envelopes, "Stop")["last_assistant_message"], "a\nb");
  }
}

// Covers two modules in turn, each with its own home and server. The first driver emits seven
// events and expects five envelopes, so a repeated busy status must not be reported as a new
// prompt each time.
TEST(PluginModules, OpenCodeOneAndAmpReportEvents) {
  const auto node = which("node");
  if (node.empty()) NIMBAR_SKIP_MISSING_TOOL("node is not installed");
  TempHome home;
  EnvelopeServer server(agentSocketPath(home.path()), gateReply);
  const auto run = runModule(home, node, "module.mjs", agentScriptPluginSource("mimo"), "driver.mjs", R"JS(
import { ZarnNimbar } from "./module.mjs";
const plugin = await ZarnNimbar({ directory: "/work/o" });
const emit = (type, properties) => plugin.event({ event: { type, properties } });
await emit("session.created", { info: { id: "s1" } });
await emit("session.status", { sessionID: "s1", status: { type: "busy" } });
await emit("session.status", { sessionID: "s1", status: { type: "busy" } });
await emit("message.updated", { info: { id: "m1", role: "user" } });
await emit("message.part.updated", { part: { type: "text", messageID: "m1", sessionID: "s1", text: "fix it" } });
await emit("message.part.updated", { part: { type: "tool", sessionID: "s1", tool: "bash", state: { status: "running" } } });
await emit("session.error", { sessionID: "s1", error: { name: "Boom", data: {} } });
)JS");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto envelopes = arrived(server, 5);
  auto names = events(envelopes);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"PreToolUse", "SessionStart", "StopFailure", "UserPromptSubmit",
                                             "UserPromptSubmit"}));
  // The running tool part has no input, and the module must still send an empty object instead of
  // leaving the field out.
  EXPECT_EQ(payloadOf(envelopes, "PreToolUse")["tool_input"], Json::object());
  // The error's data is empty, so its name is what must be reported.
  EXPECT_EQ(payloadOf(envelopes, "StopFailure")["error"], "Boom");
  for (const auto& e : envelopes) EXPECT_EQ(e["source"], "mimo");

  // A second home gives the Amp module another socket, so the mimo envelopes above cannot slip
  // into the counts below.
  TempHome ampHome;
  EnvelopeServer ampServer(agentSocketPath(ampHome.path()), gateReply);
  const auto amp = runModule(ampHome, node, "module.mjs", agentAmpPluginSource, "driver.mjs", R"JS(
import plugin, { description } from "./module.mjs";
const on = {};
plugin({ on: (name, fn) => { on[name] = fn; }, workspace: { root: "file:///work/amp" } });
if (on["tool.call"]) throw new Error("Amp must not decide tool calls");
on["agent.start"]({ thread: { id: "t1" }, message: "go" });
on["tool.result"]({ thread: { id: "t1" }, tool: "Bash", toolUseID: "u1" });
console.log(description);
)JS");
  // This also checks that no "tool.call" handler was registered: the driver throws if there is
  // one, and node then exits with a non-zero status.
  ASSERT_EQ(amp.exitCode, 0) << amp.err;
  EXPECT_EQ(amp.out, "Shows Amp threads in the Zarn Nimbar notch.\n");
  envelopes = arrived(ampServer, 2);
  ASSERT_EQ(envelopes.size(), 2u);
  for (const auto& e : envelopes) {
    EXPECT_EQ(e["source"], "amp");
    EXPECT_EQ(e["payload"]["cwd"], "/work/amp");
    EXPECT_EQ(e["payload"]["session_id"], "t1");
  }
}

TEST(PluginModules, OpenCodeTwoQueuesAndAnswersPermissions) {
  const auto node = which("node");
  if (node.empty()) NIMBAR_SKIP_MISSING_TOOL("node is not installed");
  TempHome home;
  // p1 is allowed from the panel; p2 is held until OpenCode answers it.
  EnvelopeServer server(agentSocketPath(home.path()), [&](const std::string& line) -> std::optional<std::string> {
    const Json envelope = parsed(line);
    if (!envelope.is_object() || envelope.value("mode", "") != "wait") return "";
    // The driver asks with the action "bash"; the match is on "Bash" because the module
    // capitalises the tool name before it sends it.
    if (payloadIn(envelope).value("tool_name", "") == "Bash")
      return R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
    // Tells the driver that the request for p2 has reached the server. The driver polls for this
    // file in its working folder, which is the home folder, and only then yields
    // permission.replied. Without it the reply could overtake the request, and nothing would show
    // that a pending one is given up.
    writeText(home / "held", "");
    return std::nullopt;
  });
  // The event stream is a generator that paces itself. It asks for p2 only after the module has
  // called permission.reply for p1, which fixes the order of the two requests, and it ends p2 only
  // once the server holds it.
  const auto run = runModule(home, node, "module.mjs", agentOpenCode2PluginSource, "driver.mjs", R"JS(
import fs from "node:fs";
import plugin from "./module.mjs";
let replied;
const reply = new Promise((r) => { replied = r; });
const waitFor = async (file) => { while (!fs.existsSync(file)) await new Promise((r) => setTimeout(r, 20)); };
async function* events() {
  yield { type: "session.created", data: { info: { id: "s1" } } };
  yield { type: "session.execution.started", data: { sessionID: "s1" } };
  yield { type: "session.tool.input.started", data: { sessionID: "s1", callID: "c1", name: "bash" } };
  yield { type: "session.tool.called", data: { sessionID: "s1", callID: "c1", input: { command: "ls" } } };
  yield { type: "session.tool.success", data: { sessionID: "s1", callID: "c1" } };
  yield { type: "session.text.ended", data: { sessionID: "s1", text: "done" } };
  yield { type: "session.execution.succeeded", data: { sessionID: "s1" } };
  yield { type: "session.created", data: {} };
  yield { type: "permission.asked", data: { id: "p1", sessionID: "s1", action: "bash", resources: ["ls", "pwd"], source: { id: "u1" } } };
  await reply;
  yield { type: "permission.asked", data: { id: "p2", sessionID: "s1", action: "edit", resources: ["/a"] } };
  await waitFor("held");
  yield { type: "permission.replied", data: { requestID: "p2" } };
}
await plugin.setup({ location: { directory: "/work/o2" }, event: { subscribe: events },
  permission: { reply: async (r) => { console.log(JSON.stringify(r)); replied(); } } });
)JS");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The driver prints one line for each reply. An answer to p2 as well would add a second line,
  // the output would no longer parse as one JSON value, and the comparison would fail.
  EXPECT_EQ(parsed(run.out), Json::parse(R"({"sessionID":"s1","requestID":"p1","decision":"once"})"));
  // Eleven events give nine envelopes: the start of the tool input and the session.created without
  // an id are expected to send nothing of their own.
  const auto envelopes = arrived(server, 9);
  ASSERT_EQ(envelopes.size(), 9u);
  // Compared unsorted, so this also checks that the module sends its envelopes in the order of the
  // events.
  EXPECT_EQ(events(envelopes),
            (std::vector<std::string>{"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse",
                                      "AgentMessage", "Stop", "PermissionRequest", "PermissionRequest",
                                      "PostToolUse"}));
  // The session.tool.called event has no tool name, only the call id "c1". The name has to be
  // remembered from session.tool.input.started, and again for the success event behind the next
  // envelope.
  EXPECT_EQ(envelopes[2]["payload"]["tool_name"], "Bash");
  EXPECT_EQ(envelopes[3]["payload"]["tool_name"], "Bash");
  // The event that ends the execution carries no text, so "done" must come from the earlier
  // session.text.ended of the same session.
  EXPECT_EQ(envelopes[5]["payload"]["last_assistant_message"], "done");
  EXPECT_EQ(envelopes[6]["mode"], "wait");
  // The resources are kept as a list and also joined with line feeds into a command: "ls" and
  // "pwd" become "ls\npwd".
  EXPECT_EQ(envelopes[6]["payload"]["tool_input"], Json::parse(R"({"resources":["ls","pwd"],"command":"ls\npwd"})"));
  EXPECT_EQ(envelopes[6]["payload"]["tool_use_id"], "u1");
  // The permission.replied event names only the request p2, so the tool and the file path here
  // must come from what was kept when it was asked.
  EXPECT_EQ(envelopes[8]["payload"]["tool_name"], "Edit");
  EXPECT_EQ(envelopes[8]["payload"]["tool_input"]["file_path"], "/a");
  for (const auto& e : envelopes) {
    // Empty although runModule sets TERM_PROGRAM to "xterm" for this run too, unlike the envelopes
    // of the pi and Hermes modules.
    EXPECT_EQ(e["term"], "");
    EXPECT_EQ(e["payload"]["cwd"], "/work/o2");
  }
}

TEST(PluginModules, HermesSendsAndGates) {
  const auto python = which("python3");
  if (python.empty()) NIMBAR_SKIP_MISSING_TOOL("python3 is not installed");
  TempHome home;
  EnvelopeServer server(agentSocketPath(home.path()), [](const std::string& line) -> std::optional<std::string> {
    // The mode is not looked at, so any envelope for the tool "hold" is left unanswered, not just
    // its gate. All other lines, including unreadable ones, go on to gateReply.
    if (payloadIn(parsed(line)).value("tool_name", "") == "hold") return std::nullopt;
    return gateReply(line);
  });
  const auto run = runModule(home, python, "hermes_plugin.py", agentHermesPluginSource, "driver.py", R"PY(
import json, sys
sys.path.insert(0, ".")
import hermes_plugin as plugin
hooks = {}
class Ctx:
    def register_hook(self, name, callback):
        hooks[name] = callback
plugin.register(Ctx())
out = []
hooks["on_session_start"](session_id="h1")
hooks["pre_llm_call"](task_id="h1", user_message="hi")
for tool in ["ls", "rm", "deny", "hold"]:
    # Answered gates get all the time a slow machine needs; the held one
    # shows the time-out.
    plugin.GATE_SECONDS = 0.5 if tool == "hold" else 20
    out.append(hooks["pre_tool_call"](session_id="h1", tool_name=tool, args={"c": tool}, tool_call_id="c-" + tool))
hooks["post_llm_call"](session_id="h1", assistant_response="ok")
hooks["pre_approval_request"](session_id="h1", command="rm -rf /")
print(json.dumps(out))
)PY");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The first null is the allowed "ls". The last is "hold": with no answer within its 0.5 seconds
  // the hook returns None, so a gate that times out does not block the tool.
  EXPECT_EQ(parsed(run.out), Json::parse(R"([null,{"action":"block","message":"Denied from Zarn Nimbar"},
                                                  {"action":"block","message":"not now"},null])"));
  // The last two are sends the module made just before it exited.
  const auto envelopes = arrived(server, 12);
  ASSERT_EQ(envelopes.size(), 12u) << ::testing::PrintToString(events(envelopes));
  // The order is checked as well. Each of the four tools accounts for two PreToolUse envelopes, a
  // send and then a gate, which makes eight; with the four other hooks that gives twelve.
  EXPECT_EQ(events(envelopes),
            (std::vector<std::string>{"SessionStart", "UserPromptSubmit", "PreToolUse", "PreToolUse",
                                      "PreToolUse", "PreToolUse", "PreToolUse", "PreToolUse", "PreToolUse",
                                      "PreToolUse", "Stop", "Notification"}));
  EXPECT_EQ(envelopes[1]["payload"]["prompt"], "hi");
  EXPECT_EQ(envelopes[2]["mode"], "send");
  EXPECT_EQ(envelopes[3]["mode"], "gate");
  EXPECT_EQ(envelopes[3]["payload"]["tool_use_id"], "c-ls");
  EXPECT_EQ(envelopes[11]["payload"]["notification_type"], "permission_prompt");
  for (const auto& e : envelopes) {
    EXPECT_EQ(e["source"], "hermes");
    EXPECT_EQ(e["term"], "xterm");
    // This includes the prompt, whose hook was called with task_id="h1" and no session_id.
    EXPECT_EQ(e["payload"]["session_id"], "h1");
  }
}

// Checks only that each text parses, and so needs no server: node --check and py_compile do not
// run the code. It covers modules that no other test here loads, such as "opencode" and "gajae".
TEST(PluginModules, EveryTextCompiles) {
  const auto node = which("node");
  const auto python = which("python3");
  // Both tools are needed; if either is missing the whole test is skipped, not just its half.
  if (node.empty() || python.empty()) NIMBAR_SKIP_MISSING_TOOL("node or python3 is not installed");
  TempHome home;
  const std::pair<std::string, std::string> modules[] = {
      {"opencode", std::string(agentOpenCodePluginSource)}, {"opencode2", std::string(agentOpenCode2PluginSource)},
      {"pi", std::string(agentPiExtensionSource)},           {"mimo", agentScriptPluginSource("mimo")},
      {"omp", agentScriptPluginSource("omp")},               {"gajae", agentScriptPluginSource("gajae")},
      {"amp", agentScriptPluginSource("amp")},             {"openclaw", std::string(agentOpenClawPluginSource)},
      {"dsh", std::string(agentDshPluginSource)}};
  for (const auto& [name, text] : modules) {
    // The .mjs ending makes node parse the text as an ES module, in which import and export are
    // allowed.
    writeText(home / (name + ".mjs"), text);
    HookCall call{.args = {"--check", (home / (name + ".mjs")).string()}, .program = node};
    const auto run = runHook(home.path(), call);
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
  }
  writeText(home / "hermes.py", std::string(agentHermesPluginSource));
  // py_compile run as a module exits with a non-zero status when the file has a syntax error.
  HookCall call{.args = {"-m", "py_compile", (home / "hermes.py").string()}, .program = python};
  EXPECT_EQ(runHook(home.path(), call).exitCode, 0);
}

// The driver makes nine calls without awaiting them and expects five envelopes. The four that must
// send nothing are the user message with empty content, the assistant message that stopped for a
// tool use, the session start with an empty context and the tool call without arguments.
TEST(PluginModules, OpenClawReportsInOrder) {
  const auto node = which("node");
  if (node.empty()) NIMBAR_SKIP_MISSING_TOOL("node is not installed");
  TempHome home;
  EnvelopeServer server(agentSocketPath(home.path()), gateReply);
  const auto run = runModule(home, node, "module.mjs", agentOpenClawPluginSource, "driver.mjs", R"JS(
import plugin from "./module.mjs";
const on = {};
plugin.register({ on: (name, fn) => { on[name] = fn; } });
const ctx = { sessionKey: "k1", workspaceDir: "/work/c", modelId: "m" };
if (on.session_start({}, ctx) !== undefined) throw new Error("handlers return nothing");
on.before_message_write({ message: { role: "user", content: [{ type: "text", text: "go" }, { type: "image" }] } }, ctx);
on.before_message_write({ message: { role: "user", content: "" } }, ctx);
on.before_tool_call({ toolName: "exec", params: { command: "ls" }, toolCallId: "t1" }, ctx);
on.after_tool_call({ toolName: "exec", toolCallId: "t1", error: "boom" }, ctx);
on.before_message_write({ message: { role: "assistant", stopReason: "toolUse", content: "x" } }, ctx);
on.before_message_write({ message: { role: "assistant", stopReason: "aborted", content: { body: "half" } } }, ctx);
on.session_start({}, {});
on.before_tool_call(undefined, undefined);
)JS");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto envelopes = arrived(server, 5);
  ASSERT_EQ(envelopes.size(), 5u) << ::testing::PrintToString(events(envelopes));
  // The names are not sorted: although the handlers return at once, the envelopes must arrive in
  // the order of the calls.
  EXPECT_EQ(events(envelopes), (std::vector<std::string>{"SessionStart", "UserPromptSubmit", "PreToolUse",
                                                         "PostToolUseFailure", "StopFailure"}));
  // The message holds a text part and an image part; only the text makes up the prompt.
  EXPECT_EQ(envelopes[1]["payload"]["prompt"], "go");
  EXPECT_EQ(envelopes[3]["payload"]["error"], "boom");
  // Here the content is an object with a "body", the third shape after a list of parts and a plain
  // string. The stop reason "aborted" turns the event into a StopFailure and is reported as its
  // error.
  EXPECT_EQ(envelopes[4]["payload"]["last_assistant_message"], "half");
  EXPECT_EQ(envelopes[4]["payload"]["error"], "aborted");
  for (const auto& e : envelopes) {
    EXPECT_EQ(e["bundle"], "ai.openclaw.mac");
    EXPECT_EQ(e["payload"]["session_id"], "k1");
    EXPECT_EQ(e["payload"]["cwd"], "/work/c");
  }
}

TEST(PluginModules, DshAsksForApprovals) {
  const auto node = which("node");
  if (node.empty()) NIMBAR_SKIP_MISSING_TOOL("node is not installed");
  TempHome home;
  EnvelopeServer server(agentSocketPath(home.path()), [](const std::string& line) -> std::optional<std::string> {
    const Json envelope = parsed(line);
    if (!envelope.is_object() || envelope.value("mode", "") != "wait") return "";
    const std::string tool = payloadIn(envelope).value("tool_name", "");
    // The tool name doubles as the decision: a request for "deny" is answered with
    // "behavior":"deny". Any other name, such as "closed", falls through to the empty reply.
    if (tool == "allow" || tool == "deny")
      return R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":")" + tool + "\"}}}";
    return "";  // closed without an answer
  });
  // The approval requests give only a tool name and the call id "c1"; the arguments are in the
  // tools/pre-execute event before them, so the order of these calls matters.
  const auto run = runModule(home, node, "module.mjs", agentDshPluginSource, "driver.mjs", R"JS(
import { apply, name } from "./module.mjs";
const on = {};
apply({ on: (event, fn) => { on[event] = fn; } });
const out = [name];
on["session/created"]({ session: { id: "d1", cwd: "/work/d" } });
on["tools/pre-execute"]({ name: "bash", callId: "c1", arguments: { command: "rm" } }, (i) => "next");
for (const tool of ["allow", "deny", "closed"])
  out.push(await on["approval/request"]({ toolName: tool, callId: "c1" }, null));
out.push(on["tools/post-execute"]({ name: "bash", callId: "c1", result: { isError: true } }, null));
on["agent/status"]({ status: "idle" });
console.log(JSON.stringify(out));
)JS");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // In order: the module's name, the outcomes of allow, deny and a connection closed without an
  // answer, and the result that tools/post-execute hands back unchanged. A closed connection must
  // give "unavailable", neither an approval nor a rejection.
  EXPECT_EQ(parsed(run.out),
            Json::parse(R"(["zarn-nimbar","allowed-once","rejected","unavailable",{"isError":true}])"));
  const auto envelopes = arrived(server, 7);
  auto names = events(envelopes);
  // Sorted because the test does not rely on the order in which separate connections arrive.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"PermissionRequest", "PermissionRequest", "PermissionRequest",
                                             "PostToolUseFailure", "PreToolUse", "SessionStart", "Stop"}));
  for (const auto& e : envelopes) {
    EXPECT_EQ(e["source"], "dsh");
    // Only session/created carries the id and the folder, so the module must apply "d1" to the
    // later events, which do not name a session.
    EXPECT_EQ(e["payload"]["session_id"], "d1");
    if (e["mode"] == "wait") {
      // The same arguments are expected for all three requests, since each refers to call "c1",
      // which was announced with the command "rm".
      EXPECT_EQ(e["payload"]["tool_input"], Json::parse(R"({"command":"rm"})"));
      EXPECT_TRUE(e["pid"].is_number());
    }
  }
}
