// Stash and history actions against real git: entries proven before they
// are touched, recovery refs, renames that keep contents, state guards.
#include "core/text.h"
#include "git_sandbox.h"

#include "git/engine/git_actions.h"
#include "git/engine/git_records.h"

#include "core/language.h"

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
namespace fs = std::filesystem;

class GitStashes : public ::testing::Test {
 protected:
  void SetUp() override {
    setNimbarEnglish(true);
    repo = box.makeRepo("stashes");
    box.commitFile(repo, "f.txt", "base\n");
  }
  // A push puts f.txt back to its committed text, so calls can follow one another; the newest
  // entry is stash@{0}.
  void pushStash(const std::string& text, const std::string& message) {
    writeText(fs::path(repo) / "f.txt", text);
    box.git(repo, {"stash", "push", "-q", "-m", message});
  }
  GitSandbox box;
  std::string repo;
};

TEST_F(GitStashes, PopWithAConflictKeepsTheEntry) {
  pushStash("stashed\n", "mine");
  // This commit changes the same line as the stash does, so applying the entry has to conflict.
  box.commitFile(repo, "f.txt", "committed meanwhile\n");
  const auto before = gitReadStashes(repo);
  ASSERT_EQ(before.size(), 1u);
  const GitOutput popped = gitMutateStash(before[0], {GitStashAction::Kind::pop, ""}, repo);
  EXPECT_NE(popped.code, 0);
  // rfind from position 0 can match only at the start, so this is a prefix test that lets more
  // text follow.
  EXPECT_EQ(popped.err.rfind("Apply did not complete; the stash was retained. ", 0), 0u) << popped.err;
  EXPECT_EQ(gitReadStashes(repo), before);
}

TEST_F(GitStashes, RenameAtThreeStoresAtZeroAndDropsFour) {
  for (int i = 0; i < 5; ++i) pushStash("v" + std::to_string(i) + "\n", "entry " + std::to_string(i));
  const auto before = gitReadStashes(repo);
  ASSERT_EQ(before.size(), 5u);
  // The list is newest first: "entry 4" is at 0, "entry 3" at 1, "entry 2" at 2, which leaves
  // "entry 1" at 3.
  const GitStash picked = before[3];  // "entry 1"
  // The message is part of a commit's hash, so a renamed entry cannot keep its old hash. The tree
  // hash depends on the contents alone and shows that they survived.
  const std::string tree = box.git(repo, {"rev-parse", picked.hash + "^{tree}"});
  const GitOutput renamed = gitMutateStash(picked, {GitStashAction::Kind::rename, "  renamed  "}, repo);
  ASSERT_EQ(renamed.code, 0) << renamed.err;
  const auto after = gitReadStashes(repo);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0].message, "renamed");
  EXPECT_EQ(after[0].branch, "main");
  EXPECT_EQ(box.git(repo, {"rev-parse", after[0].hash + "^{tree}"}), tree);
  for (int i : {0, 1, 2, 4}) {
    // Storing the renamed entry on top moves entries 0 to 2 down by one. Entry 4 stays at 4,
    // because the removal of the old entry above it makes up for the new one.
    const size_t at = i < 3 ? i + 1 : i;
    EXPECT_EQ(after[at].hash, before[i].hash) << i;
  }
  // The trailing line feed is trimmed before the comparison, so this is the message the entry
  // already has. A line feed inside the text is refused instead.
  EXPECT_EQ(gitMutateStash(after[0], {GitStashAction::Kind::rename, "renamed\n"}, repo).out, "unchanged");
  EXPECT_EQ(gitErrorLine(gitMutateStash(after[0], {GitStashAction::Kind::rename, "two\nlines"}, repo)),
            "Enter a single-line stash message");
}

TEST_F(GitStashes, DeleteKeepsARecoveryRef) {
  for (int i = 0; i < 3; ++i) pushStash("d" + std::to_string(i) + "\n", "del " + std::to_string(i));
  const auto before = gitReadStashes(repo);
  ASSERT_EQ(gitDeleteStashKeepingRecovery(before[2], repo).code, 0);
  EXPECT_EQ(gitReadStashes(repo).size(), 2u);
  const std::string refs = box.git(repo, {"for-each-ref", "--format=%(refname) %(objectname)", "refs/zarn-nimbar/stash-recovery/"});
  EXPECT_NE(refs.find(" " + before[2].hash), std::string::npos) << refs;
  // The first line feed is also the last character, so exactly one ref was listed.
  EXPECT_EQ(refs.find('\n'), refs.size() - 1);
}

TEST_F(GitStashes, AnEntryDroppedElsewhereIsRefused) {
  pushStash("a\n", "first");
  pushStash("b\n", "second");
  const auto seen = gitReadStashes(repo);
  // seen[0] was read as stash@{0}, but that place now belongs to "first". Acting on the position
  // alone would change the wrong entry.
  box.git(repo, {"stash", "drop", "-q", "stash@{0}"});
  for (auto kind : {GitStashAction::Kind::apply, GitStashAction::Kind::pop, GitStashAction::Kind::drop})
    EXPECT_EQ(gitErrorLine(gitMutateStash(seen[0], {kind, ""}, repo)), "The stash list changed. Select the stash again");
  EXPECT_EQ(gitErrorLine(gitDeleteStashKeepingRecovery(seen[0], repo)), "The stash list changed. Select the stash again");
  // The refused delete must not leave a recovery ref behind.
  EXPECT_TRUE(box.git(repo, {"for-each-ref", "refs/zarn-nimbar/"}).empty());
  GitStash forged = seen[1];
  forged.hash = "not-a-hash";
  EXPECT_FALSE(gitStashStillMatches(forged, repo));
}

TEST_F(GitStashes, NoPushDuringAMergeOrWithConflicts) {
  box.git(repo, {"checkout", "-q", "-b", "side"});
  box.commitFile(repo, "f.txt", "side\n");
  box.git(repo, {"checkout", "-q", "main"});
  box.commitFile(repo, "f.txt", "main\n");
  // Both branches changed the same line, so the merge stops with a non-zero exit and stays in
  // progress.
  box.git(repo, {"merge", "-q", "side"}, true);
  EXPECT_EQ(gitErrorLine(gitStashPush("", false, repo)), "Finish or abort the current Git operation first");
  box.git(repo, {"merge", "--abort"});
  // The abort restored the committed file, so a new change is needed for the stash to have
  // something to save.
  writeText(fs::path(repo) / "f.txt", "dirty\n");
  EXPECT_EQ(gitStashPush("kept", false, repo).code, 0);
  EXPECT_EQ(gitReadStashes(repo).front().message, "kept");
}

TEST_F(GitStashes, HistoryActionsNeedACleanTree) {
  box.commitFile(repo, "f.txt", "second\n");
  const std::string first = trimmedText(box.git(repo, {"rev-parse", "HEAD~1"}));
  // One untracked file is enough to make the tree count as changed.
  writeText(fs::path(repo) / "untracked", "u");
  const std::string dirty = "Commit or stash current changes before switching; files were not changed";
  EXPECT_EQ(gitErrorLine(gitCheckoutCommit(first, repo)), dirty);
  EXPECT_EQ(gitErrorLine(gitCreateBranch("topic", first, true, repo)), dirty);
  // Without the switch no working file is touched, so the untracked file does not matter here.
  EXPECT_EQ(gitCreateBranch("topic", first, false, repo).code, 0);
  EXPECT_EQ(gitErrorLine(gitCreateBranch("-x", first, false, repo)), "Invalid branch name or commit");
  EXPECT_EQ(gitErrorLine(gitCreateBranch("  ", first, false, repo)).empty(), false);
  EXPECT_EQ(gitErrorLine(gitCheckoutCommit("abc", repo)), "Invalid commit");
  EXPECT_EQ(gitErrorLine(gitSwitchBranch("missing", repo)), "The branch changed. Refresh first");
  fs::remove(fs::path(repo) / "untracked");
  EXPECT_EQ(gitCheckoutCommit(first, repo).code, 0);
  // This branch exists because the call that did not switch created it above.
  EXPECT_EQ(gitSwitchBranch("topic", repo).code, 0);
  const GitOutput patch = gitHistoryPatch(first, false, repo);
  EXPECT_EQ(patch.code, 0);
  // Git's default log header has no such line, so this shows that the patch carries the
  // committer's date too.
  EXPECT_NE(patch.out.find("CommitDate:"), std::string::npos);
}
