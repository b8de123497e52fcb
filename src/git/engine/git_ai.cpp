/*
 * Gathers the branch, recent commit subjects, changed files and a length-limited diff into one
 * JSON object. gitAIRequest puts it together and gets the diff from gitAIContext, which runs git
 * diff and, when all changes are wanted, adds the untracked files that git diff leaves out.
 * Lengths are counted in graphemes, and a truncated flag travels along to tell that something was
 * left out.
 */
#include "git/engine/git_ai.h"

#include "core/fd/regular_file.h"
#include "core/text.h"
#include "git/engine/git_files.h"
#include "git/engine/git_runner.h"

#include "core/language.h"
#include "core/text_count.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <filesystem>
#include <set>

namespace nimbar {

namespace {

struct Appender {
  std::string text;
  bool truncated = false;
  bool full() const { return graphemeCount(text) >= gitAIDiffLimit; }
};

// Appends one untracked file; false when the walk stops.
bool appendUntracked(Appender& context, const GitFileChange& file, const std::string& repo) {
  // The comma expression sets the flag and returns false, so a stopped walk is reported as
  // truncated.
  if (context.full()) return context.truncated = true, false;
  const auto url = gitWorkingURL(repo, file.path);
  if (!url) return context.truncated = true, false;
  const std::string header = "\n\n--- Untracked: " + utf8Repaired(file.path) + " ---\n";
  const qsizetype room = gitAIDiffLimit - graphemeCount(context.text) - graphemeCount(header);
  if (room < 1) return context.truncated = true, false;
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(*url, ec))) {
    context.text += header + L("[符号链接，未读取目标内容]", "[Symbolic link; target contents were not read]");
    return true;
  }
  // Only a regular file is read, opened without blocking (a FIFO would hold
  // the open for good, a device would give bytes without end).
  const auto opened = openRegularFile(*url);
  if (!opened) return true;
  // A code point takes at most 4 bytes in UTF-8, and one byte more reveals a longer file: with
  // room for 10, up to 41 bytes are read.
  const std::string bytes = readRegularSpan(*opened, 0, static_cast<size_t>(4 * room + 1));
  // A NUL within the part read marks the file as binary; only its header and a note are added.
  if (bytes.find('\0') != std::string::npos) {
    context.text += header + L("[二进制文件]", "[Binary file]");
    return true;
  }
  auto [kept, longer] = gitAITruncate(utf8Repaired(bytes), static_cast<int>(room));
  context.text += header + kept;
  if (longer || bytes.size() > static_cast<size_t>(4 * room)) context.truncated = true;
  return true;
}

std::vector<std::string> recentSubjects(const GitStatus& status, const std::string& repo) {
  std::vector<std::string> out;
  // An unborn branch has no commits to list.
  if (status.unborn) return out;
  const GitOutput log = gitRun({"log", "-n", "10", "--format=%s"}, repo, true, 5);
  size_t start = 0;
  while (start < log.out.size()) {
    size_t end = log.out.find('\n', start);
    if (end == std::string::npos) end = log.out.size();
    // Skips the empty line of a commit without a subject.
    if (end > start) out.push_back(log.out.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

// Staged files come first, and a path that is also among the changes is listed once, with its
// staged code.
std::vector<GitFileChange> gitAIFiles(const GitStatus& status, bool all) {
  std::vector<GitFileChange> out = status.staged;
  if (!all) return out;
  std::set<std::string> seen;
  for (const auto& file : out) seen.insert(file.path);
  for (const auto& file : status.changes)
    if (seen.insert(file.path).second) out.push_back(file);
  return out;
}

std::vector<std::string> gitAIDiffArgs(bool all, bool unborn) {
  std::vector<std::string> args{"diff", "--no-color", "--no-ext-diff", "-M"};
  // Comparing with HEAD takes in staged and unstaged changes together. An unborn branch has no
  // HEAD, so the index is compared instead.
  args.push_back(all && !unborn ? "HEAD" : "--cached");
  return args;
}

// Text that fits comes back as its original bytes. A cut one has passed through QString, where
// ill-formed bytes become U+FFFD.
std::pair<std::string, bool> gitAITruncate(const std::string& text, int limit) {
  const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
  int count = 0;
  qsizetype cut = 0;
  while (count < limit) {
    const qsizetype next = finder.toNextBoundary();
    if (next <= 0) return {text, false};  // the end came first
    cut = next;
    ++count;
  }
  // The limit was reached exactly at the end: "abc" with limit 3 is whole, not truncated.
  if (cut >= whole.size()) return {text, false};
  return {whole.left(cut).toStdString(), true};
}

std::pair<std::string, bool> gitAIContext(const GitStatus& status, bool all, const std::string& repo) {
  const GitOutput diff = gitRun(gitAIDiffArgs(all, status.unborn), repo, true, 15);
  auto [head, longer] = gitAITruncate(diff.out);
  // A diff that already fills the limit leaves no room for untracked files, so they are not
  // opened.
  if (longer || !all) return {head, longer};
  Appender context{diff.out};
  for (const auto& file : status.changes) {
    if (file.code != "U") continue;
    if (!appendUntracked(context, file, repo)) break;
  }
  // Cut once more, because the notes for links and binary files are added without measuring them
  // against the room left.
  auto [text, cut] = gitAITruncate(context.text);
  return {text, context.truncated || cut};
}

nlohmann::json gitAIRequest(const GitStatus& status, bool all, const std::string& repo) {
  nlohmann::json files = nlohmann::json::array();
  // Git paths are plain bytes, while JSON strings have to be UTF-8, so ill-formed ones are
  // repaired first.
  for (const auto& file : gitAIFiles(status, all)) files.push_back(file.code + " " + utf8Repaired(file.path));
  auto [diff, truncated] = gitAIContext(status, all, repo);
  nlohmann::json git = {{"branch", utf8Repaired(status.branch)},
                        {"recent", recentSubjects(status, repo)},
                        {"files", files},
                        {"diff", diff},
                        {"truncated", truncated}};
  return {{"mode", all ? "all" : "staged"}, {"git", git}};
}

}  // namespace nimbar
