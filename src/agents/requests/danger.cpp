/*
 * Judges a tool call by the text of its input and returns a bilingual reason, plus the offending
 * piece of a command where one can be named. agentDanger sends shell tools to agentCommandDanger
 * and file tools to agentSensitivePath. A command first loses its here-document bodies and is then
 * cut at ";", "&", "|" and line feeds. The pieces are judged left to right with one shared Vars
 * map, so an assignment in one piece is known to the later ones. The patterns over the whole text
 * run only when no piece gave a verdict, since a download piped into a shell spans the cuts.
 */
#include "agents/requests/danger.h"

#include "agents/sources/session_text.h"
#include "agents/sources/text_units.h"
#include "core/language.h"
#include "core/text.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace nimbar {

namespace {

using nlohmann::json;
using Vars = std::map<std::string, std::string>;

// ---------------------------------------------------------------- text bits

std::string lowered(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which the
  // bytes of non-ASCII UTF-8 text are where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string trimQuotes(std::string_view text) { return trimmedText(text, "\"'"); }

// Cuts at each single separator character and keeps empty pieces: "a;;b" at ";" gives "a", "" and
// "b", and an empty text gives one empty piece. Callers that don't want the empties skip them.
std::vector<std::string> splitAny(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find_first_of(separators, start);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Quotes are not interpreted, so a quoted argument with a space becomes two words, each with one
// quote left on it; resolve and riskyOperand trim those.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (auto& piece : splitAny(text, " \t"))
    if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

std::string joined(const std::vector<std::string>& parts, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out.push_back(' ');
    out += parts[i];
  }
  return out;
}

std::string joinedWith(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// ---------------------------------------------------------------- tables

const std::array<const char*, 12> kShellTools{
    "Bash", "Shell", "run_shell_command", "exec_command", "shell", "local_shell",
    "bash", "terminal", "Execute", "RunCommand", "run_terminal_command", "run_command"};
const std::array<const char*, 9> kFileTools{"Write", "Edit",    "MultiEdit", "NotebookEdit", "write_file",
                                            "replace", "edit",  "write",     "patch"};
// Words skipped in front of the real command. With "export" and "local" here, the assignment that
// follows them is still recorded in Vars.
const std::array<const char*, 8> kWrappers{"sudo", "command", "exec", "nohup",
                                           "time", "env",     "export", "local"};
// Operands that make a recursive rm dangerous even without force. They are compared as written,
// without normalising the path.
const std::array<const char*, 5> kRootLike{"/", "~", "~/", "*", "/*"};
// Lower case because commandWords lowers the words before they are compared; "$home" matches a
// $HOME that no earlier assignment replaced.
const std::array<const char*, 11> kAlwaysRisky{"/", "~",   "~/", "*",     "/*",      "~/*",
                                               ".", "..",  "./*", "$home", "${home}"};
// Looked for anywhere in the lower-cased path, so the entries must stay lower case.
const std::array<const char*, 6> kSensitiveFragments{"/.ssh/", "/.aws/",  "/.gnupg/",
                                                     "/.kube/config", "/etc/", "/library/keychains/"};

template <size_t N>
bool inTable(const std::array<const char*, N>& table, std::string_view word) {
  // string_view == const char* compares the text, not the pointers. The match is exact and
  // case-sensitive.
  return std::any_of(table.begin(), table.end(), [&](const char* entry) { return word == entry; });
}

// ---------------------------------------------------------------- variables

// A word with a leading "$name" or "${name}" replaced by its value from
// earlier assignments of the same command line; undefined names stay.
std::string resolve(std::string_view word, const Vars& vars) {
  // With dir=/tmp/a, the word "${dir}/x" gives the name "dir" and rest 6, so the result is
  // "/tmp/a" followed by "/x".
  std::string text = trimQuotes(word);
  if (!text.starts_with("$")) return text;
  std::string name;
  size_t rest;
  if (text.size() > 1 && text[1] == '{') {
    size_t close = text.find('}', 2);
    // Without a closing brace the name runs to the end of the text and nothing is left to append.
    name = text.substr(2, close == std::string::npos ? std::string::npos : close - 2);
    rest = close == std::string::npos ? text.size() : close + 1;
  } else {
    rest = 1;
    while (rest < text.size() && isNameChar(text[rest])) ++rest;
    name = text.substr(1, rest - 1);
  }
  auto it = vars.find(name);
  // An empty value is treated like an undefined name: the word keeps its "$" and is judged in that
  // form.
  if (it == vars.end() || it->second.empty()) return text;
  return it->second + text.substr(rest);
}

// ---------------------------------------------------------------- verdicts

struct Rule {
  const char* chinese;
  const char* english;
};

AgentDanger verdict(const Rule& rule, const std::string& shown, std::optional<std::string> segment) {
  return {L(std::string(rule.chinese) + shown, std::string(rule.english) + shown), std::move(segment)};
}

// ---------------------------------------------------------------- rm

// The path as it names a folder: repeated slashes collapsed, "." dropped,
// ".." taking back the component before it ("/.." stays at the root, a
// relative path keeps its leading ".."), no trailing slash. An empty
// relative result is "."; an empty absolute one is "/".
std::string normalisedPath(const std::string& text) {
  const bool absolute = text.starts_with("/");
  std::vector<std::string> kept;
  // "/a/../../b" keeps "a", drops it at the first "..", ignores the second because the path is
  // absolute, and ends as "/b". The relative "a/../../b" keeps the second ".." and ends as "../b".
  for (auto& part : splitAny(text, "/")) {
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      kept.push_back(std::move(part));
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!absolute) {
      kept.push_back(std::move(part));
    }
  }
  const std::string rest = joinedWith(kept, "/");
  if (absolute) return "/" + rest;
  return rest.empty() ? "." : rest;
}

// Judges one operand of a forced recursive rm. The default is risky: an operand passes only when a
// check below recognises it as temporary or disposable, so a new exemption has to be added here
// explicitly.
bool riskyOperand(const std::string& operand) {
  std::string text = trimQuotes(operand);
  // Normalising comes before the prefix checks, so "/tmp/../etc" is judged as "/etc" and does not
  // get the exemption for "/tmp/".
  if (contains(text, "/")) text = normalisedPath(text);
  if (inTable(kAlwaysRisky, text)) return true;
  if (text.starts_with("/")) {
    auto parts = splitAny(text, "/");
    auto named = std::count_if(parts.begin(), parts.end(), [](auto& p) { return !p.empty(); });
    // Few components mean a folder near the root: "/opt/app" has two and is risky,
    // "/opt/app/build" has three and goes on to the checks below, where its last component is
    // looked up. Empty pieces, such as the one before the leading slash, are not counted.
    if (named <= 2 && !text.starts_with("/tmp")) return true;
  }
  for (const char* safe : {"/tmp/", "/private/tmp/", "/var/folders/", "$tmpdir"})
    if (text.starts_with(safe)) return false;
  if (agentDisposableDirs().count(lastPathComponent(text))) return false;
  std::string bare = text;
  for (size_t at; (at = bare.find("./")) != std::string::npos;) bare.erase(at, 2);
  return !agentDisposableDirs().count(bare);
}

// Expects the lower-cased words after "rm", so "-R" arrives as "-r". Force raises the bar: "rm -rf
// src" is dangerous and "rm -r src" is not, while "rm -rf build" passes because "build" is a
// disposable folder.
bool deletionDanger(const std::vector<std::string>& args, const Vars& vars) {
  if (args.empty()) return false;
  bool recursive = false, force = false;
  std::vector<std::string> operands;
  for (const auto& arg : args) {
    if (arg == "--recursive") {
      recursive = true;
    } else if (arg == "--force") {
      force = true;
    } else if (arg.starts_with("-") && !arg.starts_with("--")) {
      // Short options may be clustered, so "-rf" sets both flags from one word.
      recursive = recursive || contains(arg, "r");
      force = force || contains(arg, "f");
    } else if (!arg.starts_with("-")) {
      // Resolving here lets "d=/; rm -rf $d" be judged with the operand "/".
      operands.push_back(resolve(arg, vars));
    }
  }
  if (!recursive) return false;
  // A forced recursive delete that names no operand counts as dangerous too, because there is
  // nothing to show it is harmless.
  if (force)
    return operands.empty() || std::any_of(operands.begin(), operands.end(), riskyOperand);
  return std::any_of(operands.begin(), operands.end(),
                     [](const std::string& op) { return inTable(kRootLike, op); });
}

// ---------------------------------------------------------------- git

std::optional<Rule> gitDanger(const std::string& sub, const std::vector<std::string>& args,
                              const std::string& segment) {
  // Compares whole words, so "--force-with-lease" does not count as "--force".
  auto has = [&](std::string_view word) { return std::find(args.begin(), args.end(), word) != args.end(); };
  auto any = [&](const std::function<bool(const std::string&)>& test) {
    return std::any_of(args.begin(), args.end(), test);
  };
  // In a push, "+main" forces that one ref and ":old" deletes the remote branch "old". The size
  // test keeps a lone "+" or ":" from matching.
  auto longerWith = [](char lead) {
    return [lead](const std::string& a) { return a.size() > 1 && a.front() == lead; };
  };
  if (sub == "push" && (has("--force") || has("-f") || any(longerWith('+')) || has("--delete") ||
                        any(longerWith(':'))))
    return Rule{"强制推送或删除远端分支：", "Force push or remote branch delete: "};
  if (sub == "reset" && has("--hard"))
    return Rule{"丢弃本地改动（reset --hard）：", "Discards local changes (reset --hard): "};
  if (sub == "clean" && any([](const std::string& a) { return a.starts_with("-") && contains(a, "f"); }))
    return Rule{"删除未跟踪的文件（git clean）：", "Deletes untracked files (git clean): "};
  // A restore with "--staged" is let through because it resets the index and leaves the files in
  // the working tree alone.
  if ((sub == "checkout" && (has(".") || (has("--") && has("*")))) ||
      (sub == "restore" && (has(".") || has("*")) && !has("--staged")))
    return Rule{"丢弃工作区改动：", "Discards working tree changes: "};
  if (sub == "branch") {
    // The arguments are already lower-cased, which would make "-D" look like the milder "-d", so
    // this looks in the original segment instead.
    auto tokens = splitAny(segment, " ");
    if (std::find(tokens.begin(), tokens.end(), "-D") != tokens.end())
      return Rule{"强制删除分支：", "Force deletes a branch: "};
  }
  if (sub == "stash" && (has("clear") || has("drop")))
    return Rule{"丢弃暂存的改动：", "Drops stashed changes: "};
  if (sub == "filter-branch" || sub == "filter-repo")
    return Rule{"改写仓库历史：", "Rewrites repository history: "};
  return std::nullopt;
}

// ---------------------------------------------------------------- others

std::optional<Rule> generalDanger(const std::string& command, const std::vector<std::string>& args) {
  // Rules that need several words search the joined, lower-cased arguments. That is why
  // "eraseDisk" is found as "erase" and the "-R" of chmod as "-r".
  const std::string all = joined(args);
  const std::string first = args.empty() ? "" : args.front();
  const Rule erase{"会清空数据或磁盘：", "Erases data or a disk: "};
  const Rule resetDb{"重置数据库：", "Resets the database: "};
  if (command == "dropdb" || command == "mkfs" || command == "newfs_apfs") return erase;
  if (command.starts_with("mkfs.") || command == "wipefs") return erase;
  if (command == "diskutil" && contains(all, "erase")) return erase;
  if (command == "dd" && contains(all, "of=/dev/")) return Rule{"直接写磁盘设备：", "Writes to a disk device: "};
  if (command == "terraform" && first == "destroy") return Rule{"销毁云资源：", "Destroys cloud resources: "};
  if (command == "kubectl" && first == "delete") return Rule{"删除集群资源：", "Deletes cluster resources: "};
  // "prune" may stand anywhere, as in "docker system prune", while "volume rm" and "rm -f" have to
  // be the first arguments.
  if (command == "docker" &&
      (contains(all, "prune") || all.starts_with("volume rm") || all.starts_with("rm -f")))
    return Rule{"清理 Docker 数据：", "Removes Docker data: "};
  if (command == "chmod" && contains(all, "-r") && contains(all, "777"))
    return Rule{"递归放开全部权限：", "Recursively opens all permissions: "};
  if (command == "shutdown" || command == "reboot" || command == "halt")
    return Rule{"关机或重启：", "Shuts down or restarts: "};
  if (command == "prisma" && (contains(all, "migrate reset") || contains(all, "db push --force-reset")))
    return resetDb;
  // Not tied to a command name, because these task names are passed to various runners, such as
  // "rails db:drop" or "rake db:reset".
  if (contains(all, "db:drop") || contains(all, "db:reset")) return resetDb;
  return std::nullopt;
}

// ---------------------------------------------------------------- segments

// Where the command word after "sudo" starts: past sudo's options and the
// arguments of those that take one ("-u root", "-uroot", "--user root",
// "--user=root"), and past "--". Option letters keep their case here
// ("-h host" takes a word, "-H" does not).
size_t afterSudoOptions(const std::vector<std::string>& tokens, size_t at) {
  constexpr std::string_view kShortWithArgument = "CDghpRrTtUu";
  static const std::array<const char*, 11> kLongWithArgument{
      "--close-from", "--chdir", "--group", "--host", "--prompt", "--chroot",
      "--role",       "--type",  "--command-timeout", "--other-user", "--user"};
  while (at < tokens.size()) {
    const std::string& token = tokens[at];
    if (token == "--") return at + 1;
    // The first word that is not an option, or a lone "-", is where the command starts.
    if (token.size() < 2 || token.front() != '-') return at;
    if (token.starts_with("--")) {
      at += inTable(kLongWithArgument, token) ? 2 : 1;
      continue;
    }
    // In a cluster ("-Eu"), the first letter that takes an argument takes
    // the rest of the word, or the next word when nothing follows it.
    const auto letter = token.find_first_of(kShortWithArgument, 1);
    // For "-u" the letter is at 1, the last position, so the next word is skipped as well. For
    // "-uroot" it is at 1 of 6 characters and only this word is skipped. When no such letter
    // occurs, npos differs from size() - 1, which also skips one word.
    at += letter == token.size() - 1 ? 2 : 1;
  }
  // This can be one past tokens.size() when the last option lacks its argument, as in "sudo -u".
  // The caller must therefore test it with "<", not "!=".
  return at;
}

// Drops leading wrapper words (with sudo's options) and variable
// assignments (recording the assignments); what remains, lower-cased,
// starts with the command word.
std::vector<std::string> commandWords(const std::vector<std::string>& tokens, Vars& vars) {
  size_t at = 0;
  while (at < tokens.size()) {
    const std::string token = lowered(tokens[at]);
    if (token == "sudo") {
      // The original tokens are passed, not the lowered copy, because sudo's option letters differ
      // by case. The loop then goes on, so wrappers and assignments after sudo are dropped too.
      at = afterSudoOptions(tokens, at + 1);
      continue;
    }
    ++at;
    if (inTable(kWrappers, token)) continue;
    auto eq = token.find('=');
    if (eq == std::string::npos || token.starts_with("-")) {
      // This word is the command, so the step past it is taken back.
      --at;
      break;
    }
    std::string name = token.substr(0, eq);
    // The value is resolved against the assignments so far: "a=/ b=$a" stores "/" under both
    // names. Names and values are lower-cased, which matches the lower-cased operands looked up
    // later and makes $D and $d the same variable.
    if (!name.empty() && std::all_of(name.begin(), name.end(), isNameChar))
      vars[name] = resolve(trimQuotes(token.substr(eq + 1)), vars);
  }
  std::vector<std::string> rest;
  // Every rule and table that works on these words relies on this lower-casing.
  for (; at < tokens.size(); ++at) rest.push_back(lowered(tokens[at]));
  return rest;
}

// Judges one simple command and records its assignments in `vars`, also when it consists of
// nothing else. The segment is returned in its original spelling, so it can be found again in the
// command.
std::optional<AgentDanger> segmentDanger(const std::string& segment, Vars& vars, const std::string& shown) {
  auto tokens = commandWords(words(segment), vars);
  if (tokens.empty()) return std::nullopt;
  // A command given by its path is judged by its name: "/bin/rm" as "rm".
  const std::string command = lastPathComponent(tokens.front());
  const std::vector<std::string> args(tokens.begin() + 1, tokens.end());
  if (command == "rm") {
    if (deletionDanger(args, vars)) return verdict({"递归删除：", "Recursive delete: "}, shown, segment);
    return std::nullopt;
  }
  std::optional<Rule> rule;
  // The first argument without a leading dash is taken as git's subcommand. When there is none,
  // git goes to the general rules.
  auto sub = std::find_if(args.begin(), args.end(), [](auto& a) { return !a.starts_with("-"); });
  if (command == "git" && sub != args.end())
    rule = gitDanger(*sub, args, segment);
  else
    rule = generalDanger(command, args);
  if (rule) return verdict(*rule, shown, segment);
  return std::nullopt;
}

// ---------------------------------------------------------------- whole text

// Each thread compiles the patterns once and keeps them.
const QRegularExpression& pattern(int which) {
  constexpr auto flags =
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
  // A QRegularExpression object must not be shared between threads without care, hence
  // thread_local. The third pattern wants the statement to end right after the table name, at ";",
  // a quote or a line end: "delete from users;" matches, "delete from users where id = 1" does
  // not. In the quoted-text pattern, possessive quantifiers keep a long unclosed quote from
  // causing heavy backtracking.
  thread_local const std::array<QRegularExpression, 5> patterns{
      QRegularExpression(R"(\b(drop\s+(table|database|schema)|truncate\s+table)\b)", flags),
      QRegularExpression(R"(\bdelete\s+from\s+[\w."`]+)", flags),
      QRegularExpression(R"(\bdelete\s+from\s+[\w."`]+\s*(;|"|'|$))",
                         flags | QRegularExpression::MultilineOption),
      QRegularExpression(R"('[^']*'|"(?:[^"\\]++|\\.)*+")"),
      QRegularExpression(R"(\b(curl|wget)\b[^|]*\|\s*(sudo\s+)?(ba|z|da)?sh\b)", flags),
  };
  return patterns[static_cast<size_t>(which)];
}

// These are indexes into the array in pattern(), so both must keep the same order.
enum Pattern { kSchema, kDeleteFrom, kDeleteAll, kQuoted, kDownloadPipe };

std::optional<std::string> firstMatch(Pattern which, const QString& text) {
  auto match = pattern(which).match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(0).toStdString();
}

std::optional<AgentDanger> wholeTextDanger(const std::string& stripped, const std::string& shown) {
  const QString text = QString::fromStdString(stripped);
  if (auto match = firstMatch(kSchema, text))
    return verdict({"删除数据库表或数据：", "Drops database tables or data: "}, shown, match);
  // The segment comes from the shorter pattern, so it leaves out the ";" that kDeleteAll would
  // include.
  if (auto match = firstMatch(kDeleteFrom, text); match && firstMatch(kDeleteAll, text))
    return verdict({"不带 WHERE 的 DELETE：", "DELETE without WHERE: "}, shown, match);
  QString unquoted = text;
  // Quoted text is emptied first, so a pipe inside a quoted address doesn't end the match early
  // and a command that is merely quoted, as in echo "curl x | sh", is not taken for a download.
  unquoted.replace(pattern(kQuoted), QStringLiteral("''"));
  if (auto match = firstMatch(kDownloadPipe, unquoted)) {
    std::optional<std::string> segment;
    // The match comes from the emptied text. For curl "u" | sh it reads curl '' | sh, which does
    // not occur in the command, so no segment is given rather than one that can't be found.
    if (contains(stripped, *match)) segment = match;
    return verdict({"下载脚本并直接执行：", "Downloads and runs a script: "}, shown, segment);
  }
  if (contains(lowered(stripped), ":(){")) return verdict({"fork 炸弹：", "Fork bomb: "}, shown, ":(){");
  return std::nullopt;
}

// The tool name without its namespaces: "mcp__server__exec_command" and
// "functions.exec_command" are both "exec_command".
std::string reducedToolName(const std::string& tool) {
  std::string name = tool;
  auto dotted = splitAny(tool, ".");
  // Searching from the end for a non-empty piece makes "a.b." give "b"; a name made of dots alone
  // stays whole.
  for (auto it = dotted.rbegin(); it != dotted.rend(); ++it) {
    if (!it->empty()) {
      name = *it;
      break;
    }
  }
  // The last piece of the name split at every "__".
  size_t start = 0;
  // In "mcp__server__exec_command" the separators are at 3 and 11, so start moves to 5 and then
  // 13, where "exec_command" begins.
  for (size_t at; (at = name.find("__", start)) != std::string::npos;) start = at + 2;
  return name.substr(start);
}

// Accepts a string or an array of strings, so ["git", "push"] becomes "git push". One element of
// another type makes the whole command unreadable and yields none.
std::optional<std::string> commandText(const json& command) {
  if (command.is_string()) return command.get<std::string>();
  if (!command.is_array()) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : command) {
    if (!part.is_string()) return std::nullopt;
    parts.push_back(part.get<std::string>());
  }
  return joined(parts);
}

}  // namespace

const std::set<std::string>& agentDisposableDirs() {
  // Built on first use, which C++ makes thread-safe for a local static. The names are lowered
  // because "DerivedData" is compared with lower-cased operands.
  static const std::set<std::string> dirs = [] {
    std::set<std::string> out;
    for (const char* name :
         {"node_modules", "dist", ".next", ".nuxt", ".turbo", ".cache", "build", "target", "coverage",
          "test-results", "playwright-report", "blob-report", "out", ".parcel-cache", "__pycache__",
          ".pytest_cache", ".venv", "venv", "DerivedData", ".build", "tmp", ".tmp"})
      out.insert(lowered(name));
    return out;
  }();
  return dirs;
}

// Body text is data for the command, so without this step a script or note that mentions "rm -rf
// /" would be judged as a command.
std::string agentStripHeredocs(const std::string& command) {
  std::vector<std::string> kept;
  std::optional<std::string> terminator;
  for (auto& line : splitAny(command, "\n")) {
    if (terminator) {
      // Both sides are compared without indentation, which covers "<<-", where the closing word
      // may be indented with tabs.
      if (trimmedText(line, " \t") == *terminator) terminator.reset();
      continue;
    }
    kept.push_back(line);
    auto at = line.find("<<");
    if (at == std::string::npos) continue;
    size_t i = at + 2;
    while (i < line.size() && (line[i] == '-' || line[i] == '~' || line[i] == ' ')) ++i;
    size_t end = i;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) &&
           !contains(";|&)", std::string_view(&line[end], 1)))
      ++end;
    // The quotes around the word are not part of the closing line: <<'EOF' ends at EOF.
    std::string word = trimQuotes(std::string_view(line).substr(i, end - i));
    // For "<<<" the word starts with the third "<". That is a here-string, which has no body, so
    // no lines may be skipped.
    if (!word.empty() && word.front() != '<') terminator = word;
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    // Separating by index keeps leading blank lines; joinedWith would drop their line feeds while
    // its result is still empty.
    if (i) out.push_back('\n');
    out += kept[i];
  }
  return out;
}

std::optional<std::string> agentSensitivePath(const std::string& path) {
  const std::string lower = lowered(path);
  const std::string last = lastPathComponent(lower);
  // The name alone decides for environment files: ".env" and ".env.local" are sensitive,
  // ".env.example" and ".env.sample" are not.
  bool sensitive =
      std::any_of(kSensitiveFragments.begin(), kSensitiveFragments.end(),
                  [&](const char* fragment) { return contains(lower, fragment); }) ||
      last == ".env" ||
      (last.starts_with(".env.") && !last.ends_with(".example") && !last.ends_with(".sample"));
  if (!sensitive) return std::nullopt;
  return L("改动敏感文件：" + path, "Changes a sensitive file: " + path);
}

std::optional<AgentDanger> agentCommandDanger(const std::string& command) {
  const std::string stripped = agentStripHeredocs(command);
  const std::string shown = agentOneLine(stripped, 80);
  // Lives for one command line, so assignments never carry over to the next call.
  Vars vars;
  for (auto& piece : splitAny(stripped, ";&|\n")) {
    std::string segment = trimmedText(piece, " \t");
    // "a && b" is cut at both "&" characters and leaves an empty piece between them.
    if (segment.empty()) continue;
    if (auto danger = segmentDanger(segment, vars, shown)) return danger;
  }
  return wholeTextDanger(stripped, shown);
}

std::optional<AgentDanger> agentDanger(const std::string& tool, const json& input) {
  if (!input.is_object()) return std::nullopt;
  const std::string name = reducedToolName(tool);
  auto command = input.find("command");
  // Besides the known names, a tool with "shell" in its name counts, but only when its input has a
  // command. A known shell tool without one gets no verdict.
  const bool shell = inTable(kShellTools, name) ||
                     (command != input.end() && contains(lowered(name), "shell"));
  if (shell) {
    if (command == input.end()) return std::nullopt;
    auto text = commandText(*command);
    return text ? agentCommandDanger(*text) : std::nullopt;
  }
  if (!inTable(kFileTools, name)) return std::nullopt;
  for (const char* key : {"file_path", "path", "notebook_path"}) {
    auto value = input.find(key);
    // The first key present decides. When its value is not a string, the later keys are not tried.
    if (value == input.end()) continue;
    if (!value->is_string()) return std::nullopt;
    if (auto reason = agentSensitivePath(value->get<std::string>())) return AgentDanger{*reason, std::nullopt};
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> agentDangerReason(const std::string& tool, const json& input) {
  auto danger = agentDanger(tool, input);
  if (!danger) return std::nullopt;
  return danger->reason;
}

}  // namespace nimbar
