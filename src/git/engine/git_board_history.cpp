/*
 * Serves the history and stash lists of the board: their menus, the cards that ask before a
 * change, previews and patch export. A menu entry or card remembers the repository it was made
 * for, and historyTarget compares it with the selection when the user finally acts. Changes then
 * go through performOperation, which runs them on the queue, reports errors and refreshes; the
 * callbacks here only add the note for success. Previews go to the queue directly, so they neither
 * set `working` nor cause a refresh.
 */
#include "git/engine/git_board.h"

#include "core/text.h"
#include "git/engine/git_actions.h"
#include "git/engine/git_files.h"

#include "core/files.h"
#include "core/language.h"
#include "core/main_queue.h"

#include <cstring>

namespace nimbar {

namespace {

// One staged entry or one code other than "U" makes this false. Two empty lists would give true,
// as all_of holds for an empty range; stashChangesDialog returns before that when count() is zero.
bool onlyUntracked(const GitStatus& status) {
  return status.staged.empty() && std::all_of(status.changes.begin(), status.changes.end(),
                                               [](const GitFileChange& file) { return file.code == "U"; });
}

struct StashCardText {
  std::string title, detail, confirm;
};

// There is no default label, so a compiler that checks enum switches can point out a kind added
// later. Until it gets its own case, such a kind would show the delete wording.
StashCardText stashCardText(GitStashAction::Kind kind) {
  switch (kind) {
    case GitStashAction::Kind::apply:
      return {L("应用储藏", "Apply Stash"),
              L("把储藏更改应用到当前工作区，原储藏会保留。", "Apply the stash to the working tree. The stash will be kept."),
              L("应用", "Apply")};
    case GitStashAction::Kind::pop:
      return {L("应用并删除储藏", "Pop Stash"),
              L("应用成功后删除这条储藏，发生冲突时保留。", "Remove the stash after a successful apply. Keep it if conflicts occur."),
              L("应用并删除", "Pop")};
    case GitStashAction::Kind::rename:
      return {L("重命名储藏", "Rename Stash"),
              L("修改说明，内容保持不变；这条储藏会移到列表顶部。",
                "Update the message without changing its contents. This stash moves to the top."),
              L("重命名", "Rename")};
    // Leaves the switch for the return below, which gives the function a result on each path.
    case GitStashAction::Kind::drop:
      break;
  }
  return {L("删除储藏？", "Delete Stash?"),
          L("仅删除这条储藏，不改变工作区。删除前会保留恢复引用。",
            "Delete only this stash without changing the working tree. A recovery reference is saved first."),
          L("删除", "Delete")};
}

std::string stashNote(const GitStashAction& action, const GitOutput& output) {
  switch (action.kind) {
    case GitStashAction::Kind::apply: return L("已应用储藏，原储藏已保留", "Stash applied; the original stash was kept");
    case GitStashAction::Kind::pop: return L("已应用并删除储藏", "Stash applied and removed");
    case GitStashAction::Kind::rename:
      // The rename work reports a message that stayed the same through the exact text "unchanged".
      // A trailing newline there would already select the other note.
      return output.out == "unchanged" ? L("储藏说明未更改", "The stash message is unchanged")
                                       : L("已重命名，储藏已移到顶部", "Stash renamed and moved to the top");
    case GitStashAction::Kind::drop: break;
  }
  return L("已删除储藏，恢复引用已保留", "Stash deleted; a recovery reference was retained");
}

// For titles, notes and file names only; git gets the full hash. "a1b2c3d4e5" becomes "a1b2c3d",
// and a shorter text comes back whole.
std::string shortOf(const std::string& hash) { return hash.substr(0, 7); }

// Wraps a history menu's actions: each runs only while the board lives and
// still shows the history of `repo`.
auto historyGuard(NimbarGitBoard* board, std::optional<std::string> repo) {
  // Two steps: the menu builder calls the outer lambda with an action and gets back the click
  // handler. `repo` is fixed when the menu is built, while the check in the inner lambda runs at
  // the click.
  return [self = QPointer<NimbarGitBoard>(board), repo = std::move(repo)](std::function<void(NimbarGitBoard&)> action) {
    return [self, repo, action = std::move(action)] {
      if (self && self->historyTarget(repo)) action(*self);
    };
  };
}

}  // namespace

// More than a test: a refusal also replaces the note and notifies, so call it only when the user
// has asked for something.
bool NimbarGitBoard::historyTarget(const std::optional<std::string>& repo) {
  // The first test matters when nothing is selected: two empty optionals compare equal and would
  // otherwise pass.
  if (repo && repo == selected() && !working) return true;
  note = L("项目已变化或正在操作，请重新选择", "The project changed or is busy. Select again");
  notify();
  return false;
}

void NimbarGitBoard::stashChangesDialog() {
  // Git cannot stash before the first commit, hence the test for `unborn`.
  if (working || prompt || !selected() || !status || status->count() == 0 || status->unborn) return;
  GitPrompt card;
  card.title = L("储藏更改", "Stash Changes");
  card.detail = L("保存当前更改并还原工作区，之后可从储藏列表恢复。",
                  "Save current changes and restore the working tree. Apply them later from Stashes.");
  card.confirm = L("储藏", "Stash");
  card.fieldLabel = L("储藏说明（可选）", "Message (optional)");
  card.toggleLabel = L("包含未跟踪的文件", "Include untracked files");
  // A plain stash leaves untracked files out and would find nothing to save if there are no
  // others, so the toggle starts switched on in that case.
  card.flag = onlyUntracked(*status);
  // Copied now because the selection can change while the card is open; the callback compares the
  // two.
  const auto repo = selected();
  QPointer<NimbarGitBoard> self(this);
  card.done = [self, repo](GitFallbackChoice, const std::string& text, bool untracked) {
    if (!self || !self->historyTarget(repo)) return;
    const std::string trimmed = trimmedText(text);
    self->performOperation([trimmed, untracked](const std::string& path) { return gitStashPush(trimmed, untracked, path); },
                           [self](const GitOutput& output) {
                             // The note is the text the stash work returned, trimmed so that its
                             // line end does not show.
                             if (self && output.ok()) self->note = trimmedText(output.out);
                           });
  };
  openPrompt(std::move(card));
}

// One card serves the four kinds. Only rename gets a text field, filled with the present message,
// and only drop is marked destructive.
void NimbarGitBoard::stashActionDialog(const GitStash& stash, const GitStashAction& action) {
  if (working || prompt || !selected()) return;
  const StashCardText text = stashCardText(action.kind);
  GitPrompt card;
  card.title = text.title;
  card.detail = text.detail + "\n" + stash.ref + " · " + stash.message;
  card.confirm = text.confirm;
  card.destructive = action.kind == GitStashAction::Kind::drop;
  if (action.kind == GitStashAction::Kind::rename) {
    card.fieldLabel = L("储藏说明", "Stash message");
    card.text = stash.message;
  }
  const auto repo = selected();
  QPointer<NimbarGitBoard> self(this);
  // `field` is taken from the label before the card is moved away, and is true for rename alone.
  card.done = [self, repo, stash, action, field = card.fieldLabel.has_value()](GitFallbackChoice, const std::string& typed, bool) {
    if (!self || !self->historyTarget(repo)) return;
    // A rename is rebuilt around the typed text: "WIP" edited to "parser" gives {rename,
    // "parser"}. The other kinds pass on their action as it came, and the typed text is ignored.
    self->mutateStash(stash, field ? GitStashAction{GitStashAction::Kind::rename, typed} : action);
  };
  openPrompt(std::move(card));
}

// Does not check the repository itself; the card's callback has done so just before.
// performOperation still refuses if the board is busy.
void NimbarGitBoard::mutateStash(const GitStash& stash, const GitStashAction& action) {
  QPointer<NimbarGitBoard> self(this);
  performOperation(
      [stash, action](const std::string& repo) {
        // Deleting has its own function because a recovery reference has to be saved before the
        // stash goes, as the card promises.
        if (action.kind == GitStashAction::Kind::drop) return gitDeleteStashKeepingRecovery(stash, repo);
        return gitMutateStash(stash, action, repo);
      },
      [self, action](const GitOutput& output) {
        // The action is captured again here because the note depends on its kind, and for a rename
        // also on the output.
        if (self && output.ok()) self->note = stashNote(action, output);
      });
}

// `busy` is the state at building time and only greys entries out. An operation may start while
// the menu is open, so the guard asks again at the click.
std::vector<GitMenuEntry> NimbarGitBoard::commitMenu(const GitCommit& commit) {
  const auto repo = selected();
  const bool busy = working;
  auto guarded = historyGuard(this, repo);
  std::vector<GitMenuEntry> menu;
  for (const auto& ref : commit.refs) {
    // A head entry counts as a branch if it carries a branch name; the bare name "HEAD" is no
    // branch to switch to. Refs of other kinds get no entry.
    if (!(ref.kind == GitRefKind::branch || (ref.kind == GitRefKind::head && ref.name != "HEAD"))) continue;
    // With a detached HEAD no branch is current, so Checkout stays enabled even for a branch that
    // points at this very commit. On "main", the entry for "main" is greyed out.
    const bool current = status && !status->detached && status->branch == ref.name;
    GitMenuEntry checkout = GitMenuEntry::item(
        L("切换分支", "Checkout"), guarded([name = ref.name](NimbarGitBoard& b) { b.switchBranch(name); }), !busy && !current);
    // The branch name is a parent without an action of its own; its one child does the switch.
    menu.push_back(GitMenuEntry{ref.name, {}, true, false, {checkout}});
  }
  // Added only after branch entries, so a commit without them does not get a menu that opens with
  // a separator.
  if (!menu.empty()) menu.push_back(GitMenuEntry::line());
  using Item = GitMenuEntry;
  // No busy test is passed here; a click during an operation is answered by historyTarget's note.
  menu.push_back(Item::item(L("查看更改", "Open Changes"), guarded([commit](NimbarGitBoard& b) { b.previewCommit(commit); })));
  menu.push_back(Item::item(L("新建分支…", "New Branch…"),
                            guarded([commit](NimbarGitBoard& b) { b.newBranchDialog(commit); }), !busy));
  menu.push_back(Item::line());
  // Also greyed out for the commit marked as head, which is checked out already.
  menu.push_back(Item::item(L("切换提交…", "Checkout Commit…"),
                            guarded([commit](NimbarGitBoard& b) { b.checkoutDialog(commit); }), !busy && !commit.head));
  menu.push_back(Item::item(L("导出补丁…", "Save as Patch…"),
                            guarded([hash = commit.hash](NimbarGitBoard& b) { b.savePatch(hash, false); })));
  menu.push_back(Item::line());
  menu.push_back(Item::item(L("复制提交 SHA", "Copy Commit SHA"), guarded([hash = commit.hash](NimbarGitBoard& b) {
                              if (b.views.copyText) b.views.copyText(hash);
                            })));
  return menu;
}

std::vector<GitMenuEntry> NimbarGitBoard::stashMenu(const GitStash& stash) {
  const auto repo = selected();
  const bool busy = working;
  auto guarded = historyGuard(this, repo);
  // Capturing by reference is fine because `card` is called only while this menu is built. The
  // handlers it returns outlive the call and hold their own copies of the stash and the kind.
  auto card = [&](GitStashAction::Kind kind) {
    // The message goes along for each kind; a rename replaces it with the typed text once the card
    // is confirmed.
    return guarded([stash, kind](NimbarGitBoard& b) { b.stashActionDialog(stash, {kind, stash.message}); });
  };
  return {
      GitMenuEntry::item(L("查看更改", "Open Changes"), guarded([stash](NimbarGitBoard& b) { b.previewStash(stash); })),
      GitMenuEntry::line(),
      GitMenuEntry::item(L("应用…", "Apply…"), card(GitStashAction::Kind::apply), !busy),
      GitMenuEntry::item(L("应用并删除…", "Pop…"), card(GitStashAction::Kind::pop), !busy),
      GitMenuEntry::item(L("重命名…", "Rename…"), card(GitStashAction::Kind::rename), !busy),
      GitMenuEntry::item(L("导出补丁…", "Save as Patch…"), guarded([hash = stash.hash](NimbarGitBoard& b) { b.savePatch(hash, true); })),
      GitMenuEntry::line(),
      GitMenuEntry::item(L("删除…", "Delete…"), card(GitStashAction::Kind::drop), !busy),
      GitMenuEntry::line(),
      GitMenuEntry::item(L("复制提交 SHA", "Copy Commit SHA"), guarded([hash = stash.hash](NimbarGitBoard& b) {
                           if (b.views.copyText) b.views.copyText(hash);
                         })),
  };
}

void NimbarGitBoard::previewCommit(const GitCommit& commit) {
  historyPreview(commit.hash, false, shortOf(commit.hash) + " · " + commit.subject);
}

void NimbarGitBoard::previewStash(const GitStash& stash) { historyPreview(stash.hash, true, stash.message); }

// `stash` tells gitHistoryPatch which sort of hash it gets. The path is copied before queueing, so
// the patch is read from the repository selected at the call.
void NimbarGitBoard::historyPreview(const std::string& hash, bool stash, const std::string& title) {
  const auto repo = selected();
  if (!repo) return;
  QPointer<NimbarGitBoard> self(this);
  runOnQueue([self, hash, stash, title, path = *repo] {
    const GitOutput output = gitHistoryPatch(hash, stash, path);
    // Unlike the file preview, a failed run shows its error line even if it also printed
    // something. The text for an empty result is thus reached mostly by runs that succeeded
    // without a patch.
    std::string text = !output.ok() ? gitErrorLine(output) : output.data.value_or(output.out);
    if (text.empty()) text = L("没有文件差异", "No file differences");
    onMain([self, title, text] {
      // Titles hold commit or stash messages, whose bytes need not be valid UTF-8, so they are
      // repaired before they reach the view.
      if (self && self->views.showPreview) self->views.showPreview(utf8Repaired(title), text, true);
    });
  });
}

void NimbarGitBoard::checkoutDialog(const GitCommit& commit) {
  if (working || prompt || !selected()) return;
  const std::string hash = shortOf(commit.hash);
  GitPrompt card;
  card.title = L("Checkout 提交 " + hash + "？", "Checkout Commit " + hash + "?");
  card.detail = L("切换到历史提交（游离 HEAD），当前分支位置保持不变。未保存更改需要先提交或储藏。",
                  "Switch to a historical commit with a detached HEAD. The current branch stays in place. Commit or stash unsaved changes first.") +
                "\n" + commit.subject;
  card.confirm = L("切换提交", "Checkout");
  const auto repo = selected();
  QPointer<NimbarGitBoard> self(this);
  // Holds both forms of the hash: `full` goes to git, where a short one could be ambiguous, and
  // `hash` goes into the note.
  card.done = [self, repo, full = commit.hash, hash](GitFallbackChoice, const std::string&, bool) {
    if (!self || !self->historyTarget(repo)) return;
    self->performOperation([full](const std::string& path) { return gitCheckoutCommit(full, path); },
                           [self, hash](const GitOutput& output) {
                             if (self && output.ok())
                               self->note = L("已切换到 " + hash + "（游离 HEAD）", "Checked out " + hash + " (detached HEAD)");
                           });
  };
  openPrompt(std::move(card));
}

void NimbarGitBoard::newBranchDialog(const GitCommit& commit) {
  if (working || prompt || !selected()) return;
  const std::string hash = shortOf(commit.hash);
  GitPrompt card;
  card.title = L("新建分支", "New Branch");
  card.detail = L("从提交 " + hash + " 创建分支", "Create a branch at " + hash);
  card.confirm = L("创建", "Create");
  card.fieldLabel = L("分支名称", "Branch name");
  card.toggleLabel = L("创建后切换到新分支", "Checkout after creating");
  // The new branch is checked out unless the user switches the toggle off; its final state arrives
  // as `switchTo`.
  card.flag = true;
  const auto repo = selected();
  QPointer<NimbarGitBoard> self(this);
  card.done = [self, repo, full = commit.hash](GitFallbackChoice, const std::string& typed, bool switchTo) {
    if (!self || !self->historyTarget(repo)) return;
    // " fix " becomes "fix". The name is not checked further here; if gitCreateBranch refuses it,
    // performOperation puts the error line into the note.
    const std::string name = trimmedText(typed);
    self->performOperation([name, full, switchTo](const std::string& path) { return gitCreateBranch(name, full, switchTo, path); },
                           [self, name](const GitOutput& output) {
                             if (self && output.ok()) self->note = L("已创建分支 " + name, "Created branch " + name);
                           });
  };
  openPrompt(std::move(card));
}

// Asks nothing first, unlike the commit checkout. The repository check lies in the menu's guard,
// so another caller would have to make its own.
void NimbarGitBoard::switchBranch(const std::string& name) {
  QPointer<NimbarGitBoard> self(this);
  performOperation([name](const std::string& path) { return gitSwitchBranch(name, path); },
                   [self, name](const GitOutput& output) {
                     if (self && output.ok()) self->note = L("已切换到分支 " + name, "Switched to branch " + name);
                   });
}

// Only asks for the target; writePatch does the work. The suggested name for a stash "a1b2c3d4e5"
// is "stash-a1b2c3d.patch". Without a chooser in `views` the call does nothing.
void NimbarGitBoard::savePatch(const std::string& hash, bool stash) {
  const auto repo = selected();
  if (!repo || working || !views.chooseSaveFile) return;
  QPointer<NimbarGitBoard> self(this);
  views.chooseSaveFile((stash ? "stash-" : "commit-") + shortOf(hash) + ".patch",
                       [self, repo, hash, stash](const std::optional<std::string>& file) {
                         // No file means the user chose none, and the export ends without a note.
                         if (self && file) self->writePatch(repo, hash, stash, *file);
                       });
}

void NimbarGitBoard::writePatch(const std::optional<std::string>& repo, const std::string& hash, bool stash,
                                const std::string& target) {
  // The project may have changed or got busy while the chooser showed.
  if (!historyTarget(repo)) return;
  QPointer<NimbarGitBoard> self(this);
  // The export changes nothing in the repository but still runs as an operation, so other
  // operations wait for it and its errors reach the note.
  performOperation(
      [hash, stash, target](const std::string& path) {
        GitOutput patch = gitHistoryPatch(hash, stash, path);
        // Returning before the write keeps an existing target file as it was when git could not
        // produce the patch.
        if (!patch.ok()) return patch;
        // A failed write tells the system's own reason.
        if (!writeFileAtomically(target, patch.data.value_or(patch.out))) return gitOperationError(std::strerror(errno));
        // Hands back a plain success instead of the patch, whose text is no longer needed once it
        // is in the file.
        return gitOperationSuccess();
      },
      [self, target](const GitOutput& output) {
        if (self && output.ok())
          self->note = L("补丁已保存：", "Patch saved: ") + utf8Repaired(std::filesystem::path(target).filename().string());
      });
}

}  // namespace nimbar
