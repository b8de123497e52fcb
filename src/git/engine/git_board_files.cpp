/*
 * Carries out the file actions of the board: stage, unstage, discard, ignore and preview. The
 * actions that change something go through performOperation, which claims the board with
 * `working`, runs git on the queue and comes back through onMain to set the note and refresh.
 * Toggling and discarding first drop entries that have left the current status. Previews only
 * read, so they use the queue directly and leave `working` alone.
 */
#include "git/engine/git_board.h"

#include "core/text.h"
#include "git/engine/git_file_key.h"
#include "git/engine/git_files.h"

#include "core/language.h"
#include "core/main_queue.h"

#include <QUuid>

#include <set>

namespace nimbar {

namespace {


// The key holds the side as well as the path, so a file changed both in the index and in the
// working tree gives two keys, "i:a.txt" and "w:a.txt".
std::set<std::string> keysOf(const std::vector<GitFileChange>& files) {
  std::set<std::string> out;
  for (const auto& file : files) out.insert(gitFileKey(file));
  return out;
}

// The given entries still listed on their side of the current status.
std::vector<GitFileChange> stillListed(const std::vector<GitFileChange>& files, const std::set<std::string>& keys,
                                       bool staged) {
  std::vector<GitFileChange> out;
  for (const auto& file : files)
    if (file.staged == staged && keys.count(gitFileKey(file))) out.push_back(file);
  return out;
}

}  // namespace

// Runs one operation at a time. A call without a selected repository, during another operation or
// under an open prompt is dropped quietly, and `done` is not called then.
void NimbarGitBoard::performOperation(std::function<GitOutput(const std::string&)> work,
                                      std::function<void(const GitOutput&)> done) {
  const auto repo = selected();
  if (!repo || working || prompt) return;
  working = true;
  note.reset();
  recoveryURL.reset();
  notify();
  QPointer<NimbarGitBoard> self(this);
  runOnQueue([self, work = std::move(work), done = std::move(done), path = *repo] {
    // `work` gets the path copied at the start, so selecting another project meanwhile does not
    // redirect it. The board pointer is tested only back in the onMain part.
    GitOutput output = work(path);
    onMain([self, done, output = std::move(output)] {
      if (!self) return;
      self->working = false;
      // The error line is written before `done` runs, so `done` may replace it, and notify comes
      // last to show whichever note is left.
      if (!output.ok()) self->note = gitErrorLine(output);
      if (done) done(output);
      self->notify();
      self->refresh();
    });
  });
}

void NimbarGitBoard::perform(std::vector<std::string> args, double timeout, std::function<void(const GitOutput&)> done) {
  performOperation([args = std::move(args), timeout](const std::string& repo) { return gitRun(args, repo, false, timeout); },
                   std::move(done));
}

// `staged` names the side the files are on now and picks the list they are checked against.
void NimbarGitBoard::toggle(const std::vector<GitFileChange>& files, bool staged) {
  if (!status) return;
  const auto kept = stillListed(files, keysOf(staged ? status->staged : status->changes), staged);
  auto args = gitFileActionArgs(kept, staged, status->unborn);
  if (!args) return;
  perform(std::move(*args), 15);
}

void NimbarGitBoard::stageAll() { perform({"add", "-A"}, 15); }

void NimbarGitBoard::unstageAll() {
  // Before the first commit there is no HEAD to restore the index from, so the entries are taken
  // out of the index instead; `--cached` leaves the working files in place.
  if (status && status->unborn) perform({"rm", "--cached", "-r", "-q", "--", "."}, 15);
  else perform({"restore", "--staged", "--", "."}, 15);
}

void NimbarGitBoard::discardConfirmed(const std::vector<GitFileChange>& files) {
  // Without a status the key set is empty, so no file is kept and the discard ends below.
  const auto keys = status ? keysOf(status->changes) : std::set<std::string>{};
  const auto kept = stillListed(files, keys, false);
  if (kept.empty()) return;
  // A fresh UUID gives each discard its own recovery folder, so copies of the same path from two
  // discards do not meet.
  const auto recovery =
      gitRecoveryBase(home_) / QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  QPointer<NimbarGitBoard> self(this);
  // Counts the kept files, not those the card asked about: with five asked and two gone since, the
  // note says 3.
  const size_t count = kept.size();
  performOperation([kept, recovery](const std::string& repo) { return gitDiscardWorkingFiles(kept, repo, recovery); },
                   [self, recovery, count](const GitOutput& output) {
                     if (!self) return;
                     std::error_code ec;
                     self->recoveryURL.reset();
                     // Looked up before the result is checked, because a discard that fails
                     // partway may already have saved copies the user needs to find.
                     if (std::filesystem::exists(recovery, ec)) self->recoveryURL = recovery;
                     if (!output.ok()) return;
                     const std::string n = std::to_string(count);
                     self->note = L("已丢弃 " + n + " 个文件的工作区更改，恢复副本已保留",
                                    "Discarded working changes in " + n + " files; recovery copies saved");
                   });
}

void NimbarGitBoard::askDiscard(const std::vector<GitFileChange>& files) {
  if (working || prompt || !selected()) return;
  GitPrompt card;
  card.repo = selected();
  const std::string count = std::to_string(files.size());
  card.title = L("丢弃 " + count + " 个文件的工作区更改？", "Discard working changes in " + count + " files?");
  card.detail = L("暂存区会保留。现有工作文件会先保存恢复副本，再还原或移除。",
                  "Staged changes are kept. Working files are backed up before being restored or removed.");
  card.confirm = L("丢弃更改", "Discard Changes");
  card.destructive = true;
  QPointer<NimbarGitBoard> self(this);
  // performOperation refuses while `prompt` is set, so the card has to be taken off the board
  // before this callback is called.
  card.done = [self, files](GitFallbackChoice, const std::string&, bool) {
    if (self) self->discardConfirmed(files);
  };
  openPrompt(std::move(card));
}

void NimbarGitBoard::addToIgnore(const std::vector<GitFileChange>& files) {
  // Only working tree entries count here; a selection of staged entries alone ends without an
  // operation.
  std::vector<GitFileChange> kept;
  for (const auto& file : files)
    if (!file.staged) kept.push_back(file);
  if (kept.empty()) return;
  QPointer<NimbarGitBoard> self(this);
  performOperation([kept](const std::string& repo) { return gitAddIgnoreRules(kept, repo); },
                   [self](const GitOutput& output) {
                     if (self && output.ok())
                       self->note = L("已加入 .gitignore；已跟踪的文件仍受版本控制", "Added to .gitignore; tracked files remain tracked");
                   });
}

void NimbarGitBoard::preview(const GitFileChange& file, bool head) {
  if (gitOnboardingEvent()) gitOnboardingEvent()("git-preview");
  const auto repo = selected();
  if (!repo) return;
  QPointer<NimbarGitBoard> self(this);
  runOnQueue([self, file, head, path = *repo] {
    const GitOutput output = gitRun(gitPreviewArgs(file, head), path, true, 15);
    std::string text = output.data.value_or(output.out);
    // Output that was printed is shown even if the run was not ok; the error line stands in only
    // when there is no text.
    if (text.empty()) text = output.ok() ? L("没有可显示的差异", "No differences to show") : gitErrorLine(output);
    onMain([self, file, head, text] {
      if (!self || !self->views.showPreview) return;
      const std::string suffix = head ? " · HEAD"
                                 : file.staged ? L(" · 暂存区更改", " · Staged Changes")
                                               : L(" · 工作区更改", " · Working Changes");
      self->views.showPreview(utf8Repaired(file.name()) + suffix, text, !head);
    });
  });
}

}  // namespace nimbar
