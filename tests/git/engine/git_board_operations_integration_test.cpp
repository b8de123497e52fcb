// The board's operations on a real repository: staging, committing with
// and without staged files, cards, discards, repositories, stashes, menus,
// previews and patches.
#include "board_fixture.h"

#include "git/engine/git_actions.h"

#include "core/language.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
namespace fs = std::filesystem;

namespace {

// Drives a board against real repositories in a sandbox and checks both what the board shows and
// what git or the disk holds afterwards. SetUp opens one repository with two commits and records
// previews; a test then changes files, calls a board operation and calls settle() before it reads
// status, note or stashes, since results arrive later. Where an operation raises a prompt, the
// test answers through resolvePrompt with that prompt's id. entry() finds a menu row by its exact
// title and returns nullptr when there is none; its pointer lives only as long as the menu it was
// given.
const GitMenuEntry* entry(const std::vector<GitMenuEntry>& menu, const std::string& title) {
  for (const auto& item : menu)
    if (item.title == title) return &item;
  return nullptr;
}

}  // namespace

class GitBoardOps : public ::testing::Test, public BoardFixture {
 protected:
  void SetUp() override {
    // Notes, prompt titles and menu titles are compared as English text below.
    setNimbarEnglish(true);
    repo = box.makeRepo("ops");
    box.commitFile(repo, "a.txt", "a\n");
    box.commitFile(repo, "b.txt", "b\n");
    // Stored before the board is made, so that the board starts with this repository open.
    store.set(gitOpenReposKey, std::vector<std::string>{repo});
    board = makeBoard();
    board->views.showPreview = [this](const std::string& title, const std::string& text, bool diff) {
      previews.push_back({title, text, diff ? "diff" : "plain"});
    };
    startAndSettle();
  }
  // Writes the file and waits for a fresh status. A test that wants the board to hold an outdated
  // status must write the file itself instead.
  void edit(const std::string& path, const std::string& text) {
    writeText(fs::path(repo) / path, text);
    board->refresh();
    settle();
  }
  std::string repo;
  // One row for each preview: title, text, then "diff" or "plain".
  std::vector<std::vector<std::string>> previews;
};

TEST_F(GitBoardOps, StageUnstageAndCommitStaged) {
  edit("a.txt", "changed\n");
  edit("new.txt", "n\n");
  ASSERT_EQ(board->status->changes.size(), 2u);
  // A copy, because each refresh may replace the lists that changes[0] lives in.
  const GitFileChange a = board->status->changes[0];
  board->toggle({GitFileChange{a.path, std::nullopt, a.code, true}}, true);  // not on that side: nothing
  EXPECT_FALSE(board->working);
  board->toggle(a);
  settle();
  ASSERT_EQ(board->status->staged.size(), 1u);
  // The outer spaces must go before git gets the message: git's own cleanup keeps leading spaces
  // on a line, and the log below shows none.
  board->message = "  first line\nsecond line \n";
  EXPECT_TRUE(board->canCommit());
  board->commit();
  settle();
  ASSERT_TRUE(board->note);
  EXPECT_EQ(board->note->rfind("Committed ", 0), 0u);
  // The note ends in a seven-digit short hash: 10 characters of "Committed " and 7 more make 17.
  EXPECT_EQ(board->note->size(), std::string("Committed ").size() + 7);
  EXPECT_TRUE(board->message.empty());
  EXPECT_EQ(box.git(repo, {"log", "-1", "--format=%B"}), "first line\nsecond line\n\n");
  EXPECT_EQ(board->status->changes.size(), 1u);  // the untracked file stays
  EXPECT_EQ(board->recent().front(), repo);
  // Spaces and a line break alone do not count as a message.
  board->message = " \n ";
  EXPECT_FALSE(board->canCommit());
}

TEST_F(GitBoardOps, StageAllAndUnstageAll) {
  edit("a.txt", "changed\n");
  edit("new.txt", "n\n");
  board->stageAll();
  settle();
  ASSERT_TRUE(board->status);
  EXPECT_EQ(board->status->staged.size(), 2u);
  EXPECT_TRUE(board->status->changes.empty());
  board->unstageAll();
  settle();
  EXPECT_TRUE(board->status->staged.empty());
  // new.txt has no committed version to go back to; unstaged, it is untracked again and still
  // counts, so both files are back on the working side.
  EXPECT_EQ(board->status->changes.size(), 2u);
}

// Walks through the policies for a commit with nothing staged: ask and cancel, ask and answer
// "always", then a commit under always, and at last never.
TEST_F(GitBoardOps, NothingStagedAsksThenCommitsEverythingSeen) {
  edit("a.txt", "changed\n");
  board->message = "all of it";
  board->commit();
  ASSERT_TRUE(board->prompt);
  EXPECT_EQ(board->prompt->title, "There are no staged changes");
  EXPECT_TRUE(board->prompt->fallback);
  EXPECT_FALSE(board->canCommit());
  // The operation would succeed at once if it were accepted; working staying false shows that it
  // was never started.
  board->performOperation([](const std::string&) { return GitOutput{0, "", "", {}}; });
  EXPECT_FALSE(board->working);  // refused while the card is open
  board->resolvePrompt(QUuid::createUuid(), GitFallbackChoice::yes);
  EXPECT_TRUE(board->prompt);  // not this card
  board->resolvePrompt(board->prompt->id, GitFallbackChoice::cancel);
  EXPECT_FALSE(board->prompt);
  // Cancelling closes the card without storing a policy, so the next commit asks again.
  EXPECT_EQ(board->smartCommitPolicy(), GitFallbackPolicy::ask);

  board->commit();
  // Written without edit(), so the board still knows only a.txt. Committing everything now would
  // take in a change the user has not seen.
  writeText(fs::path(repo) / "b.txt", "changed behind our back\n");
  board->resolvePrompt(board->prompt->id, GitFallbackChoice::always);
  settle();
  EXPECT_EQ(board->note, "Changes or the index changed. Review them before committing");
  // The refusal leaves nothing staged, not even a.txt, which the user had agreed to.
  EXPECT_TRUE(box.git(repo, {"diff", "--cached", "--name-only"}).empty());
  // The answer "always" is kept although this commit was refused.
  EXPECT_EQ(store.string(gitSmartCommitKey), "always");

  board->commit();  // policy always: no card, the status the user now sees
  EXPECT_FALSE(board->prompt);
  settle();
  EXPECT_EQ(board->note->rfind("Committed", 0), 0u);
  // Both a.txt and b.txt went in. The message typed before the refusal was still in place, as
  // nothing set it again.
  EXPECT_TRUE(board->status->changes.empty());

  edit("a.txt", "again\n");
  // Under never, a message and a changed file are not enough: something must be staged first.
  board->setSmartCommitPolicy(GitFallbackPolicy::never);
  board->message = "x";
  EXPECT_FALSE(board->canCommit());
}

TEST_F(GitBoardOps, CardForAnotherRepositoryDoesNothing) {
  const auto other = box.makeRepo("other");
  box.commitFile(other, "o", "o\n");
  edit("a.txt", "changed\n");
  board->message = "m";
  board->commit();
  ASSERT_TRUE(board->prompt);
  const auto card = board->prompt;
  // Set directly, so the card raised for the first repository stays open while the board points to
  // the second.
  board->chosen = other;  // the list moved without a select
  board->repos.push_back({other, GitRepoState::none, std::nullopt});
  board->resolvePrompt(card->id, GitFallbackChoice::yes);
  // The card closes even though its "yes" is not carried out for the other repository.
  EXPECT_FALSE(board->prompt);
  EXPECT_FALSE(board->working);
  // A plain "yes" holds for one time only and stores no policy.
  EXPECT_EQ(store.string(gitSmartCommitKey), std::nullopt);
}

// A discard first copies the changed file, then puts back the committed text. Both ends are
// checked: the copy holds "lost work" and the repository's a.txt is "a" again.
TEST_F(GitBoardOps, DiscardKeepsRecoveryCopies) {
  edit("a.txt", "lost work\n");
  board->askDiscard(board->status->changes);
  ASSERT_TRUE(board->prompt);
  EXPECT_TRUE(board->prompt->destructive);
  board->resolvePrompt(board->prompt->id, GitFallbackChoice::yes);
  settle();
  EXPECT_EQ(board->note, "Discarded working changes in 1 files; recovery copies saved");
  ASSERT_TRUE(board->recoveryURL);
  EXPECT_EQ(board->recoveryURL->parent_path(), box.home() / "data" / "Zarn Calendar" / "Git Recovery");
  // Copies keep their path relative to the repository, below "files".
  EXPECT_EQ(readText(*board->recoveryURL / "files" / "a.txt"), "lost work\n");
  EXPECT_EQ(readText(fs::path(repo) / "a.txt"), "a\n");
}

TEST_F(GitBoardOps, AddAndCloseRepositories) {
  const auto second = box.makeRepo("second");
  box.commitFile(second, "deep/x", "x\n");
  // Lets the same repository be named by a path that differs from its real one.
  fs::create_symlink(second, box.home() / "second-link");
  board->message = "draft of ops";
  // Each change of the selected repository's context raises the revision
  // that stamps refreshes.
  int revision = board->contextRevision();
  // Three inputs: a subfolder reached through the link, the root itself, and a folder that does
  // not exist. The first two lead to one root, so the list gains one entry; the third shows up
  // only in the note, by its last path part.
  board->addRepositories({(box.home() / "second-link" / "deep").string(), second, (box.home()).string() + "/nothing"});
  settle();
  EXPECT_EQ(board->selected(), second);
  EXPECT_EQ(board->manualRepos(), (std::vector<std::string>{repo, second}));
  EXPECT_EQ(board->note, "Not a readable Git repository: nothing");
  // Drafts belong to their repository: the new one starts empty, and "draft of ops" returns once
  // it is closed.
  EXPECT_TRUE(board->message.empty());
  EXPECT_GT(board->contextRevision(), revision);
  revision = board->contextRevision();

  board->closeRepository(second);
  // Checked before settle(): closing must raise the revision at once, or a refresh already under
  // way for the closed repository could still pass as current.
  EXPECT_GT(board->contextRevision(), revision);
  EXPECT_EQ(board->selected(), repo);
  EXPECT_EQ(board->message, "draft of ops");
  settle();
  EXPECT_EQ(board->repos.size(), 1u);
  // Closing is remembered; adding the repository by hand below clears that mark.
  EXPECT_TRUE(board->closedRepos().count(second));
  board->addRepositories({second});
  settle();
  EXPECT_FALSE(board->closedRepos().count(second));
  EXPECT_EQ(board->repos.size(), 2u);
}

TEST_F(GitBoardOps, StashCardMenusAndPreviews) {
  edit("only-new.txt", "n\n");
  board->stashChangesDialog();
  ASSERT_TRUE(board->prompt);
  EXPECT_TRUE(board->prompt->flag);  // only untracked files: include them
  // A card with both a checkbox and a text field: 132 + 24 + 30 = 186.
  EXPECT_EQ(board->prompt->height(), 186);
  // The spaces around the name are trimmed; the stash is called "parked".
  board->setPromptText("  parked  ");
  board->resolvePrompt(board->prompt->id, GitFallbackChoice::yes);
  settle();
  ASSERT_EQ(board->stashes.size(), 1u);
  EXPECT_EQ(board->stashes[0].message, "parked");
  EXPECT_FALSE(fs::exists(fs::path(repo) / "only-new.txt"));

  // The new branch points to the same commit as main, so the menu of the newest commit has a row
  // for each. The refresh is needed for the board to learn of it.
  box.git(repo, {"branch", "side"});
  board->refresh();
  settle();
  const GitCommit head = board->commits.front();
  auto menu = board->commitMenu(head);
  const GitMenuEntry* mainItem = entry(menu, "main");
  const GitMenuEntry* sideItem = entry(menu, "side");
  ASSERT_TRUE(mainItem && sideItem);
  // main is checked out already, so its first action is off, while that of side can run.
  EXPECT_FALSE(mainItem->submenu.at(0).enabled);
  EXPECT_TRUE(sideItem->submenu.at(0).enabled);
  EXPECT_FALSE(entry(menu, "Checkout Commit…")->enabled);
  // The oldest commit is not HEAD and can be checked out. The menu here is a temporary; the
  // pointer into it holds until the end of this expression.
  EXPECT_TRUE(entry(board->commitMenu(board->commits.back()), "Checkout Commit…")->enabled);

  entry(menu, "Open Changes")->run();
  auto stashItems = board->stashMenu(board->stashes[0]);
  entry(stashItems, "Open Changes")->run();
  // Waits for the number of previews, as the text of each is read from git after run() has
  // returned.
  EXPECT_TRUE(waitUntil([&] { return previews.size() == 2; }));
  EXPECT_EQ(previews[0][0], head.shortHash() + " · " + head.subject);
  EXPECT_NE(previews[1][1].find("only-new.txt"), std::string::npos);

  std::string proposed;
  // Stands in for the file dialog: keeps the proposed name and answers at once with a path.
  board->views.chooseSaveFile = [&](const std::string& name, auto done) {
    proposed = name;
    done((box.home() / "out.patch").string());
  };
  entry(stashItems, "Save as Patch…")->run();
  settle();
  EXPECT_EQ(proposed, "stash-" + board->stashes[0].hash.substr(0, 7) + ".patch");
  EXPECT_EQ(board->note, "Patch saved: out.patch");
  EXPECT_NE(readText(box.home() / "out.patch").find("only-new.txt"), std::string::npos);
  // A write that fails says the system's reason.
  board->views.chooseSaveFile = [&](const std::string&, auto done) {
    done((box.home() / "no-such-folder" / "out.patch").string());
  };
  entry(stashItems, "Save as Patch…")->run();
  settle();
  EXPECT_NE(board->note.value_or("").find(std::strerror(ENOENT)), std::string::npos) << board->note.value_or("");

  // Set by hand to act out a running operation. A menu built now has the row disabled, but
  // stashItems was built earlier, so its entry has to check again when it is run.
  board->working = true;
  EXPECT_FALSE(entry(board->stashMenu(board->stashes[0]), "Pop…")->enabled);
  entry(stashItems, "Delete…")->run();
  EXPECT_EQ(board->note, "The project changed or is busy. Select again");
  board->working = false;
  // The same old entry works once the board is idle and the stash is still there.
  entry(stashItems, "Delete…")->run();
  ASSERT_TRUE(board->prompt);
  EXPECT_TRUE(board->prompt->destructive);
  board->resolvePrompt(board->prompt->id, GitFallbackChoice::yes);
  settle();
  EXPECT_EQ(board->note, "Stash deleted; a recovery reference was retained");
  EXPECT_TRUE(board->stashes.empty());
}

TEST_F(GitBoardOps, FilePreviewsAndIgnore) {
  edit("a.txt", "changed\n");
  board->preview(board->status->changes[0], false);
  // The flag chooses the text: false gives the diff of the working file, true the committed
  // content, here "a".
  board->preview(board->status->changes[0], true);
  EXPECT_TRUE(waitUntil([&] { return previews.size() == 2; }));
  EXPECT_EQ(previews[0][0], "a.txt · Working Changes");
  EXPECT_EQ(previews[0][2], "diff");
  EXPECT_NE(previews[0][1].find("+changed"), std::string::npos);
  EXPECT_EQ(previews[1][0], "a.txt · HEAD");
  EXPECT_EQ(previews[1][1], "a\n");
  EXPECT_EQ(previews[1][2], "plain");

  // Commits a.txt behind the board, so that the file made next is the only change left to ignore.
  box.git(repo, {"add", "a.txt"});
  box.git(repo, {"commit", "-q", "-m", "c"});
  box.commitFile(repo, "empty-diff", "");
  edit("ign ored#.txt", "i");
  board->addToIgnore(board->status->changes);
  settle();
  EXPECT_EQ(board->note, "Added to .gitignore; tracked files remain tracked");
  // The leading slash ties the rule to the repository root; the space and # are escaped so that
  // they stand for themselves.
  EXPECT_EQ(readText(fs::path(repo) / ".gitignore"), "/ign\\ ored\\#.txt\n");
}
