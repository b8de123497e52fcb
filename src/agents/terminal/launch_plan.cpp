/*
 * Plans and carries out the start of a new agent session. agentLaunchPlan turns a request into one
 * step (a link, a terminal program's argv or a tmux command) and runAgentLaunch executes it,
 * blocking on the tools and child processes involved. agentLaunchCommand builds the shell text
 * both terminal paths use, and programs started detached get the environment
 * agentLaunchEnvironment filters. The tool runners and the PATH search at the end serve tmux and
 * the detached start.
 */
#include "agents/terminal/launch_plan.h"

#include "agents/hub/agent_process.h"
#include "agents/list/agent_session_places.h"
#include "agents/terminal/agent_jump.h"
#include "agents/terminal/agent_tmux.h"
#include "agents/terminal/terminal_hooks.h"
#include "core/background.h"
#include "core/language.h"
#include "core/process_run.h"
#include "core/text.h"
#include "platform/desktop_apps.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace nimbar {

namespace {

// Splits at the first '=', so "A=b=c" gives the name A and the value "b=c". Entries without '='
// are dropped, and the last of two equal names wins.
std::vector<std::string> environmentEntries() {
  std::map<std::string, std::string> map;
  for (const auto& entry : processEnvironment()) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos) map[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : agentLaunchEnvironment(map)) out.push_back(name + "=" + value);
  return out;
}

// The terminal line: into the folder, the agent, then an interactive shell
// so that the window stays once the agent ends.
std::vector<std::string> terminalArgv(const std::string& program, const std::string& cwd, const std::string& command) {
  // `&&` binds the agent to a successful cd, while the part after `;` runs in either case: a
  // missing folder still leaves the user with a shell. The line is a single argument that the
  // shell parses, so folder and shell path need quoting.
  const auto shell = userLoginShell();
  const auto line = "cd " + shellQuoted(cwd) + " && " + command + "; exec " + shellQuoted(shell) + " -i";
  return {program, "-e", shell, "-i", "-c", line};
}

std::optional<std::string> claudeDesktopLink(const AgentLaunchRequest& request) {
  QUrlQuery query;
  query.addQueryItem("folder", QString::fromStdString(request.cwd));
  const auto prompt = trimmedText(request.prompt);
  if (!prompt.empty()) query.addQueryItem("q", QString::fromStdString(prompt));
  QString encoded = query.toString(QUrl::FullyEncoded);
  // The query encoder leaves a literal plus alone, and form-style readers take it for a space.
  // "a+b" therefore goes out as "a%2Bb".
  encoded.replace("+", "%2B");
  QUrl url;
  url.setScheme("claude");
  url.setHost("code");
  url.setPath("/new");
  // Strict mode makes the URL invalid on a malformed query instead of repairing it, which the next
  // check turns into no link.
  url.setQuery(encoded, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url.toString(QUrl::FullyEncoded).toStdString();
}

// Opens a window, types the command into it and then tries to raise the terminal showing tmux.
// Failing to create the window or to type ends the launch with false; the raising has no effect on
// the result.
bool tmuxLaunch(const AgentLaunchStep& step) {
  auto tmux = agentTmuxPath();
  if (!tmux) return false;
  auto window = agentRunTool(*tmux, {"new-window", "-P", "-F", "#{window_id}", "-c", step.cwd});
  if (!window || window->empty()) return false;
  // With -l the text is typed literally, so a command that spells a key name is not taken for that
  // key, and `--` ends the options. Enter has to be a key press, hence the separate call without
  // -l.
  if (!agentRunTool(*tmux, {"send-keys", "-t", *window, "-l", "--", step.command})) return false;
  if (!agentRunTool(*tmux, {"send-keys", "-t", *window, "Enter"})) return false;
  // Raise the terminal that shows the most recently active client, else
  // the app the sessions named; not finding one is no failure.
  std::optional<int32_t> owner;
  // Lines must hold exactly two numbers, others are skipped. From "1700 41" and "1800 52" the
  // client with pid 52 is chosen; on equal activity the earlier line stays. With no client the pid
  // stays 0 and no owner is looked up.
  if (auto clients = agentRunTool(*tmux, {"list-clients", "-F", "#{client_activity} #{client_pid}"})) {
    int64_t best = -1;
    int32_t pid = 0;
    std::istringstream in(*clients);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      int64_t activity = 0;
      int32_t client = 0;
      std::string rest;
      if ((fields >> activity >> client) && !(fields >> rest) && activity > best) best = activity, pid = client;
    }
    if (pid > 1) owner = agentDesktopApps().windowOwner(agentAncestorPids(pid, 12));
  }
  if (owner)
    agentDesktopApps().activatePid(*owner);
  else if (!step.outer.empty())
    agentDesktopApps().activate(step.outer);
  return true;
}

}  // namespace

// agentLaunchTargetFromRaw searches this list, so a target left out of it cannot be read back from
// its raw name.
const std::vector<AgentLaunchTarget>& agentLaunchTargets() {
  static const std::vector<AgentLaunchTarget> all{AgentLaunchTarget::claudeDesktop, AgentLaunchTarget::ghostty,
                                                  AgentLaunchTarget::iterm, AgentLaunchTarget::terminal,
                                                  AgentLaunchTarget::tmux};
  return all;
}

std::string agentLaunchTargetRaw(AgentLaunchTarget target) {
  switch (target) {
    case AgentLaunchTarget::claudeDesktop: return "claudeDesktop";
    case AgentLaunchTarget::ghostty: return "ghostty";
    case AgentLaunchTarget::iterm: return "iterm";
    case AgentLaunchTarget::terminal: return "terminal";
    case AgentLaunchTarget::tmux: return "tmux";
  }
  return "terminal";
}

std::optional<AgentLaunchTarget> agentLaunchTargetFromRaw(const std::string& raw) {
  for (auto target : agentLaunchTargets())
    if (agentLaunchTargetRaw(target) == raw) return target;
  return std::nullopt;
}

std::string agentLaunchTargetName(AgentLaunchTarget target) {
  switch (target) {
    case AgentLaunchTarget::claudeDesktop: return L("Claude 桌面版", "Claude Desktop");
    case AgentLaunchTarget::ghostty: return "Ghostty";
    case AgentLaunchTarget::iterm: return "iTerm";
    case AgentLaunchTarget::terminal: return L("终端", "Terminal");
    case AgentLaunchTarget::tmux: return "tmux";
  }
  return "";
}

bool agentLaunchTargetSupports(AgentLaunchTarget target, const std::string& tool) {
  return target != AgentLaunchTarget::claudeDesktop || tool == "claude";
}

// Text that is ASCII throughout takes the plain quoting. Otherwise printf rebuilds the bytes:
// "é-1" becomes "$(printf '\303\251\0551')", and the double quotes keep the result one word.
std::string agentAsciiShellWord(const std::string& text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 128;
  if (ascii) return shellQuoted(text);
  std::string bytes;
  for (unsigned char c : text) {
    // Besides non-ASCII and control bytes, four characters are escaped: % would start a format
    // directive, a quote would end the quoted format, a leading - could read as an option, and a
    // backslash would start an escape.
    if (c < 32 || c >= 127 || c == '%' || c == '\'' || c == '-' || c == '\\') {
      // Holds a backslash, three octal digits and the terminator. The fixed three digits keep a
      // digit that follows in the text from joining the escape.
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      bytes += octal;
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return "\"$(printf '" + bytes + "')\"";
}

// "fix\nthis" becomes "fix this"; the tmux launch types the command, where a line break would act
// as Enter. A source other than "codex" selects claude, and a blank prompt gives the bare tool
// name.
std::string agentLaunchCommand(const std::string& source, const std::string& prompt, bool ascii) {
  std::string joined;
  std::istringstream in(prompt);
  bool first = true;
  for (std::string line; std::getline(in, line); first = false) joined += (first ? "" : " ") + line;
  const auto text = trimmedText(joined, spacesAndTabs);
  const std::string tool = source == "codex" ? "codex" : "claude";
  if (text.empty()) return tool;
  return tool + " " + (ascii ? agentAsciiShellWord(text) : shellQuoted(text));
}

// The step's kind starts as url, so the desktop case sets just the link. None means the target
// cannot serve the request.
std::optional<AgentLaunchStep> agentLaunchPlan(const AgentLaunchRequest& request) {
  const auto command = agentLaunchCommand(request.source, request.prompt, false);
  AgentLaunchStep step;
  step.cwd = request.cwd;
  switch (request.target) {
    case AgentLaunchTarget::claudeDesktop: {
      if (request.source != "claude") return std::nullopt;
      auto link = claudeDesktopLink(request);
      if (!link) return std::nullopt;
      step.url = *link;
      return step;
    }
    case AgentLaunchTarget::ghostty:
      step.kind = AgentLaunchStep::Kind::program;
      // Ghostty gets the ASCII form of the prompt; the other terminal targets get the plain quoted
      // command.
      step.argv = terminalArgv("ghostty", request.cwd, agentLaunchCommand(request.source, request.prompt, true));
      return step;
    case AgentLaunchTarget::iterm: return std::nullopt;  // not on this desktop
    case AgentLaunchTarget::terminal:
      step.kind = AgentLaunchStep::Kind::program;
      step.argv = terminalArgv("x-terminal-emulator", request.cwd, command);
      return step;
    case AgentLaunchTarget::tmux:
      step.kind = AgentLaunchStep::Kind::tmux;
      step.command = command;
      step.outer = request.outer;
      return step;
  }
  return std::nullopt;
}

// The two kept names also match the dropped prefixes, so `kept` has to win. CLAUDECODE is dropped
// as well, since that prefix has no underscore.
std::map<std::string, std::string> agentLaunchEnvironment(const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : environment) {
    const bool kept = name == "CLAUDE_CONFIG_DIR" || name == "CODEX_HOME";
    const bool dropped = name.starts_with("CLAUDE") || name.starts_with("CODEX_") ||
                         name.starts_with("ZARN_NIMBAR_");
    if (kept || !dropped) out[name] = value;
  }
  return out;
}

// A failed start, a timeout and a nonzero exit all give none, so callers cannot tell them apart.
std::optional<std::string> agentRunToolOutput(const std::string& path, const std::vector<std::string>& args,
                                              double timeout) {
  ProcessRunRequest request;
  request.executable = path;
  request.arguments = args;
  request.environment = processEnvironment();
  request.timeout = timeout;
  request.killGrace = 0.5;
  request.drainGrace = 0.5;
  auto result = processRun(request);
  if (!result.started || result.timedOut || result.code != 0) return std::nullopt;
  return std::move(result.out);
}

// Empty output of a successful run is an empty string, not none; tmuxLaunch checks for both.
std::optional<std::string> agentRunTool(const std::string& path, const std::vector<std::string>& args,
                                        double timeout) {
  const auto out = agentRunToolOutput(path, args, timeout);
  if (!out) return std::nullopt;
  return QString::fromUtf8(out->data(), static_cast<qsizetype>(out->size())).trimmed().toStdString();
}

// The first executable match in PATH order wins. Empty entries, which by convention mean the
// current directory, are skipped.
std::optional<std::string> agentFindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const auto candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// A name with a slash is used as given, a bare one is looked up on PATH.
bool agentStartDetached(const std::vector<std::string>& argv, const std::string& cwd) {
  if (argv.empty()) return false;
  auto program = argv.front().find('/') == std::string::npos ? agentFindProgram(argv.front()) : argv.front();
  if (!program) return false;
  const auto env = environmentEntries();
  // These arrays point into `argv` and `env`, which must stay unchanged until execve. They are
  // filled before the fork because the child of a threaded process must not allocate: another
  // thread may have held the heap lock.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  // The child makes system calls only. Its new session detaches it from our controlling terminal,
  // and the _exit codes 126 and 127 let the parent see a failed chdir or exec.
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(program->c_str(), args.data(), envp.data());
    ::_exit(127);
  }
  // Polls every 20 ms for up to a second. A failed exec shows up as 127 and gives false, a
  // launcher that hands over and exits 0 gives true, and death by a signal gives false.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: the wait is handed on, so the child does not stay a zombie when it ends.
  background::reapChild(pid);
  return true;
}

bool runAgentLaunch(const AgentLaunchStep& step) {
  switch (step.kind) {
    case AgentLaunchStep::Kind::url: return agentOpenURL(step.url);
    case AgentLaunchStep::Kind::program: return agentStartDetached(step.argv, step.cwd);
    case AgentLaunchStep::Kind::tmux: return tmuxLaunch(step);
  }
  return false;
}

}  // namespace nimbar
