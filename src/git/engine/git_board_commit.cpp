/*
 * Commits with the typed message or has one generated, asking through a card when nothing is
 * staged and the policy is to ask. commit and generateMessage copy the repository and status, and
 * the card's callback continues the work once resolvePrompt runs it. Because a card can stay open
 * while refreshes go on, the selection is compared again before anything starts. Generation
 * gathers its git context in the background, and the id in generating decides whether a reply
 * still counts.
 */
#include "git/engine/git_board.h"

#include "git/engine/git_actions.h"
#include "git/engine/git_ai.h"

#include "core/background.h"
#include "core/language.h"
#include "core/main_queue.h"

#include <QUuid>


namespace nimbar {

namespace {

// One entry with code "!" is enough to keep canCommit from offering a commit of all changes.
bool hasUnmerged(const std::vector<GitFileChange>& files) {
  return std::any_of(files.begin(), files.end(), [](const GitFileChange& file) { return file.code == "!"; });
}

GitPrompt fallbackCard(GitFallbackPurpose purpose) {
  GitPrompt card;
  const bool commit = purpose == GitFallbackPurpose::commit;
  card.title = commit ? L("没有已暂存的更改", "There are no staged changes")
                      : L("根据全部更改生成提交说明？", "Generate from all changes?");
  card.detail = commit ? L("是否暂存全部 Changes 并直接提交？可在 Git 设置中更改此偏好。",
                           "Stage all Changes and commit directly? You can change this preference in Git Settings.")
                       : L("没有已暂存的更改。是否根据全部 Changes 生成说明？此操作不会暂存或提交文件。",
                           "There are no staged changes. Generate a message from all Changes? This does not stage or commit files.");
  card.confirm = L("是", "Yes");
  card.fallback = true;
  return card;
}

}  // namespace

// Records the selected repository in the card so that resolvePrompt can refuse an answer given
// after a switch. A card already open is replaced without its callback being run.
void NimbarGitBoard::openPrompt(GitPrompt card) {
  card.repo = selected();
  prompt = std::make_shared<GitPrompt>(std::move(card));
  notify();
}

void NimbarGitBoard::setPromptText(const std::string& text) {
  if (prompt) prompt->text = text;
}

void NimbarGitBoard::setPromptFlag(bool flag) {
  if (prompt) prompt->flag = flag;
}

// With staged files the policy and the unmerged check don't matter. With 0 staged, 2 ordinary
// changes and the policy at ask this is true, and commit then opens the card.
bool NimbarGitBoard::canCommit() const {
  if (working || prompt || !status || gitCommitText(message).empty()) return false;
  if (!status->staged.empty()) return true;
  return !status->changes.empty() && !hasUnmerged(status->changes) && smartCommitPolicy_ != GitFallbackPolicy::never;
}

void NimbarGitBoard::commit() {
  const auto repo = selected();
  if (!canCommit() || !repo || !status) return;
  // A copy, because a refresh may replace status while the card is open.
  const GitStatus seen = *status;
  const std::string text = gitCommitText(message);
  const bool all = seen.staged.empty();
  QPointer<NimbarGitBoard> self(this);
  auto go = [self, repo = *repo, seen, text, all] {
    if (!self) return;
    // Trimmed texts are compared, so a space added at the end doesn't stop the commit, but any
    // other edit does.
    if (self->selected() != repo || gitCommitText(self->message) != text) {
      self->note = L("项目或提交说明已变化，请重新检查", "The project or message changed. Review it again");
      self->notify();
      return;
    }
    self->commitConfirmed(repo, seen, text, all);
  };
  if (all && smartCommitPolicy_ == GitFallbackPolicy::ask) {
    chooseFallback(GitFallbackPurpose::commit, [self, go](GitFallbackChoice choice) {
      if (!self || choice == GitFallbackChoice::cancel) return;
      // Never stores the policy and ends without a commit; always stores it and goes on. The
      // remaining choice commits this once and leaves the policy as it was.
      if (choice == GitFallbackChoice::never) return self->setSmartCommitPolicy(GitFallbackPolicy::never);
      if (choice == GitFallbackChoice::always) self->setSmartCommitPolicy(GitFallbackPolicy::always);
      go();
    });
    return;
  }
  if (all && smartCommitPolicy_ == GitFallbackPolicy::never) return;
  go();
}

void NimbarGitBoard::commitConfirmed(const std::string& repo, const GitStatus& seen, const std::string& text, bool all) {
  QPointer<NimbarGitBoard> self(this);
  performOperation(
      [seen, text, all](const std::string& path) {
        return all ? gitSmartCommit(seen, text, path) : gitRun({"commit", "-m", text}, path, false, 120);
      },
      [self, repo](const GitOutput& output) {
        // On failure the message and draft stay, so the user can try again without retyping.
        if (!self || !output.ok()) return;
        // The draft is cleared even if another repository is selected by now, so that coming back
        // doesn't bring the committed text up again. The visible message is cleared only if it
        // still belongs to this repository.
        self->drafts[repo] = "";
        if (self->selected() == repo) self->message.clear();
        self->setRecent(gitRememberRepo(repo, self->recent(), gitRepoLimit));
        const auto hash = gitCommitHash(output.out);
        self->note = hash ? L("已提交 " + *hash, "Committed " + *hash) : L("已提交", "Committed");
      });
}

// done isn't called on a cancel, because resolvePrompt returns before it reaches the card's
// callback.
void NimbarGitBoard::chooseFallback(GitFallbackPurpose purpose, std::function<void(GitFallbackChoice)> done) {
  GitPrompt card = fallbackCard(purpose);
  card.done = [done = std::move(done)](GitFallbackChoice choice, const std::string&, bool) {
    if (done) done(choice);
  };
  openPrompt(std::move(card));
}

void NimbarGitBoard::resolvePrompt(const QUuid& id, GitFallbackChoice choice) {
  // An answer meant for a card that has since been replaced carries another id and is ignored.
  if (!prompt || prompt->id != id) return;
  // Taking the card out first keeps it alive during its callback and leaves prompt empty, so the
  // callback may open another card.
  const auto card = std::move(prompt);
  prompt.reset();
  notify();
  if (choice == GitFallbackChoice::cancel) return;
  if (card->repo != selected() || working) return;
  if (card->done) card->done(choice, card->text, card->flag);
}

void NimbarGitBoard::generateMessage() {
  if (prompt) return;
  // A second call during generation cancels it. The background work isn't stopped, but its id no
  // longer matches and the reply is dropped.
  if (generating) {
    generating.reset();
    notify();
    return;
  }
  const auto repo = selected();
  if (!repo || !status) return;
  const GitStatus seen = *status;
  bool all = aiAllChanges_;
  // With neither staged files nor changes this is passed over, and generateConfirmed sets the note
  // that there is nothing to describe.
  if (!all && seen.staged.empty() && !seen.changes.empty()) {
    if (aiUnstagedPolicy_ == GitFallbackPolicy::never) {
      note = L("先暂存文件，或在 Git 设置中启用根据 Changes 生成", "Stage files first, or enable generating from Changes in Git Settings");
      notify();
      return;
    }
    if (aiUnstagedPolicy_ == GitFallbackPolicy::ask) {
      QPointer<NimbarGitBoard> self(this);
      chooseFallback(GitFallbackPurpose::ai, [self, repo = *repo, seen](GitFallbackChoice choice) {
        if (!self || choice == GitFallbackChoice::cancel) return;
        if (choice == GitFallbackChoice::never) return self->setAIUnstagedPolicy(GitFallbackPolicy::never);
        if (choice == GitFallbackChoice::always) self->setAIUnstagedPolicy(GitFallbackPolicy::always);
        // Passes true for this request only; the stored aiAllChanges_ setting stays as it is.
        self->generateConfirmed(repo, seen, true);
      });
      return;
    }
    all = true;
  }
  generateConfirmed(*repo, seen, all);
}

void NimbarGitBoard::generateConfirmed(const std::string& repo, const GitStatus& seen, bool all) {
  // The whole status is compared, not just the repository, since files may have changed while the
  // card was open.
  if (selected() != repo || status != seen) {
    note = L("项目或更改已变化，请重新生成", "The project changed. Generate again");
    return notify();
  }
  if (gitAIFiles(seen, all).empty()) {
    note = all ? L("没有改动可写", "No changes to describe")
               : L("先暂存要提交的文件，或把范围换成「全部改动」", "Stage the files to commit first, or switch the scope to all changes");
    return notify();
  }
  const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  generating = id;
  note.reset();
  notify();
  QPointer<NimbarGitBoard> self(this);
  // gitAIRequest runs git and must stay off the main thread; the link is then called back on it.
  background::run([self, id, seen, all, repo] {
    nlohmann::json request = gitAIRequest(seen, all, repo);
    onMain([self, id, request = std::move(request)] {
      // Checked here after the git work and again when the answer arrives, as the user can cancel
      // or switch repository during either wait.
      if (!self || self->generating != id) return;
      GitAnswer answer = [self, id](const nlohmann::json& reply) {
        if (!self || self->generating != id) return;
        self->generating.reset();
        // end() stands for "not found" when the reply isn't an object. An empty reply text counts
        // as a failure too and leads to the note.
        const auto text = reply.is_object() ? reply.find("reply") : reply.end();
        if (text != reply.end() && text->is_string() && !text->get<std::string>().empty()) {
          self->message = text->get<std::string>();
        } else {
          const auto error = reply.is_object() ? reply.find("error") : reply.end();
          self->note = error != reply.end() && error->is_string()
                           ? error->get<std::string>()
                           : L("没写出提交说明，再试一次", "No commit message came back. Try again.");
        }
        self->notify();
      };
      // Without a link the same answer function gets an error at once, so generating is still
      // cleared and the note shown.
      if (self->link.sendGitCommitRequest) self->link.sendGitCommitRequest(request, answer);
      else answer({{"error", L("工作区还没准备好，稍后再试", "The workspace isn't ready yet. Try again shortly.")}});
    });
  });
}

}  // namespace nimbar
