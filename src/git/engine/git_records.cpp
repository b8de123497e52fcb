/*
 * Builds the argument lists for Git's status, log and stash queries and turns the text they print
 * into records. The argument lists and the parsers belong together: the separators, the field
 * order and the full ref names asked for on one side are what the other side cuts apart. Lines
 * that are too short or lack fields are skipped without an error, so a parser returns whatever it
 * could read. Small helpers at the end shorten ref names and word dates for display.
 */
#include "git/engine/git_records.h"

#include "core/language.h"
#include "core/text.h"
#include "core/text_count.h"
#include "git/engine/git_runner.h"

#include "agents/usage/usage_texts.h"

#include <QString>

#include <cstdio>
#include <ctime>
#include <set>

namespace nimbar {

namespace {

// Gives at least one piece: empty text yields one empty piece, and so does the space after a
// closing separator.
std::vector<std::string> splitBy(const std::string& text, const std::string& separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + separator.size();
  }
}

std::vector<std::string> nonEmptyLines(const std::string& text) {
  std::vector<std::string> out;
  for (auto& line : splitText(text, '\n'))
    if (!line.empty()) out.push_back(std::move(line));
  return out;
}

// Despite the loop, the text must be digits to its end: "12" gives 12, while "12x" and "" give 0.
int leadingNumber(const std::string& text) {
  int value = 0;
  size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) value = value * 10 + (text[i] - '0');
  return i == text.size() && i > 0 ? value : 0;
}

// std::stod throws when there is no number or it is out of range, and stops early at trailing
// text; each of these cases ends as 0.
double secondsField(const std::string& text) {
  try {
    size_t used = 0;
    const double value = std::stod(text, &used);
    return used == text.size() ? value : 0;
  } catch (...) {
    return 0;
  }
}

// x is the index side and y the working tree side, so "MM" adds the path to both lists. Untracked
// and unmerged pairs must be caught first, or "AA" would pass for two ordinary additions.
void addEntry(GitStatus& status, const std::string& xy, const std::string& path,
              const std::optional<std::string>& origin) {
  const char x = xy[0], y = xy[1];
  static const std::set<std::string> unmerged = {"DD", "AU", "UD", "UA", "DU", "AA", "UU"};
  if (x == '!') return;
  if (x == '?') {
    status.changes.push_back({path, std::nullopt, "U", false});
    return;
  }
  if (unmerged.count(xy)) {
    status.changes.push_back({path, std::nullopt, "!", false});
    return;
  }
  if (x != ' ') status.staged.push_back({path, origin, std::string(1, x), true});
  // The origin goes with the side that was renamed. "RM" gives a staged R with the origin and an
  // unstaged M without it; " R" gives the origin to the unstaged entry.
  if (y != ' ') status.changes.push_back({path, x == ' ' ? origin : std::nullopt, std::string(1, y), false});
}

}  // namespace

const std::vector<std::string> nimbarGitGlyphRows = {
    ".###.###.", ".###.###.", "..#...#..", "..#...#..", "..#..#...",
    "..#.#....", "..##.....", ".###.....", ".###.....",
};

std::string GitFileChange::name() const {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GitFileChange::folder() const {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A path changed on both sides counts once, and a rename counts by its new path alone.
int GitStatus::count() const {
  std::set<std::string> paths;
  for (const auto& change : staged) paths.insert(change.path);
  for (const auto& change : changes) paths.insert(change.path);
  return static_cast<int>(paths.size());
}

// With -z the entries end in NUL and paths come unquoted, so odd names arrive byte for byte.
std::vector<std::string> gitStatusArgs() {
  return {"status", "--porcelain=v1", "-z", "--branch", "--untracked-files=all"};
}

// HEAD is named besides the branches so that commits made on a detached HEAD appear. The date
// order still shows no parent before its children, which gitGraphLayout depends on, and full
// decoration supplies the "refs/..." prefixes gitParseRefs sorts by.
std::vector<std::string> gitLogArgs() {
  return {"log", "--date-order", "--decorate=full", "-n", std::to_string(gitGraphLimit),
          std::string("--format=") + gitLogFormat, "HEAD", "--branches", "--remotes", "--tags"};
}

std::vector<std::string> gitStashListArgs() { return {"stash", "list", std::string("--format=") + gitStashFormat}; }

GitStatus gitParseStatus(const std::string& text) {
  GitStatus status;
  const auto entries = splitText(text, '\0');
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    if (entry.starts_with("## ")) {
      gitParseBranch(entry, status);
      continue;
    }
    // The shortest entry is two status letters, a space and one path byte.
    if (entry.size() < 4 || entry[2] != ' ') continue;
    const std::string xy = entry.substr(0, 2);
    const std::string path = entry.substr(3);
    std::optional<std::string> origin;
    // The old name follows as an entry of its own: "R  new.txt" is followed by "old.txt". Stepping
    // past it keeps it from being read as a status entry.
    if (xy.find_first_of("RC") != std::string::npos && i + 1 < entries.size()) origin = entries[++i];
    addEntry(status, xy, path, origin);
  }
  return status;
}

void gitParseBranch(const std::string& line, GitStatus& status) {
  std::string rest = line.substr(3);
  for (const std::string lead : {"No commits yet on ", "Initial commit on "})
    if (rest.starts_with(lead)) {
      status.unborn = true;
      status.branch = rest.substr(lead.size());
      return;
    }
  if (rest.starts_with("HEAD (no branch)")) {
    status.detached = true;
    status.branch = "HEAD";
    return;
  }
  const size_t bracket = rest.rfind(" [");
  // For "main...origin/main [ahead 2, behind 1]" the bracket part gives ahead 2 and behind 1 and
  // is cut off, leaving the two names. A "[gone]" matches neither word and leaves the counts
  // alone.
  if (rest.ends_with("]") && bracket != std::string::npos) {
    for (const auto& piece : splitBy(rest.substr(bracket + 2, rest.size() - bracket - 3), ", ")) {
      if (piece.starts_with("ahead ")) status.ahead = leadingNumber(piece.substr(6));
      if (piece.starts_with("behind ")) status.behind = leadingNumber(piece.substr(7));
    }
    rest = rest.substr(0, bracket);
  }
  // Git forbids ".." in ref names, so the first "..." can only be the divider between branch and
  // upstream. Without it the whole rest is the branch.
  const size_t dots = rest.find("...");
  status.branch = rest.substr(0, dots);
  status.upstream = std::nullopt;
  if (dots != std::string::npos) status.upstream = splitBy(rest, "...")[1];
}

std::vector<GitStash> gitParseStashes(const std::string& text) {
  std::vector<GitStash> out;
  for (const auto& line : nonEmptyLines(text)) {
    const auto fields = splitText(line, '\x1f');
    if (fields.size() < 3 || fields[0].empty()) continue;
    GitStash stash;
    stash.ref = fields[0];
    stash.date = secondsField(fields[2]);
    if (fields.size() >= 4) stash.hash = fields[3];
    const std::string& subject = fields[1];
    stash.message = subject;
    // "WIP on main: 1a2b3c4 Fix" gives branch "main" and message "1a2b3c4 Fix". A subject without
    // such a lead, or without ": ", stays whole as the message.
    for (const std::string lead : {"WIP on ", "On "}) {
      if (!subject.starts_with(lead)) continue;
      const std::string rest = subject.substr(lead.size());
      const size_t colon = rest.find(": ");
      if (colon != std::string::npos) {
        stash.branch = rest.substr(0, colon);
        stash.message = rest.substr(colon + 2);
      }
      break;
    }
    out.push_back(std::move(stash));
  }
  return out;
}

// Splitting at ", " can't cut a name in two, since ref names hold no spaces. The flag is true when
// HEAD is among the decorations, whether detached or on a branch.
std::pair<std::vector<GitRef>, bool> gitParseRefs(const std::string& decorations) {
  std::vector<GitRef> refs;
  bool head = false;
  for (std::string piece : splitBy(decorations, ", ")) {
    if (piece.empty()) continue;
    if (piece == "HEAD") {
      refs.push_back({"HEAD", GitRefKind::head});
      head = true;
      continue;
    }
    if (piece.starts_with("HEAD -> ")) {
      std::string name = piece.substr(8);
      for (size_t at; (at = name.find("refs/heads/")) != std::string::npos;) name.erase(at, 11);
      refs.push_back({name, GitRefKind::head});
      head = true;
      continue;
    }
    // A tag arrives as "tag: refs/tags/v1"; once the lead is gone, the prefix test below sorts it
    // like the others.
    if (piece.starts_with("tag: ")) piece = piece.substr(5);
    if (piece.starts_with("refs/tags/")) refs.push_back({piece.substr(10), GitRefKind::tag});
    else if (piece.starts_with("refs/remotes/")) {
      // A remote's HEAD only points at one of its branches, so it gets no entry of its own.
      if (!piece.ends_with("/HEAD")) refs.push_back({piece.substr(13), GitRefKind::remote});
    } else if (piece.starts_with("refs/heads/")) refs.push_back({piece.substr(11), GitRefKind::branch});
    else if (piece.starts_with("refs/stash")) continue;
    else refs.push_back({piece, GitRefKind::branch});
  }
  return {refs, head};
}

std::vector<GitCommit> gitParseLog(const std::string& text) {
  std::vector<GitCommit> out;
  for (const auto& line : nonEmptyLines(text)) {
    auto fields = splitText(line, '\x1f');
    if (fields.size() < 6 || fields[0].size() < 7) continue;
    GitCommit commit;
    commit.hash = fields[0];
    // A first commit has an empty parents field, and the empty piece must not become a parent.
    for (const auto& parent : splitText(fields[1], ' '))
      if (!parent.empty()) commit.parents.push_back(parent);
    std::tie(commit.refs, commit.head) = gitParseRefs(fields[2]);
    commit.author = fields[3];
    commit.date = secondsField(fields[4]);
    commit.subject = fields[5];
    // The subject is the last field, so separators inside it have split it further; the pieces are
    // joined again with the same byte.
    for (size_t i = 6; i < fields.size(); ++i) commit.subject += "\x1f" + fields[i];
    out.push_back(std::move(commit));
  }
  return out;
}

// Output without data is parsed as empty text and gives an empty list.
std::vector<GitStash> gitReadStashes(const std::string& repo) {
  const GitOutput output = gitRun(gitStashListArgs(), repo, true, 15);
  return gitParseStashes(output.data.value_or(std::string()));
}

// Cuts the middle and counts whole graphemes, so an accented letter isn't split. With limit 10,
// "feature/login" keeps 4 in front and 5 behind: "feat…login". The ellipsis uses up the tenth
// place.
std::string gitShortRef(const std::string& name, int limit) {
  const QStringList characters = graphemes(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (characters.size() <= limit) return name;
  const int head = (limit - 1) / 2;
  const int tail = limit - 1 - head;
  QString out = characters.mid(0, head).join(QString()) + QString::fromUtf8("…") +
                characters.mid(characters.size() - tail).join(QString());
  return out.toStdString();
}

std::string gitAgoText(double date, double now) { return agentAgoText(date, now); }

std::string gitDateText(double date, double now) {
  // 2,592,000 seconds are 30 days. Newer dates, and those in the future, get the relative text;
  // from exactly 30 days on it is the local calendar date.
  if (now < date + 2'592'000) return gitAgoText(date, now);
  const std::time_t when = static_cast<std::time_t>(date);
  std::tm local{};
  localtime_r(&when, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

}  // namespace nimbar
