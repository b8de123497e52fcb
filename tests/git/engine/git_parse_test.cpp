// Tables of the pure Git functions: parsers, short texts, graph, repository
// list, heights, policies and path rules.
#include "git/engine/git_ai.h"
#include "git/engine/git_files.h"
#include "git/engine/git_graph.h"
#include "git/engine/git_prompt.h"
#include "git/engine/git_records.h"
#include "git/engine/git_repos.h"
#include "git/engine/git_runner.h"

#include "core/language.h"

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

// Gives fixed texts and small structures to Git helpers that need no repository or process, and
// compares the results exactly. nul() ends each record with a zero byte, the form git status uses
// with -z, so paths with spaces arrive unquoted. Parsers are fed broken records next to good ones,
// to show that a bad record is dropped without losing its neighbours. The tests share nothing but
// the language setting, which goes back to English after each Chinese check.
std::string nul(std::initializer_list<std::string> entries) {
  std::string out;
  for (const auto& entry : entries) out += entry + std::string(1, '\0');
  return out;
}

}  // namespace

TEST(GitParse, StatusEntries) {
  GitStatus s = gitParseStatus(nul({"## main...origin/main [ahead 2, behind 1]", "M  a.txt", " M b.txt", "?? new dir/c.txt"}));
  EXPECT_EQ(s.branch, "main");
  EXPECT_EQ(s.upstream, "origin/main");
  EXPECT_EQ(s.ahead, 2);
  EXPECT_EQ(s.behind, 1);
  ASSERT_EQ(s.staged.size(), 1u);
  EXPECT_EQ(s.staged[0], (GitFileChange{"a.txt", std::nullopt, "M", true}));
  ASSERT_EQ(s.changes.size(), 2u);
  EXPECT_EQ(s.changes[1], (GitFileChange{"new dir/c.txt", std::nullopt, "U", false}));

  // A rename takes two records, the new path and then the old one. "RM" counts on both sides:
  // staged as R with its origin, working as M without one. A conflict goes to the working side
  // alone, as "!". Ignored files and the record "ab", too short for a path, are dropped.
  s = gitParseStatus(nul({"R  new.txt", "old.txt", "RM moved", "was", "UU conflict.txt", "AM x", "!! ignored", "ab"}));
  ASSERT_EQ(s.staged.size(), 3u);
  EXPECT_EQ(s.staged[0].origin, "old.txt");
  EXPECT_EQ(s.staged[1], (GitFileChange{"moved", "was", "R", true}));
  EXPECT_EQ(s.staged[2], (GitFileChange{"x", std::nullopt, "A", true}));
  ASSERT_EQ(s.changes.size(), 3u);
  EXPECT_EQ(s.changes[0], (GitFileChange{"moved", std::nullopt, "M", false}));
  EXPECT_EQ(s.changes[1], (GitFileChange{"conflict.txt", std::nullopt, "!", false}));
  EXPECT_EQ(s.changes[2].id(), "W:x");
  // Files are counted by path: three staged and three changed, with moved and x on both sides,
  // make 6 - 2 = 4.
  EXPECT_EQ(s.count(), 4);
  // Text that is no status gives an empty status, not an error.
  EXPECT_EQ(gitParseStatus("not porcelain at all"), GitStatus());
}

TEST(GitParse, BranchLines) {
  struct Case {
    std::string line, branch;
    std::optional<std::string> upstream;
    int ahead, behind;
    bool unborn, detached;
  };
  // The branch name is the last word of an unborn line. A gone upstream keeps its name with both
  // counts at 0, and one count may be present without the other.
  const std::vector<Case> cases = {
      {"## No commits yet on main", "main", std::nullopt, 0, 0, true, false},
      {"## Initial commit on dev", "dev", std::nullopt, 0, 0, true, false},
      {"## HEAD (no branch)", "HEAD", std::nullopt, 0, 0, false, true},
      {"## main", "main", std::nullopt, 0, 0, false, false},
      {"## main...origin/main [gone]", "main", "origin/main", 0, 0, false, false},
      {"## f...o/f [behind 3]", "f", "o/f", 0, 3, false, false},
  };
  for (const auto& c : cases) {
    // A fresh status for each line, since the parser fills in the one it is given.
    GitStatus s;
    gitParseBranch(c.line, s);
    EXPECT_EQ(s.branch, c.branch) << c.line;
    EXPECT_EQ(s.upstream, c.upstream) << c.line;
    EXPECT_EQ(s.ahead, c.ahead) << c.line;
    EXPECT_EQ(s.behind, c.behind) << c.line;
    EXPECT_EQ(s.unborn, c.unborn) << c.line;
    EXPECT_EQ(s.detached, c.detached) << c.line;
  }
}

TEST(GitParse, StashesRefsAndLog) {
  // Fields are split by the byte 1F: name, subject, date, hash. The literals are broken up because
  // a hex escape would otherwise swallow the digits after it. Git's "WIP on main:" and "On
  // feature/x:" yield the branch; "plain" has none. A date that is no number becomes 0, while rows
  // with too few fields or no name are left out.
  const auto stashes = gitParseStashes(
      "stash@{0}\x1fWIP on main: 1a2b3c4 fix\x1f" "100\x1f" "abc\n\nstash@{1}\x1fOn feature/x: try\x1f" "5\n"
      "stash@{2}\x1fplain\x1fnope\nbad\x1fline\n\x1fx\x1fy\n");
  ASSERT_EQ(stashes.size(), 3u);
  EXPECT_EQ(stashes[0].branch, "main");
  EXPECT_EQ(stashes[0].message, "1a2b3c4 fix");
  EXPECT_EQ(stashes[0].id(), "stash@{0}:abc");
  EXPECT_EQ(stashes[1].branch, "feature/x");
  // Without a hash the id is the name alone. With one, it also tells apart two stashes that held
  // the same number at different times.
  EXPECT_EQ(stashes[1].id(), "stash@{1}");
  EXPECT_EQ(stashes[2].message, "plain");
  EXPECT_EQ(stashes[2].date, 0);

  // The arrow after HEAD marks the current commit. The prefixes are cut off, and both origin/HEAD
  // and refs/stash are left out.
  auto [refs, head] = gitParseRefs(
      "HEAD -> refs/heads/main, refs/remotes/origin/main, refs/remotes/origin/HEAD, tag: refs/tags/release-1, refs/stash");
  EXPECT_TRUE(head);
  EXPECT_EQ(refs, (std::vector<GitRef>{{"main", GitRefKind::head}, {"origin/main", GitRefKind::remote},
                                       {"release-1", GitRefKind::tag}}));
  // HEAD with no branch behind it stays visible as a ref of its own.
  EXPECT_EQ(gitParseRefs("HEAD").first, (std::vector<GitRef>{{"HEAD", GitRefKind::head}}));

  const std::string h = std::string(40, 'a');
  // Only the first row counts: the second has a hash that is too short, and the third ends before
  // its subject. The subject comes last, so a 1F byte inside it stays part of it.
  const auto log = gitParseLog(h + "\x1f\x1f\x1f" "Ann\x1f" "7\x1fsub\x1fject\n" + "abcdef\x1f\x1f\x1f" "a\x1f" "1\x1fs\n" + h +
                               "\x1f\x1f\x1f" "a\x1f" "1\n");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].parents.empty());
  EXPECT_EQ(log[0].subject, "sub\x1fject");
  EXPECT_EQ(log[0].date, 7);
  EXPECT_EQ(log[0].shortHash(), "aaaaaaa");
}

TEST(GitParse, ShortTexts) {
  // 20 letters become the first 7, the ellipsis and the last 8, which makes 16; a text of 16 is
  // left whole.
  EXPECT_EQ(gitShortRef("abcdefghijklmnopqrst"), "abcdefg…mnopqrst");
  EXPECT_EQ(gitShortRef("abcdefghijklmnop"), "abcdefghijklmnop");
  // Counted in characters, not bytes: 18 characters are cut in the same way, and none is split.
  EXPECT_EQ(gitShortRef("分支分支分支分支分支分支分支分支分支"), "分支分支分支分…分支分支分支分支");
  // A fixed time, so the relative texts do not depend on the clock.
  const double now = 2'000'000'000;
  EXPECT_NE(gitDateText(now - 29 * 86400, now).find("29"), std::string::npos);
  // At 31 days the text is a plain date of ten characters; at 29 days it is still an age in days.
  EXPECT_EQ(gitDateText(now - 31 * 86400, now).size(), 10u);
  // A time ahead of the clock reads as now rather than as a negative age.
  EXPECT_EQ(gitDateText(now + 500, now), gitAgoText(now, now));

  setNimbarEnglish(true);
  struct Line {
    GitOutput output;
    std::string line;
  };
  // The fatal line wins over the hint before it, and its prefixes go, even two in a row. Blank
  // error output falls back to the standard output, and with both empty the exit code is named.
  const std::vector<Line> lines = {
      {{128, "", "hint: x\nfatal: not a git repository", {}}, "not a git repository"},
      {{1, "", "error: pathspec did not match", {}}, "pathspec did not match"},
      {{1, "out line", "  \n\t\n", {}}, "out line"},
      {{128, "", "", {}}, "git failed (128)"},
      {{1, "", "fatal: error: both", {}}, "both"},
  };
  for (const auto& c : lines) EXPECT_EQ(gitErrorLine(c.output), c.line);
  setNimbarEnglish(false);
  EXPECT_EQ(gitErrorLine({128, "", "", {}}), "git 出错了（128）");
  setNimbarEnglish(true);

  // The hash is the last word before the bracket, after "(root-commit)" if that is there. Six
  // digits are too few, and a z is no hex digit.
  EXPECT_EQ(gitCommitHash("[main (root-commit) 1a2b3c4] first\n 1 file changed"), "1a2b3c4");
  EXPECT_EQ(gitCommitHash("[main abc123] x"), std::nullopt);
  EXPECT_EQ(gitCommitHash("On branch main"), std::nullopt);
  EXPECT_EQ(gitCommitHash("[main 1a2b3cz] x"), std::nullopt);
}

TEST(GitGraph, LayoutExamples) {
  using E = GitGraphEdge;
  EXPECT_TRUE(gitGraphLayout({}).empty());
  // A row holds the commit's column, the edges of its upper half, those of its lower half, and the
  // number of lanes. The first commit has nothing above it, and the root nothing below.
  auto straight = gitGraphLayout({{"A", {"B"}}, {"B", {"C"}}, {"C", {}}});
  EXPECT_EQ(straight[0], (GitGraphRow{0, {}, {E{0, 0}}, 1}));
  EXPECT_EQ(straight[1], (GitGraphRow{0, {E{0, 0}}, {E{0, 0}}, 1}));
  EXPECT_EQ(straight[2], (GitGraphRow{0, {E{0, 0}}, {}, 1}));

  // M sends edges from lane 0 to lanes 0 and 1. F sits in lane 1 while lane 0 passes by. Both
  // lanes wait for A, so they meet only in its row, where {1, 0} leads lane 1 back to lane 0.
  auto merge = gitGraphLayout({{"M", {"A", "F"}}, {"F", {"A"}}, {"A", {}}});
  EXPECT_EQ(merge[0], (GitGraphRow{0, {}, {E{0, 0}, E{0, 1}}, 2}));
  EXPECT_EQ(merge[1], (GitGraphRow{1, {E{0, 0}, E{1, 1}}, {E{0, 0}, E{1, 1}}, 2}));
  EXPECT_EQ(merge[2], (GitGraphRow{0, {E{0, 0}, E{1, 0}}, {}, 2}));

  // T2 cannot use lane 0, which is waiting for P. It takes lane 1, and P gathers both.
  auto tips = gitGraphLayout({{"T1", {"P"}}, {"T2", {"P"}}, {"P", {}}});
  EXPECT_EQ(tips[1].column, 1);
  EXPECT_EQ(tips[2].top, (std::vector<E>{{0, 0}, {1, 0}}));

  // Seven tips whose parents do not appear: no lane is ever freed, so the last row is seven lanes
  // wide.
  std::vector<GitGraphInput> wide;
  for (int i = 0; i < 7; ++i) wide.push_back({"t" + std::to_string(i), {"p" + std::to_string(i)}});
  EXPECT_EQ(gitGraphLayout(wide).back().lanes, 7);
  // The colours repeat, so lanes far apart may share one.
  EXPECT_EQ(gitLaneColor(7), gitLaneColor(1));
}

TEST(GitRepos, ListsAndMemory) {
  // A slash at the end makes no second repository: both sessions fold into one row with working
  // and the later time, 20.
  const std::vector<GitRepoSession> two = {{"/r", AgentStatus::waiting, 10}, {"/r/", AgentStatus::working, 20}};
  auto repos = gitRepos(two, {"/a/b/", "/a/b"}, 8);
  ASSERT_EQ(repos.size(), 2u);
  EXPECT_EQ(repos[0], (GitRepo{"/r", GitRepoState::working, 20.0}));
  EXPECT_EQ(repos[1].path, "/a/b");

  std::vector<GitRepoSession> nine;
  // Times run from 0 to 8 and the limit is 8: newest first gives /s8 down to /s1, and neither /s0
  // nor the remembered paths find room.
  for (int i = 0; i < 9; ++i) nine.push_back({"/s" + std::to_string(i), AgentStatus::idle, double(i)});
  repos = gitRepos(nine, {"/x", "/y", "/z"}, 8);
  ASSERT_EQ(repos.size(), 8u);
  EXPECT_EQ(repos.front().path, "/s8");
  EXPECT_EQ(repos.back().path, "/s1");

  const std::vector<GitRepo> found = {{"/w", GitRepoState::working, 5.0}, {"/m", GitRepoState::needsYou, 3.0}};
  // /w is taken out by the last list. /m is both found and listed by hand, and keeps its found
  // state; /hand is known from the list alone.
  auto open = gitOpenRepositories(found, {"/m", "/hand"}, {"/w"});
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0], found[1]);
  EXPECT_EQ(open[1].path, "/hand");
  EXPECT_TRUE(gitOpenRepositories(found, {"/w"}, {"/w"}).size() == 1);

  // The path moves to the front, and its older entry goes although that one ends in a slash.
  EXPECT_EQ(gitRememberRepo("/x", {"/y", "/x/", "/z"}, 8), (std::vector<std::string>{"/x", "/y", "/z"}));
  // Dots and double slashes are resolved in the text: b is undone by "..". A space at the end
  // stays, since it can be part of a folder's name.
  EXPECT_EQ(gitNormalizePath("/a/./b/../c//", "/h"), "/a/c");
  EXPECT_EQ(gitNormalizePath("~/p", "/h"), "/h/p");
  EXPECT_EQ(gitNormalizePath("/", "/h"), "/");
  EXPECT_EQ(gitNormalizePath("/repo ends ", "/h"), "/repo ends ");

  // The first repository adds 576 - 531 = 45, but nine stop at 656, far below nine times that.
  EXPECT_EQ(gitPanelHeight(true, 9), 656);
  EXPECT_EQ(gitPanelHeight(true, 0), 531);
  EXPECT_EQ(gitPanelHeight(true, 1), 576);
  EXPECT_EQ(gitPanelHeight(false, 3), 344);
}

TEST(GitPrompts, PoliciesAndHeights) {
  EXPECT_EQ(gitStoredPolicy(std::string("always")), GitFallbackPolicy::always);
  // The stored word must match exactly, capitals included; anything else falls back to asking.
  EXPECT_EQ(gitStoredPolicy(std::string("Never")), GitFallbackPolicy::ask);
  EXPECT_EQ(gitStoredPolicy(std::nullopt), GitFallbackPolicy::ask);
  GitPrompt card;
  // 132 bare, 24 more with the checkbox, 30 more with the field.
  EXPECT_EQ(card.height(), 132);
  card.toggleLabel = "t";
  EXPECT_EQ(card.height(), 156);
  card.fieldLabel = "f";
  EXPECT_EQ(card.height(), 186);
}

TEST(GitFiles, PathRules) {
  // The leading slash keeps a rule at the root and shields names such as "-x". Characters with a
  // meaning in the ignore file get a backslash. No rule is made for an empty or absolute path, for
  // "..", or for a line break or zero byte, which one line of the file cannot hold. The last name
  // gives its length because the literal would end at the zero byte.
  const std::vector<std::pair<std::string, std::optional<std::string>>> patterns = {
      {"a b#c.txt", "/a\\ b\\#c.txt"}, {"-x", "/-x"},        {"*[?]!\\", "/\\*\\[\\?\\]\\!\\\\"},
      {"", std::nullopt},              {"/abs", std::nullopt}, {"a/../b", std::nullopt},
      {"new\nline", std::nullopt},     {"cr\r", std::nullopt}, {std::string("n\0l", 3), std::nullopt},
  };
  for (const auto& [path, rule] : patterns) EXPECT_EQ(gitIgnorePattern(path), rule) << path;

  const GitFileChange rename{"new", "old", "R", true}, other{"old", std::nullopt, "M", true};
  // A rename touches both names, and "old", which the second change names too, is passed once.
  // With literal pathspecs a * in a name matches only itself, and "--" keeps a name with a leading
  // dash from being read as an option.
  EXPECT_EQ(gitFileActionArgs({rename, other}, true, false),
            (std::vector<std::string>{"--literal-pathspecs", "restore", "--staged", "--", "new", "old"}));
  // The other form removes the entries from the index, which works before any commit exists;
  // restoring staged files needs a HEAD to restore from.
  EXPECT_EQ(gitFileActionArgs({rename}, true, true),
            (std::vector<std::string>{"--literal-pathspecs", "rm", "--cached", "-q", "--", "new", "old"}));
  EXPECT_EQ(gitFileActionArgs({rename}, false, false), std::nullopt);
  EXPECT_EQ(gitAIDiffArgs(true, false).back(), "HEAD");
  EXPECT_EQ(gitAIDiffArgs(true, true).back(), "--cached");
  EXPECT_EQ(gitAIDiffArgs(false, false).back(), "--cached");

  const std::string exact(16000, 'x');
  EXPECT_EQ(gitAITruncate(exact), std::make_pair(exact, false));
  // The é puts the text over the limit of 16000. It takes two bytes, and neither stays, so the cut
  // text is still valid UTF-8.
  auto cut = gitAITruncate(exact + "é");
  EXPECT_TRUE(cut.second);
  EXPECT_EQ(cut.first, exact);
}
