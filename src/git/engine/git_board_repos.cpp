/*
 * Adds repositories to the board and closes them. Chosen folders are resolved to repository roots
 * on the queue, then merged into the board's lists in one step on the main side. A path moves
 * between two lists: adding it puts it into manualRepos_ and takes it out of closedRepos_, and
 * closing does the reverse. Both ways raise contextRevision_ and keep selection, drafts and the
 * saved choice in step.
 */
#include "git/engine/git_board.h"

#include "core/language.h"
#include "core/main_queue.h"
#include "core/text.h"

#include <algorithm>
#include <filesystem>

namespace nimbar {

void NimbarGitBoard::chooseRepositories() {
  if (!views.chooseFolders) return;
  QPointer<NimbarGitBoard> self(this);
  views.chooseFolders([self](const std::vector<std::string>& folders) {
    if (self && !folders.empty()) self->addRepositories(folders);
  });
}

void NimbarGitBoard::addRepositories(const std::vector<std::string>& folders) {
  if (addingRepository) return;
  // Set before queueing and cleared in the onMain part, so a second call in between is dropped.
  addingRepository = true;
  rejected_.reset();
  notify();
  QPointer<NimbarGitBoard> self(this);
  runOnQueue([self, folders] {
    std::vector<std::string> found, failed;
    for (const auto& folder : folders) {
      // Git answers with the root, so choosing a folder inside a repository adds the whole
      // repository.
      const GitOutput output = gitRun({"rev-parse", "--show-toplevel"}, folder, true, 5, {{"LC_ALL", "C"}});
      if (!output.ok()) {
        failed.push_back(utf8Repaired(std::filesystem::path(folder).filename().string()));
        continue;
      }
      std::string root = output.data.value_or(output.out);
      if (!root.empty() && root.back() == '\n') root.pop_back();
      std::error_code ec;
      // Resolves symbolic links so that one repository is listed once: /work/app/src and
      // /work/app/docs both end as /work/app. If resolving fails, git's own answer is used.
      const auto resolved = std::filesystem::canonical(root, ec);
      const std::string path = ec ? root : resolved.string();
      if (std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
    }
    onMain([self, found, failed] {
      if (!self) return;
      NimbarGitBoard& board = *self;
      board.addingRepository = false;
      ++board.contextRevision_;
      // Pins the present selection before the list is rebuilt below.
      if (auto current = board.selected()) board.chosen = current;
      for (const auto& path : found) {
        if (std::find(board.manualRepos_.begin(), board.manualRepos_.end(), path) == board.manualRepos_.end()) {
          auto manual = board.manualRepos_;
          manual.push_back(path);
          board.setManualRepos(manual);
        }
        auto closed = board.closedRepos_;
        closed.erase(path);
        board.setClosedRepos(closed);
      }
      // Has to follow the loop, since it reads the two lists the loop has just updated.
      board.repos = gitOpenRepositories(board.repos, board.manualRepos_, board.closedRepos_);
      if (!found.empty()) {
        board.select(found.front());
        board.chosen = found.front();
        board.save(gitSelectedRepoKey, found.front());
        board.refresh();
      }
      if (!failed.empty()) {
        std::string names;
        for (const auto& name : failed) names += (names.empty() ? "" : ", ") + name;
        const std::string text = L("不是可读取的 Git 仓库：", "Not a readable Git repository: ") + names;
        // With repositories on the board the failure is only a note. On an empty board it becomes
        // the problem text and stays in rejected_ until the next attempt.
        if (!board.repos.empty()) {
          board.note = text;
        } else {
          board.problem = text;
          board.rejected_ = text;
        }
      }
      board.notify();
    });
  });
}

void NimbarGitBoard::closeRepository(const std::string& path) {
  if (working) return;
  ++contextRevision_;
  // Asked before the lists change, because the rest of the method depends on what was selected at
  // the start.
  const bool wasSelected = selected() == path;
  if (wasSelected) {
    // Keeps the unfinished commit message under its path, where a later selection can find it.
    drafts[path] = message;
    generating.reset();
  }
  auto manual = manualRepos_;
  manual.erase(std::remove(manual.begin(), manual.end(), path), manual.end());
  setManualRepos(manual);
  auto closed = closedRepos_;
  closed.insert(path);
  setClosedRepos(closed);
  auto recentList = recent();
  recentList.erase(std::remove(recentList.begin(), recentList.end(), path), recentList.end());
  setRecent(recentList);
  repos.erase(std::remove_if(repos.begin(), repos.end(), [&](const GitRepo& r) { return r.path == path; }), repos.end());
  if (wasSelected) {
    chosen = repos.empty() ? std::nullopt : std::optional(repos.front().path);
    // Asking count first avoids the empty entry that operator[] would add for a repository without
    // a draft.
    message = chosen && drafts.count(*chosen) ? drafts[*chosen] : std::string();
    // These belong to the closed repository and would otherwise show under the next one until the
    // refresh delivers its own.
    status.reset();
    commits.clear();
    stashes.clear();
    graph.clear();
    showsHistory = false;
    note.reset();
    problem.reset();
    recoveryURL.reset();
    if (chosen) save(gitSelectedRepoKey, *chosen);
  }
  notify();
  refresh();
}

}  // namespace nimbar
