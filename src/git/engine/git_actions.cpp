/*
 * Runs the git commands that commit, stash, switch and create branches, and reads patches. The
 * repository can change between what the user saw and the call, so the changing operations first
 * compare or probe its present state and answer with a refusal when it does not fit. Stash work
 * enters through gitMutateStash, which proves the entry and passes it to apply, pop, drop or
 * rename; deletion with recovery writes a ref first and then takes the same way. A command that
 * fails ends the sequence, so the steps are ordered to lose no content.
 */
#include "git/engine/git_actions.h"

#include "core/text.h"
#include "git/engine/git_files.h"

#include "core/language.h"

#include <QUuid>

#include <filesystem>

namespace nimbar {

namespace {

std::string stashChanged() { return L("储藏列表已变化，请重新选择", "The stash list changed. Select the stash again"); }

// The ref is left out on purpose: storedInFront compares entries whose position has moved by one,
// so their refs differ while the entry is the same.
bool sameEntry(const GitStash& a, const GitStash& b) {
  return a.hash == b.hash && a.message == b.message && a.branch == b.branch;
}

// Applies by hash, which names the same commit however the list has moved. Only the drop goes by
// ref, a position in the list, and so needs the entry proved once more after the apply.
GitOutput applyThenMaybeDrop(const GitStash& stash, bool pop, const std::string& repo) {
  // Local changes are no obstacle here (clean is false); an operation under way or a conflict is.
  if (auto refusal = gitHistoryStateError(repo, false)) return *refusal;
  GitOutput applied = gitRun({"stash", "apply", stash.hash}, repo, false, 60);
  if (!applied.ok())
    return GitOutput{applied.code, applied.out,
                     L("应用未完成，储藏已保留。", "Apply did not complete; the stash was retained. ") + gitErrorLine(applied),
                     std::nullopt};
  if (!pop) return applied;
  // An entry pushed or dropped during the apply shifts the positions, and stash.ref could then
  // name another stash. The changes are in the work tree by now, so the answer says so and nothing
  // is dropped.
  if (!gitStashStillMatches(stash, repo))
    return gitOperationError(L("更改已应用；储藏列表已变化，未删除任何条目",
                               "Changes were applied; the stash list changed, so no entry was removed"));
  GitOutput dropped = gitRun({"stash", "drop", stash.ref}, repo, false, 15);
  if (!dropped.ok())
    return gitOperationError(L("更改已应用，原储藏仍保留。", "Changes were applied; the original stash is retained. ") +
                             gitErrorLine(dropped));
  return applied;
}

// Later list = earlier list with the new entry in front.
bool storedInFront(const std::vector<GitStash>& earlier, const std::vector<GitStash>& later, const std::string& hash) {
  // The size test comes first: it proves that later has at least one entry before front() is
  // called.
  if (later.size() != earlier.size() + 1 || later.front().hash != hash) return false;
  for (size_t i = 1; i < later.size(); ++i)
    if (!sameEntry(later[i], earlier[i - 1])) return false;
  return true;
}

// Git has no command to rename a stash, so this writes a new commit with the old one's tree,
// parents and author, stores it in front of the list and then drops the old entry. The old entry
// goes last: a failure at any step before leaves it in place.
GitOutput renameStash(const GitStash& stash, const std::string& typed, const std::string& repo) {
  const std::string text = trimmedText(typed);
  // The length 3 is needed: without it the string would end at its leading NUL and the set would
  // be empty.
  if (text.empty() || text.find_first_of(std::string("\0\n\r", 3)) != std::string::npos)
    return gitOperationError(L("请输入单行储藏说明", "Enter a single-line stash message"));
  if (text == stash.message) return GitOutput{0, "unchanged", "", std::nullopt};
  // Read before the store, as the list that storedInFront measures the later one against.
  const auto earlier = gitReadStashes(repo);
  // Tree, parents, author name, e-mail and date, separated by NUL, which cannot occur inside any
  // of them.
  GitOutput shown = gitRun({"show", "-s", "--format=%T%x00%P%x00%an%x00%ae%x00%aI", stash.hash, "--"}, repo, true, 15);
  if (!shown.ok()) return shown;
  std::string raw = shown.data.value_or(shown.out);
  while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
  const auto fields = splitText(raw, '\0');
  // splitText keeps empty pieces, so an empty author name still counts as one of the five fields.
  if (fields.size() != 5 || !gitObjectID(fields[0]))
    return gitOperationError(L("无法读取储藏内容", "Could not read the stash contents"));
  std::vector<std::string> parents;
  for (const auto& parent : splitText(fields[1], ' '))
    if (!parent.empty()) parents.push_back(parent);
  // A stash commit has the commit it was made on and the saved index as parents, and a third one
  // when untracked files were included. All are carried over, or that content would be missing
  // from the new entry.
  if (parents.size() < 2) return gitOperationError(L("这不是有效的储藏对象", "This is not a valid stash object"));
  for (const auto& parent : parents)
    if (!gitObjectID(parent)) return gitOperationError(L("这不是有效的储藏对象", "This is not a valid stash object"));
  // Git's own form for a stash with a message: branch "main" and text "wip" give "On main: wip".
  const std::string message = stash.branch.empty() ? text : "On " + stash.branch + ": " + text;
  std::vector<std::string> args{"-c", "commit.gpgsign=false", "commit-tree", fields[0]};
  for (const auto& parent : parents) args.insert(args.end(), {"-p", parent});
  args.insert(args.end(), {"-m", message});
  // The author's name, e-mail and date are passed on, else git would put the current user and time
  // in their place.
  GitOutput made = gitRun(args, repo, false, 15,
                          {{"GIT_AUTHOR_NAME", fields[2]}, {"GIT_AUTHOR_EMAIL", fields[3]}, {"GIT_AUTHOR_DATE", fields[4]}});
  if (!made.ok()) return made;
  const std::string hash = trimmedText(made.out);
  if (!gitObjectID(hash)) return gitOperationError(L("无法保存储藏说明", "Could not save the stash message"));
  GitOutput stored = gitRun({"stash", "store", "-m", message, hash}, repo, false, 15);
  if (!stored.ok()) return stored;
  const auto later = gitReadStashes(repo);
  const std::string concurrent = L("储藏列表同时发生变化；已保留新旧条目，请刷新检查",
                                   "The stash list changed concurrently; both entries were retained. Refresh to review");
  // Unless the list is the earlier one plus the new entry in front, positions cannot be worked
  // out, so both entries stay.
  if (!storedInFront(earlier, later, hash)) return gitOperationError(concurrent);
  size_t index = 0;
  while (index < earlier.size() && earlier[index].ref != stash.ref) ++index;
  if (index == earlier.size()) return gitOperationError(concurrent);
  // The new entry has pushed the others down by one: an entry found at index 2 of the earlier list
  // is now stash@{3}.
  GitOutput dropped = gitRun({"stash", "drop", "stash@{" + std::to_string(index + 1) + "}"}, repo, false, 15);
  if (!dropped.ok())
    return gitOperationError(L("新说明已保存，旧条目未能移除；内容仍保留",
                               "The new message was saved; the old entry could not be removed. Contents are retained"));
  return stored;
}

// git rev-parse may answer with an absolute path or one relative to the folder it ran in:
// ".git/MERGE_HEAD" in "/r" becomes "/r/.git/MERGE_HEAD".
std::string trimmedRelative(const std::string& out, const std::string& repo) {
  const std::string path = trimmedText(out);
  return !path.empty() && path.front() == '/' ? path : repo + "/" + path;
}

}  // namespace

// Compares before it stages, as "add -A" takes in whatever is there at that moment. If the commit
// then fails, the files remain staged.
GitOutput gitSmartCommit(const GitStatus& seen, const std::string& message, const std::string& repo) {
  GitOutput read = gitRun(gitStatusArgs(), repo, true, 15);
  if (!read.ok()) return read;
  const GitStatus fresh = gitParseStatus(read.data.value_or(read.out));
  const bool unmerged = std::any_of(fresh.changes.begin(), fresh.changes.end(),
                                    [](const GitFileChange& change) { return change.code == "!"; });
  const bool same = fresh.branch == seen.branch && fresh.detached == seen.detached && fresh.unborn == seen.unborn &&
                    fresh.staged.empty() && fresh.changes == seen.changes && !fresh.changes.empty() && !unmerged;
  if (!same)
    return gitOperationError(L("改动或暂存区已变化，请重新检查后提交", "Changes or the index changed. Review them before committing"));
  GitOutput added = gitRun({"add", "-A"}, repo, false, 15);
  if (!added.ok()) return added;
  return gitRun({"commit", "-m", message}, repo, false, 120);
}

// Full ids only: abbreviations, names such as HEAD and anything starting with '-' are refused, so
// a checked hash cannot be read by git as an option.
bool gitObjectID(const std::string& text) {
  if (text.size() != 40 && text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool gitStashStillMatches(const GitStash& stash, const std::string& repo) {
  if (!gitObjectID(stash.hash)) return false;
  // The list is read anew on each call. The ref has to agree too, since "stash drop" goes by
  // position.
  for (const auto& listed : gitReadStashes(repo))
    if (listed.ref == stash.ref && sameEntry(listed, stash)) return true;
  return false;
}

// Looks for the files and folders git keeps while a merge, cherry-pick, revert or rebase is
// unfinished, then reads the status for conflicts. Stash operations pass clean as false; switching
// passes true.
std::optional<GitOutput> gitHistoryStateError(const std::string& repo, bool clean) {
  for (const char* name : {"MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "rebase-merge", "rebase-apply", "sequencer"}) {
    // Git resolves the name itself, because in a linked worktree .git is a file and these entries
    // lie elsewhere.
    GitOutput probe = gitRun({"rev-parse", "--git-path", name}, repo, true, 15);
    if (!probe.ok()) return probe;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present too.
    if (std::filesystem::exists(std::filesystem::symlink_status(trimmedRelative(probe.data.value_or(probe.out), repo), ec)))
      return gitOperationError(L("先完成或中止当前 Git 操作，再重试", "Finish or abort the current Git operation first"));
  }
  GitOutput read = gitRun(gitStatusArgs(), repo, true, 15);
  if (!read.ok()) return read;
  const GitStatus status = gitParseStatus(read.data.value_or(read.out));
  for (const auto& change : status.changes)
    if (change.code == "!")
      return gitOperationError(L("先解决当前冲突，再重试；储藏仍然保留", "Resolve the current conflicts first; the stash is retained"));
  if (clean && status.count() > 0)
    return gitOperationError(L("先提交或储藏当前更改，再切换；文件未改动",
                               "Commit or stash current changes before switching; files were not changed"));
  return std::nullopt;
}

GitOutput gitMutateStash(const GitStash& stash, const GitStashAction& action, const std::string& repo) {
  if (!gitStashStillMatches(stash, repo)) return gitOperationError(stashChanged());
  switch (action.kind) {
    case GitStashAction::Kind::apply: return applyThenMaybeDrop(stash, false, repo);
    case GitStashAction::Kind::pop: return applyThenMaybeDrop(stash, true, repo);
    case GitStashAction::Kind::drop: return gitRun({"stash", "drop", stash.ref}, repo, false, 15);
    case GitStashAction::Kind::rename: return renameStash(stash, action.text, repo);
  }
  // Reached only by a kind outside the enumerators.
  return gitOperationError(stashChanged());
}

// The ref keeps the stash commit reachable after the drop, so git's garbage collection does not
// remove it. The entry is proved before the ref is written, so a stale request leaves no ref
// behind, and gitMutateStash proves it again before dropping.
GitOutput gitDeleteStashKeepingRecovery(const GitStash& stash, const std::string& repo) {
  if (!gitStashStillMatches(stash, repo)) return gitOperationError(stashChanged());
  const std::string ref =
      "refs/zarn-nimbar/stash-recovery/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  GitOutput kept = gitRun({"update-ref", ref, stash.hash}, repo, false, 15);
  if (!kept.ok()) return kept;
  return gitMutateStash(stash, {GitStashAction::Kind::drop, ""}, repo);
}

GitOutput gitStashPush(const std::string& message, bool includeUntracked, const std::string& repo) {
  if (auto refusal = gitHistoryStateError(repo, false)) return *refusal;
  std::vector<std::string> args{"stash", "push"};
  if (includeUntracked) args.push_back("--include-untracked");
  if (!message.empty()) args.insert(args.end(), {"-m", message});
  // Ends the options with no path after it, so the whole work tree is stashed.
  args.push_back("--");
  return gitRun(args, repo, false, 60);
}

GitOutput gitCheckoutCommit(const std::string& hash, const std::string& repo) {
  if (!gitObjectID(hash)) return gitOperationError(L("无效的提交", "Invalid commit"));
  if (auto refusal = gitHistoryStateError(repo, true)) return *refusal;
  return gitRun({"switch", "--detach", hash}, repo, false, 60);
}

GitOutput gitCreateBranch(const std::string& name, const std::string& hash, bool switchTo, const std::string& repo) {
  // A leading '-' would make the name an option, and a NUL would end the argument early.
  if (!gitObjectID(hash) || name.empty() || name.front() == '-' || name.find('\0') != std::string::npos)
    return gitOperationError(L("无效的分支名或提交", "Invalid branch name or commit"));
  GitOutput valid = gitRun({"check-ref-format", "--branch", name}, repo, true, 15);
  if (!valid.ok()) return valid;
  // Creating a branch without switching leaves the work tree alone, so it needs no state check.
  if (!switchTo) return gitRun({"branch", "--", name, hash}, repo, false, 60);
  if (auto refusal = gitHistoryStateError(repo, true)) return *refusal;
  return gitRun({"switch", "-c", name, hash}, repo, false, 60);
}

GitOutput gitSwitchBranch(const std::string& name, const std::string& repo) {
  const std::string changed = L("分支已变化，请刷新", "The branch changed. Refresh first");
  if (name.empty() || name.front() == '-') return gitOperationError(changed);
  // Asks for the exact local branch. Given only a remote branch of that name, "git switch" could
  // otherwise create a local one.
  if (!gitRun({"show-ref", "--verify", "--quiet", "refs/heads/" + name}, repo, true, 15).ok())
    return gitOperationError(changed);
  if (auto refusal = gitHistoryStateError(repo, true)) return *refusal;
  return gitRun({"switch", "--", name}, repo, false, 60);
}

// External diff and textconv drivers are turned off so that the user's configuration cannot
// replace the patch text. For a commit, --first-parent shows a merge as its difference from the
// first parent instead of a combined diff.
GitOutput gitHistoryPatch(const std::string& hash, bool stash, const std::string& repo) {
  if (!gitObjectID(hash)) return gitOperationError(L("无效的提交", "Invalid commit"));
  if (stash)
    return gitRun({"-c", "core.quotePath=true", "stash", "show", "--include-untracked", "--binary", "-p", "--no-color",
                   "--no-ext-diff", "--no-textconv", hash},
                  repo, true, 15);
  return gitRun({"-c", "core.quotePath=true", "show", "--format=fuller", "--first-parent", "--binary", "--no-color",
                 "--no-ext-diff", "--no-textconv", hash, "--"},
                repo, true, 15);
}

}  // namespace nimbar
