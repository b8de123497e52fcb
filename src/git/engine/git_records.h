#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbar {

// Strings of this header hold git's bytes as printed: a path that is not
// UTF-8 keeps its bytes and is decoded only where it is shown or sent.

// One changed path of a status.
struct GitFileChange {
  std::string path;                   // relative to the working tree's root
  std::optional<std::string> origin;  // a rename's or copy's source
  std::string code;                   // "M", "A", ...; "U" untracked; "!" unmerged
  bool staged = false;                // index side (true) or working tree

  std::string id() const { return (staged ? "S:" : "W:") + path; }
  std::string name() const;    // last path component
  std::string folder() const;  // path without its last component
  bool operator==(const GitFileChange&) const = default;
};

struct GitStatus {
  std::string branch;  // "HEAD" when detached
  std::optional<std::string> upstream;
  int ahead = 0;
  int behind = 0;
  bool unborn = false;
  bool detached = false;
  std::vector<GitFileChange> staged;
  std::vector<GitFileChange> changes;

  // Distinct paths over both sides.
  int count() const;
  bool operator==(const GitStatus&) const = default;
};

struct GitStash {
  std::string ref;      // "stash@{N}"
  std::string branch;   // empty when the subject names none
  std::string message;
  double date = 0;      // seconds since 1970
  std::string hash;     // empty without a fourth field

  std::string id() const { return hash.empty() ? ref : ref + ":" + hash; }
  bool operator==(const GitStash&) const = default;
};

enum class GitRefKind { head, branch, remote, tag };

struct GitRef {
  std::string name;
  GitRefKind kind = GitRefKind::branch;
  bool operator==(const GitRef&) const = default;
};

struct GitCommit {
  std::string hash;
  std::vector<std::string> parents;  // first parent first
  std::vector<GitRef> refs;
  bool head = false;
  std::string author;
  double date = 0;  // committer time, seconds since 1970
  std::string subject;

  std::string shortHash() const { return hash.substr(0, 7); }
  bool operator==(const GitCommit&) const = default;
};

// Constants of the Git tab.
inline constexpr double nimbarGitPanelHeight = 344;
inline constexpr double gitGraphViewportHeight = 180;
inline constexpr int gitGraphLimit = 50;
inline constexpr int gitGraphMaxLanes = 6;
inline constexpr int gitRepoLimit = 8;
inline constexpr const char* gitLogFormat = "%H%x1f%P%x1f%D%x1f%an%x1f%ct%x1f%s";
inline constexpr const char* gitStashFormat = "%gd%x1f%gs%x1f%ct%x1f%H";
extern const std::vector<std::string> nimbarGitGlyphRows;

// The board's three queries (arguments after the runner's prefix).
std::vector<std::string> gitStatusArgs();
std::vector<std::string> gitLogArgs();
std::vector<std::string> gitStashListArgs();

// Parsers of the queries' standard output bytes. They never fail: what
// they do not understand is skipped.
GitStatus gitParseStatus(const std::string& text);
void gitParseBranch(const std::string& line, GitStatus& status);  // one "## " line
std::vector<GitStash> gitParseStashes(const std::string& text);
std::pair<std::vector<GitRef>, bool> gitParseRefs(const std::string& decorations);
std::vector<GitCommit> gitParseLog(const std::string& text);

// Runs the stash query in the repository and parses it, whatever the code.
std::vector<GitStash> gitReadStashes(const std::string& repo);

// A ref name shortened in the middle to `limit` characters with "…".
std::string gitShortRef(const std::string& name, int limit = 16);
// A history row's date: relative below 30 days (future dates too), else
// the day "YYYY-MM-DD" of the local calendar. Seconds since 1970.
std::string gitDateText(double date, double now);
// "just now", minutes, hours or days ago, as the agents' rows say it.
std::string gitAgoText(double date, double now);

}  // namespace nimbar
