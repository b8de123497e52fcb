// The board's refresh cycle on a hand-moved clock, with three real
// repositories and fake agent sessions.
#include "board_fixture.h"

#include "core/language.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nimbar;
using namespace nimbar::test;
namespace fs = std::filesystem;

// Sets up three repositories: alpha with two commits and an untracked file, beta with one commit
// and a clean tree, gamma with a file but no commit. Alpha and beta reach the board through
// sessions, gamma only through the stored recent list.
class GitBoardRefresh : public ::testing::Test, public BoardFixture {
 protected:
  void SetUp() override {
    setNimbarEnglish(true);
    alpha = box.makeRepo("alpha");
    box.git(alpha, {"checkout", "-q", "-b", "alpha-branch"});
    box.commitFile(alpha, "a.txt", "1\n");
    box.commitFile(alpha, "a.txt", "2\n");
    writeText(fs::path(alpha) / "sub" / "dirty.txt", "d");
    beta = box.makeRepo("beta");
    box.git(beta, {"checkout", "-q", "-b", "beta-branch"});
    box.commitFile(beta, "b.txt", "1\n");
    gamma = box.makeRepo("gamma");  // unborn
    writeText(fs::path(gamma) / "g.txt", "g");
    fs::create_directories(box.home() / "plain folder");
    // Alpha comes twice, from its sub folder at 100 and from its root at 200, and must fold into
    // one entry, working at 200. The plain folder has the highest number but is no repository, so
    // it must not be listed.
    sessions = {{alpha + "/sub", AgentStatus::idle, 100},
                {beta, AgentStatus::waiting, 300},
                {(box.home() / "plain folder").string(), AgentStatus::working, 400},
                {alpha, AgentStatus::working, 200}};
    store.set(gitRecentReposKey, std::vector<std::string>{gamma});
  }
  std::string alpha, beta, gamma;
};

TEST_F(GitBoardRefresh, FirstResultListsSessionsThenRecents) {
  startAndSettle();
  ASSERT_EQ(board->repos.size(), 3u);
  // Beta, waiting at 300, stands before alpha, working at 200; gamma has no session and comes
  // last.
  EXPECT_EQ(board->repos[0], (GitRepo{beta, GitRepoState::needsYou, 300.0}));
  EXPECT_EQ(board->repos[1], (GitRepo{alpha, GitRepoState::working, 200.0}));
  EXPECT_EQ(board->repos[2].path, gamma);
  EXPECT_EQ(board->selected(), beta);
  // The single changes are the untracked sub/dirty.txt in alpha and g.txt in gamma.
  EXPECT_EQ(board->counts.at(alpha), 1);
  EXPECT_EQ(board->counts.at(gamma), 1);
  ASSERT_TRUE(board->status);
  EXPECT_EQ(board->status->branch, "beta-branch");
  EXPECT_EQ(board->commits.size(), 1u);
  EXPECT_EQ(board->graph.size(), 1u);
  EXPECT_EQ(board->lanes, 1);
  EXPECT_TRUE(board->loaded);
  EXPECT_FALSE(board->problem);
}

TEST_F(GitBoardRefresh, UnchangedRefreshStaysSilentAndAMergeGetsItsLanes) {
  // Both branches gain a commit after the shared first one, so the history forks and ends with
  // four commits: the root, topic work, main work and the merge.
  box.git(beta, {"checkout", "-q", "-b", "topic"});
  box.commitFile(beta, "t.txt", "t\n", "topic work");
  box.git(beta, {"checkout", "-q", "beta-branch"});
  box.commitFile(beta, "b.txt", "2\n", "main work");
  box.git(beta, {"merge", "-q", "--no-ff", "-m", "merge topic", "topic"});
  startAndSettle();
  int changes = 0;
  // Connected only after the board has settled, so the count covers the second refresh alone.
  // Nothing changed on disk in between, so no signal may come.
  QObject::connect(board.get(), &NimbarGitBoard::changed, [&] { ++changes; });
  board->refresh();
  settle();
  EXPECT_EQ(changes, 0);

  ASSERT_EQ(board->commits.size(), 4u);
  const GitCommit& merge = board->commits.front();
  EXPECT_EQ(merge.parents.size(), 2u);
  EXPECT_TRUE(merge.head);
  // From the merge in column 0 one edge runs straight down and one crosses to column 1, which
  // makes two lanes. The root has no parents and so no edges below it.
  EXPECT_EQ(board->graph.at(merge.hash).bottom, (std::vector<GitGraphEdge>{{0, 0}, {0, 1}}));
  EXPECT_EQ(board->lanes, 2);
  const GitCommit& root = board->commits.back();
  EXPECT_EQ(board->graph.at(root.hash).column, 0);
  EXPECT_TRUE(board->graph.at(root.hash).bottom.empty());
}

TEST_F(GitBoardRefresh, TimerFoldsAndStops) {
  startAndSettle();
  EXPECT_TRUE(board->timerRunning());
  // Each refresh reads the sessions once, so this counter shows how many have run.
  const int afterStart = sessionReads;
  clock.advance(2.0);
  settle();
  EXPECT_EQ(sessionReads, afterStart + 1);

  // The first call starts a run and the three made during it fold into one more. With the timer's
  // run before them, that makes afterStart + 3.
  board->refresh();
  board->refresh();
  board->refresh();
  board->refresh();
  settle();
  EXPECT_EQ(sessionReads, afterStart + 3);  // one run, one follow-up

  // Starts and stops are counted. startAndSettle made one user and this makes two, so the first
  // stop leaves the timer running and the next ends it. The stop after that must leave the count
  // at 0, not below.
  board->start();
  board->stop();
  EXPECT_TRUE(board->timerRunning());
  board->stop();
  board->stop();
  EXPECT_EQ(board->users(), 0);
  EXPECT_FALSE(board->timerRunning());
  clock.advance(10.0);
  settle();
  EXPECT_EQ(sessionReads, afterStart + 3);
}

TEST_F(GitBoardRefresh, ResultForAnOldSelectionIsDropped) {
  startAndSettle();
  std::vector<std::string> seen;
  // Pairs the selection with the branch at each change that has a status, so a result for beta
  // shown under alpha would leave a mismatched entry.
  QObject::connect(board.get(), &NimbarGitBoard::changed, [&] {
    if (board->status) seen.push_back(*board->selected() + "|" + board->status->branch);
  });
  board->message = "draft for beta";
  // The selection moves while beta's refresh is still under way. The old status and draft must go
  // at once, before alpha's result is in.
  board->refresh();
  board->select(alpha);
  EXPECT_FALSE(board->status);
  EXPECT_TRUE(board->message.empty());
  settle();
  ASSERT_FALSE(seen.empty());
  for (const auto& entry : seen) EXPECT_EQ(entry, alpha + "|alpha-branch");
  EXPECT_EQ(board->commits.size(), 2u);
  EXPECT_EQ(store.string(gitSelectedRepoKey), alpha);
  EXPECT_EQ(board->recent().front(), alpha);
  const int reads = sessionReads;
  // Selecting the repository that is already selected starts no new read.
  board->select(alpha);
  EXPECT_EQ(sessionReads, reads);
  // Drafts are kept for each repository, so going back brings beta's text again.
  board->select(beta);
  EXPECT_EQ(board->message, "draft for beta");
  settle();
}

TEST_F(GitBoardRefresh, UnbornRepositoryRunsNoLog) {
  const auto log = box.home() / "git-calls.log";
  const auto wrapper = box.home() / "bin" / "git";
  // The wrapper logs its arguments, one line per call, and then hands over to the real git, so the
  // board works on genuine output.
  writeText(wrapper, "#!/bin/sh\nprintf '%s ' \"$@\" >> '" + log.string() + "'\necho >> '" + log.string() +
                         "'\nexec /usr/bin/git \"$@\"\n");
  chmod(wrapper.c_str(), 0755);
  setGitExecutableForTesting(wrapper.string());
  sessions.clear();
  store.set(gitSelectedRepoKey, gamma);
  // Made anew after the selection was stored, so that it starts on gamma.
  board = makeBoard();
  startAndSettle();
  ASSERT_TRUE(board->status);
  EXPECT_TRUE(board->status->unborn);
  EXPECT_TRUE(board->commits.empty());
  const std::string calls = readText(log);
  // Each argument is logged with a space after it, so this matches log as a whole argument, not as
  // part of another word.
  EXPECT_EQ(calls.find(" log "), std::string::npos) << calls;
  EXPECT_NE(calls.find("--no-optional-locks -c core.fsmonitor=false -C " + gamma + " status"), std::string::npos) << calls;
  EXPECT_NE(calls.find("stash list"), std::string::npos);
}

TEST_F(GitBoardRefresh, MissingGitEmptiesTheBarButKeepsTheStoredChoice) {
  store.set(gitSelectedRepoKey, alpha);
  board = makeBoard();
  // Git disappears after the board is made but before its first refresh. The list and the choice
  // are emptied, while the stored path stays for a later start.
  setGitExecutableForTesting(std::nullopt);
  startAndSettle();
  EXPECT_TRUE(board->repos.empty());
  EXPECT_FALSE(board->chosen);
  EXPECT_EQ(board->problem, "git isn't installed. Install it with your package manager (for example sudo apt install git), then reopen this tab.");
  EXPECT_EQ(store.string(gitSelectedRepoKey), alpha);
}

TEST_F(GitBoardRefresh, ToplevelOfANonRepositoryIsAskedAgainAfterThirtySeconds) {
  // The name ends in a space on purpose: a path trimmed of blanks would no longer match this
  // folder.
  const auto later = box.home() / "later ";
  fs::create_directories(later);
  sessions = {{later.string(), AgentStatus::working, 10}};
  // SetUp stored gamma here, and it would keep the list from being empty.
  store.remove(gitRecentReposKey);
  // The board reads its uptime from this variable, so half a minute passes without waiting.
  double uptime = 0;
  GitBoardOptions options;
  options.defaults = &store;
  options.home = box.home();
  options.uptime = [&uptime] { return uptime; };
  board = std::make_unique<NimbarGitBoard>(options);
  board->link.localSessions = [this] { return sessions; };
  board->refresh();
  settle();
  EXPECT_TRUE(board->repos.empty());
  box.git(later.string(), {"init", "-q"});
  // The folder is a repository by now, but the earlier answer still holds at 10 s. At 31 s it is
  // more than thirty seconds old, so git is asked again.
  uptime = 10;
  board->refresh();
  settle();
  EXPECT_TRUE(board->repos.empty());
  uptime = 31;
  board->refresh();
  settle();
  ASSERT_EQ(board->repos.size(), 1u);
  EXPECT_EQ(board->repos[0].path, later.string());  // the trailing space stays
}

TEST_F(GitBoardRefresh, PreviewModelStoresNothing) {
  // The link reads this field at each call, so flipping it acts on the existing board. The setting
  // changes in memory but is not written; once preview is off, a second board can read the new
  // policy back.
  preview = true;
  board->setTreeView(true);
  board->setSmartCommitPolicy(GitFallbackPolicy::never);
  EXPECT_TRUE(board->treeView());
  EXPECT_FALSE(store.contains(gitTreeViewKey));
  EXPECT_FALSE(store.contains(gitSmartCommitKey));
  preview = false;
  board->setAIUnstagedPolicy(GitFallbackPolicy::always);
  EXPECT_EQ(store.string(gitAIUnstagedKey), "always");
  auto reread = makeBoard();
  EXPECT_EQ(reread->aiUnstagedPolicy(), GitFallbackPolicy::always);
}

TEST_F(GitBoardRefresh, PanelHeightFollowsHistoryStashesAndCard) {
  // The fields are set directly, with no refresh in between, and the height follows them. History
  // adds 187 to the base of 344, and seven stashes add 125 more.
  EXPECT_EQ(board->panelHeight(), 344);
  board->showsHistory = true;
  EXPECT_EQ(board->panelHeight(), 531);
  board->stashes.resize(7);
  EXPECT_EQ(board->panelHeight(), 656);
  board->showsHistory = false;
  board->prompt = std::make_shared<GitPrompt>();
  EXPECT_EQ(board->panelHeight(), 484);
  // The field and the toggle together add 54 to the card: 484 becomes 538.
  board->prompt->fieldLabel = "f";
  board->prompt->toggleLabel = "t";
  EXPECT_EQ(board->panelHeight(), 538);
}
