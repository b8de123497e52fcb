/*
 * Builds the Git arguments that stage, unstage and preview files, and does two jobs on the working
 * tree itself: discarding changes and adding ignore rules. A discard runs in a fixed order: the
 * whole batch is checked, then copied to the recovery folder, and only then does Git restore the
 * tracked files and the code delete the untracked ones. Ignore rules are worked out in memory and
 * written in one go. A refusal or file failure comes back as a GitOutput with code 1, while a
 * failed Git run returns its own result.
 */
#include "git/engine/git_files.h"

#include "core/files.h"
#include "core/language.h"
#include "core/fd/regular_file.h"
#include "core/text.h"
#include "core/xdg.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <cstdlib>
#include <set>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace nimbar {

namespace {

// Git itself passes over a .gitignore larger than this.
constexpr std::uint64_t kIgnoreFileLimit = std::uint64_t(100) << 20;

// Empty pieces are dropped, so "a//b/" gives "a" and "b". The last round sets start one past the
// end, which stops the loop.
std::vector<std::string> pieces(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Looks at the entry itself without following it, so a link whose target is gone still counts.
bool isLink(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// Follows links, so a dangling link reads as nothing there; callers that must also see such a link
// ask isLink as well.
bool somethingAt(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

std::string failure(const std::error_code& ec) { return ec.message(); }

// createPrivateFolders answers only yes or no, so a failure is reported as permission denied
// whatever its cause.
bool makePrivateFolders(const fs::path& folder, std::error_code& ec) {
  if (createPrivateFolders(folder)) return true;
  ec = std::make_error_code(std::errc::permission_denied);
  return false;
}

// Checks the batch before anything is touched, and one bad entry refuses all of it. Passing this
// check is what lets the later steps dereference gitWorkingURL without a test.
GitOutput refuseDiscard(const std::vector<GitFileChange>& files, const std::string& repo) {
  const std::string refusal = L("无法丢弃这些路径或未解决的冲突", "These paths or unresolved conflicts cannot be discarded");
  if (files.empty()) return gitOperationError(refusal);
  for (const auto& file : files)
    if (file.staged || file.code == "!" || !gitWorkingURL(repo, file.path)) return gitOperationError(refusal);
  for (const auto& file : files) {
    const fs::path url = *gitWorkingURL(repo, file.path);
    std::error_code ec;
    // The entry itself is examined, so a link to a folder passes and is treated as a link. A
    // missing path passes too, since a deleted file is a change that can be discarded.
    const auto status = fs::symlink_status(url, ec);
    if (!ec && fs::is_directory(status))
      return gitOperationError(L("不能在这里丢弃目录或子模块，请打开仓库处理",
                                 "Directories and submodules cannot be discarded here. Open the repository to handle them"));
  }
  return gitOperationSuccess();
}

GitOutput copyForRecovery(const std::vector<GitFileChange>& files, const std::string& repo, const fs::path& recovery) {
  std::error_code ec;
  if (!makePrivateFolders(recovery, ec)) return gitOperationError(failure(ec));
  for (const auto& file : files) {
    const fs::path url = *gitWorkingURL(repo, file.path);
    // A file deleted from the working tree has no bytes to keep. It is skipped here but still
    // listed in the manifest.
    if (!isLink(url) && !somethingAt(url)) continue;
    const fs::path copy = recovery / "files" / file.path;
    if (!makePrivateFolders(copy.parent_path(), ec)) return gitOperationError(failure(ec));
    // copy_symlinks stores a link as a link instead of copying the file it points to.
    fs::copy(url, copy, fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, ec);
    if (ec) return gitOperationError(failure(ec));
  }
  nlohmann::ordered_json manifest;
  manifest["repository"] = utf8Repaired(repo);
  manifest["paths"] = nlohmann::ordered_json::array();
  // The JSON library throws on invalid UTF-8 when dumping, so the list holds repaired names, while
  // the copies under "files" keep the raw path bytes.
  for (const auto& file : files) manifest["paths"].push_back(utf8Repaired(file.path));
  manifest["created"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  if (!writeFileAtomically(recovery / "recovery.json", manifest.dump(2) + "\n", 0600))
    return gitOperationError(L("恢复清单写不进去", "Couldn't write the recovery list"));
  return gitOperationSuccess();
}

}  // namespace

GitOutput gitOperationError(const std::string& message) { return GitOutput{1, "", message, std::nullopt}; }
GitOutput gitOperationSuccess() { return GitOutput{0, "", "", std::nullopt}; }

std::optional<std::vector<std::string>> gitFileActionArgs(const std::vector<GitFileChange>& files, bool staged,
                                                          bool unborn) {
  std::vector<std::string> paths;
  std::set<std::string> seen;
  bool any = false;
  for (const auto& file : files) {
    if (file.staged != staged) continue;
    any = true;
    if (seen.insert(file.path).second) paths.push_back(file.path);
    // A staged rename touches two index paths, the new name and the old one, and both have to be
    // unstaged together. For path "b" with origin "a" the list ends in "b", "a".
    if (staged && file.origin && seen.insert(*file.origin).second) paths.push_back(*file.origin);
  }
  if (!any) return std::nullopt;
  // Paths are taken as plain names; without this a file called "*.txt" would act as a pattern and
  // pull in others.
  std::vector<std::string> args{"--literal-pathspecs"};
  if (!staged) args.insert(args.end(), {"add", "--"});
  else if (unborn) args.insert(args.end(), {"rm", "--cached", "-q", "--"});
  else args.insert(args.end(), {"restore", "--staged", "--"});
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

std::optional<fs::path> gitWorkingURL(const std::string& repo, const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return std::nullopt;
  for (const auto& piece : pieces(path))
    if (piece == "." || piece == "..") return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::canonical(fs::path(repo), ec);
  if (ec) return std::nullopt;
  const fs::path candidate = fs::path(repo) / path;
  // Only the parent is resolved, so links among the folders are followed while a link in last
  // place stays a link. The weak form also accepts folders that no longer exist, as for a deleted
  // file.
  const fs::path parent = fs::weakly_canonical(candidate.parent_path(), ec);
  if (ec) return std::nullopt;
  const std::string rootText = root.string(), parentText = parent.string();
  // The closing slash keeps siblings out: with root "/w/app", the parent "/w/app-old" shares the
  // prefix "/w/app" but not "/w/app/".
  const std::string rootSlash = rootText == "/" ? "/" : rootText + "/";
  if (parentText == rootText || parentText.starts_with(rootSlash)) return candidate;
  return std::nullopt;
}

std::optional<std::string> gitIgnorePattern(const std::string& path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  if (path.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) return std::nullopt;
  for (const auto& piece : pieces(path))
    if (piece == "..") return std::nullopt;
  std::string out = "/";
  for (char c : path) {
    if (std::string("\\*?[]!# ").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

fs::path gitRecoveryBase(const fs::path& home) {
  const fs::path data = xdgDataHome(home);
#ifdef NIMBAR_DEVELOPMENT_BUILD
  return data / NIMBAR_COMPANION_DEVELOPMENT_ID / "Git Recovery";
#else
  return data / "Zarn Calendar" / "Git Recovery";
#endif
}

GitOutput gitDiscardWorkingFiles(const std::vector<GitFileChange>& files, const std::string& repo,
                                 const fs::path& recovery) {
  if (GitOutput refusal = refuseDiscard(files, repo); !refusal.ok()) return refusal;
  if (GitOutput copied = copyForRecovery(files, repo, recovery); !copied.ok()) return copied;
  // Without a source option Git restores from the index, so changes already staged survive the
  // discard.
  std::vector<std::string> tracked{"--literal-pathspecs", "restore", "--worktree", "--"};
  for (const auto& file : files)
    if (file.code != "U") tracked.push_back(file.path);
  // Four is the number of fixed arguments; with no path after them there is nothing to restore and
  // Git isn't run.
  if (tracked.size() > 4) {
    GitOutput restored = gitRun(tracked, repo, false, 15);
    if (!restored.ok()) return restored;
  }
  for (const auto& file : files) {
    if (file.code != "U") continue;
    const fs::path url = *gitWorkingURL(repo, file.path);
    if (!somethingAt(url) && !isLink(url)) continue;
    std::error_code ec;
    // Removes a link itself, not its target. An error stops the loop, and files handled before it
    // stay discarded, with their copies in the recovery folder.
    fs::remove(url, ec);
    if (ec) return gitOperationError(failure(ec));
  }
  return gitOperationSuccess();
}

GitOutput gitAddIgnoreRules(const std::vector<GitFileChange>& files, const std::string& repo) {
  const auto url = gitWorkingURL(repo, ".gitignore");
  std::vector<std::string> patterns;
  for (const auto& file : files) {
    auto pattern = gitIgnorePattern(file.path);
    if (!pattern || !url) return gitOperationError(L("文件名无法安全加入 .gitignore", "The filename cannot be safely added to .gitignore"));
    patterns.push_back(*pattern);
  }
  if (!url) return gitOperationError(L("文件名无法安全加入 .gitignore", "The filename cannot be safely added to .gitignore"));
  if (isLink(*url))
    return gitOperationError(L(".gitignore 是符号链接，请直接编辑目标文件", ".gitignore is a symbolic link. Edit its target directly"));
  std::string content;
  if (somethingAt(*url)) {
    auto read = readRegularFile(*url, kIgnoreFileLimit);
    if (!read) return gitOperationError(L(".gitignore 读不出来", "Couldn't read .gitignore"));
    content = *read;
  }
  // Rules are compared as exact text, one per line. A CRLF break yields an extra empty piece,
  // which matches no pattern because patterns begin with "/".
  std::set<std::string> existing;
  size_t start = 0;
  while (start <= content.size()) {
    size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) end = content.size();
    existing.insert(content.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> rules;
  // Inserting as it goes also drops duplicates within the batch.
  for (const auto& pattern : patterns)
    if (existing.insert(pattern).second) rules.push_back(pattern);
  if (rules.empty()) return gitOperationSuccess();
  const std::string lineBreak = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  // An unfinished last line is ended first; otherwise "build" and the new rule "/a.txt" would
  // merge into "build/a.txt".
  if (!content.empty() && content.back() != '\n') content += lineBreak;
  for (const auto& rule : rules) content += rule + lineBreak;
  if (!writeFileAtomically(*url, content, FileOwner::otherProgram))
    return gitOperationError(L(".gitignore 写不进去", "Couldn't write .gitignore"));
  return gitOperationSuccess();
}

std::vector<std::string> gitPreviewArgs(const GitFileChange& file, bool head) {
  if (head) return {"show", "HEAD:" + file.path};
  // An untracked file has nothing in the index to compare with, so it is diffed against /dev/null
  // and shows as all added. With --no-index Git exits with 1 when the sides differ, which is the
  // normal result here.
  if (file.code == "U") return {"diff", "--no-index", "--no-color", "--no-ext-diff", "--", "/dev/null", file.path};
  if (file.staged) return {"--literal-pathspecs", "diff", "--no-color", "--no-ext-diff", "--cached", "--", file.path};
  return {"--literal-pathspecs", "diff", "--no-color", "--no-ext-diff", "--", file.path};
}

}  // namespace nimbar
