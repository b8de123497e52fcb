// Real git in temporary repositories: what the status parser makes of
// renames, copies, conflicts, detached and unborn heads, upstreams and
// submodules, and how the file routines treat names that are not plain.
#include "git_sandbox.h"
#include "hostile_inputs.h"

#include "git/engine/git_files.h"
#include "git/engine/git_records.h"
#include "git/engine/git_runner.h"

#include "core/language.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

using namespace nimbar;
using namespace nimbar::test;
namespace fs = std::filesystem;

namespace {

// Takes the real output through the parser. A failed run is recorded with git's error text, and
// missing data is parsed as an empty string, so the test goes on to report what it expected
// instead of reading an empty optional.
GitStatus statusOf(const std::string& repo) {
  const GitOutput out = gitRun(gitStatusArgs(), repo, true, 15);
  EXPECT_EQ(out.code, 0) << out.err;
  return gitParseStatus(out.data.value_or(""));
}

// Keyed by path, so it is meant for one list at a time: a file can be in both the staged list and
// the changes with different codes, as am.txt is below.
std::map<std::string, std::string> codes(const std::vector<GitFileChange>& files) {
  std::map<std::string, std::string> out;
  for (const auto& file : files) out[file.path] = file.code;
  return out;
}

// The pointer leads into the vector passed in, so it is good only while that vector lives
// unchanged. The result is null when no path matches.
const GitFileChange* find(const std::vector<GitFileChange>& files, const std::string& path) {
  for (const auto& file : files)
    if (file.path == path) return &file;
  return nullptr;
}

std::string lines(int from, int count) {
  std::string out;
  for (int i = from; i < from + count; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

}  // namespace

TEST(GitStatusReal, RenamesCopiesAndAddedModified) {
  GitSandbox box;
  const auto repo = box.makeRepo("r");
  // Git status finds renames by default but not copies, so without this setting copy.txt would be
  // listed as a plain addition.
  box.git(repo, {"config", "status.renames", "copies"});
  box.commitFile(repo, "old.txt", lines(0, 40));
  box.commitFile(repo, "orig.txt", lines(100, 40));
  box.git(repo, {"mv", "old.txt", "new.txt"});
  // This edit comes after the move was staged, so the index holds a pure rename and the working
  // file differs from it: "R" in the staged list and "M" in the changes.
  writeText(fs::path(repo) / "new.txt", lines(0, 40) + "edited\n");
  writeText(fs::path(repo) / "copy.txt", lines(100, 40));
  // Git looks for the source of a copy among the files changed in the same comparison. If orig.txt
  // were not changed and staged as well, copy.txt would not be paired with it.
  writeText(fs::path(repo) / "orig.txt", lines(100, 40) + "more\n");
  box.git(repo, {"add", "copy.txt", "orig.txt"});
  writeText(fs::path(repo) / "am.txt", "a\n");
  box.git(repo, {"add", "am.txt"});
  // The index keeps the first text, so the same path is an addition there and a modification in
  // the working tree.
  writeText(fs::path(repo) / "am.txt", "a\nb\n");
  writeText(fs::path(repo) / "ignored.log", "x");
  // The rule hides ignored.log, while the new .gitignore is itself untracked and gets the code
  // "U".
  writeText(fs::path(repo) / ".gitignore", "*.log\n");

  const GitStatus s = statusOf(repo);
  ASSERT_NE(find(s.staged, "new.txt"), nullptr);
  EXPECT_EQ(*find(s.staged, "new.txt"), (GitFileChange{"new.txt", "old.txt", "R", true}));
  EXPECT_EQ(*find(s.changes, "new.txt"), (GitFileChange{"new.txt", std::nullopt, "M", false}));
  ASSERT_NE(find(s.staged, "copy.txt"), nullptr);
  EXPECT_EQ(*find(s.staged, "copy.txt"), (GitFileChange{"copy.txt", "orig.txt", "C", true}));
  EXPECT_EQ(codes(s.staged)["am.txt"], "A");
  EXPECT_EQ(codes(s.changes)["am.txt"], "M");
  EXPECT_EQ(codes(s.changes)[".gitignore"], "U");
  EXPECT_EQ(find(s.changes, "ignored.log"), nullptr);
}

TEST(GitStatusReal, ConflictsOfARealMerge) {
  GitSandbox box;
  const auto repo = box.makeRepo("m");
  box.commitFile(repo, "f", "base\n");
  // The files set up different conflicts: f is changed on both sides, g is added on both, d1 is
  // deleted here and changed there, d2 the other way round, and a is renamed to b here and to c
  // there.
  box.commitFile(repo, "d1", lines(0, 20));
  box.commitFile(repo, "d2", lines(50, 20));
  box.commitFile(repo, "a", lines(200, 30));
  box.git(repo, {"checkout", "-q", "-b", "other"});
  box.commitFile(repo, "f", "theirs\n");
  box.commitFile(repo, "g", "their g\n");
  // The side that keeps a file has to change it; a file deleted on one side and untouched on the
  // other is simply removed by the merge.
  box.commitFile(repo, "d1", lines(0, 20) + "theirs\n");
  box.git(repo, {"rm", "-q", "d2"});
  box.git(repo, {"mv", "a", "c"});
  box.git(repo, {"commit", "-q", "-m", "other"});
  box.git(repo, {"checkout", "-q", "main"});
  box.commitFile(repo, "f", "ours\n");
  box.commitFile(repo, "g", "our g\n");
  box.git(repo, {"rm", "-q", "d1"});
  // The commit made here also takes in the staged removal of d1, because git commit records the
  // whole index.
  box.commitFile(repo, "d2", lines(50, 20) + "ours\n");
  box.git(repo, {"mv", "a", "b"});
  box.git(repo, {"commit", "-q", "-m", "main"});
  // Conflicts make git exit with a non-zero code, which is the wanted outcome here.
  box.git(repo, {"merge", "-q", "other"}, true);

  const GitStatus s = statusOf(repo);
  // The seven paths are all unmerged and belong to the changes, so nothing is left for the staged
  // list. The double rename accounts for three of them: the old name and both new ones.
  EXPECT_TRUE(s.staged.empty());
  // Looking up a path that is not listed gives an empty code, so the check below fails and names
  // that path.
  auto all = codes(s.changes);
  for (const char* path : {"f", "g", "d1", "d2", "a", "b", "c"}) EXPECT_EQ(all[path], "!") << path;
}

TEST(GitStatusReal, HeadsAndUpstreams) {
  GitSandbox box;
  // With no commit yet, HEAD names a branch that does not exist as a ref. The parser still has to
  // report its name.
  const auto unborn = box.makeRepo("u");
  writeText(fs::path(unborn) / "x", "x");
  GitStatus s = statusOf(unborn);
  EXPECT_TRUE(s.unborn);
  EXPECT_EQ(s.branch, "main");

  const auto origin = box.makeRepo("origin");
  box.commitFile(origin, "x", "1\n");
  box.commitFile(origin, "x", "2\n");
  // The branch has to exist before the clone, or the clone would have no origin/gone-soon to
  // track.
  box.git(origin, {"branch", "gone-soon"});
  const auto clone = (box.home() / "clone").string();
  box.git(box.home().string(), {"clone", "-q", origin, clone});
  // Dropping origin's second commit puts the clone one behind, and the commit that follows puts it
  // one ahead.
  box.git(clone, {"reset", "-q", "--hard", "HEAD~1"});
  box.commitFile(clone, "y", "mine\n");
  s = statusOf(clone);
  EXPECT_EQ(s.upstream, "origin/main");
  EXPECT_EQ(s.ahead, 1);
  EXPECT_EQ(s.behind, 1);

  box.git(clone, {"checkout", "-q", "-b", "gone-soon", "--track", "origin/gone-soon"});
  box.git(origin, {"branch", "-q", "-D", "gone-soon"});
  // Pruning removes the tracking ref, but the clone's configuration still names it as the upstream
  // of the branch.
  box.git(clone, {"fetch", "-q", "--prune"});
  s = statusOf(clone);
  EXPECT_EQ(s.branch, "gone-soon");
  EXPECT_EQ(s.upstream, "origin/gone-soon");
  // With the tracking ref gone there is nothing to count against, yet the upstream is still
  // reported by name.
  EXPECT_EQ(s.ahead + s.behind, 0);

  // A detached head has no branch, so "HEAD" stands in for the name and the flag tells it apart
  // from a real branch.
  box.git(clone, {"checkout", "-q", "--detach"});
  s = statusOf(clone);
  EXPECT_TRUE(s.detached);
  EXPECT_EQ(s.branch, "HEAD");
}

TEST(GitStatusReal, SubmoduleIsListedAndNotDiscarded) {
  setNimbarEnglish(true);
  GitSandbox box;
  const auto inner = box.makeRepo("inner");
  box.commitFile(inner, "i", "1\n");
  const auto repo = box.makeRepo("outer");
  box.commitFile(repo, "o", "1\n");
  // Git can refuse to clone a submodule over the file transport unless that is allowed, so the
  // permission is given on the command line as well.
  box.git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner, "sub"});
  box.git(repo, {"commit", "-q", "-m", "sub"});
  // A commit inside the submodule moves it off the commit that the outer repository recorded,
  // which the outer status lists as a modification.
  box.commitFile(repo + "/sub", "i", "2\n");
  const GitStatus s = statusOf(repo);
  const GitFileChange* sub = find(s.changes, "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->code, "M");
  const GitOutput refused = gitDiscardWorkingFiles({*sub}, repo, box.home() / "recovery");
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(gitErrorLine(refused), "Directories and submodules cannot be discarded here. Open the repository to handle them");
  // The refusal has to come before anything is copied, so not even the recovery folder may exist.
  EXPECT_FALSE(fs::exists(box.home() / "recovery"));
}

TEST(GitStatusReal, StatusPastOneMebibyteFromFastImport) {
  GitSandbox box;
  const auto repo = box.makeRepo("big");
  std::ostringstream stream;
  // One blob of two bytes, "x" and a line feed, serves as the content of all the files, which
  // keeps the stream small. The numbers after "data" are byte counts and must agree with the text
  // behind them.
  stream << "blob\nmark :1\ndata 2\nx\n";
  stream << "commit refs/heads/main\ncommitter T <t@e.invalid> 1700000000 +0000\ndata 4\nbig\n";
  // The shortest path is 90 + 11 = 101 bytes ("/file-0.txt" is 11), so 11000 paths take at least
  // 1,111,000 bytes and pass the 1,048,576 of one mebibyte before the status adds anything to
  // them.
  const std::string folder(90, 'd');
  for (int i = 0; i < 11000; ++i) stream << "M 100644 :1 " << folder << "/file-" << i << ".txt\n";
  stream << "\n";
  const auto streamFile = box.home() / "stream";
  writeText(streamFile, stream.str());
  // fast-import reads its standard input, so a shell does the redirection. The single quotes hold
  // as long as neither path contains one.
  const std::string command = "git -C '" + repo + "' fast-import --quiet < '" + streamFile.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const GitOutput out = gitRun(gitStatusArgs(), repo, true, 60);
  ASSERT_EQ(out.code, 0);
  EXPECT_GT(out.data->size(), 1u << 20);
  const GitStatus s = gitParseStatus(*out.data);
  // fast-import writes the commit but neither the index nor the working tree. Measured against
  // HEAD, all the files are therefore staged deletions, and no file is there to be untracked.
  EXPECT_EQ(s.staged.size(), 11000u);
  EXPECT_EQ(s.count(), 11000);
}

class GitOddNames : public ::testing::Test {
 protected:
  void SetUp() override {
    setNimbarEnglish(true);
    // The trailing space is part of the folder's name and must survive in the paths handed to git.
    repo = box.makeRepo("odd repo ");
    for (const auto& name : names) box.commitFile(repo, name, "committed " + name + "\n");
    for (const auto& name : names) writeText(fs::path(repo) / name, "changed \xff " + name + "\n");
  }
  GitSandbox box;
  std::string repo;
  // These names break different shortcuts: bytes that are not UTF-8, a space, a line feed, a
  // leading dash that looks like an option, wildcard characters, and the sign that starts a
  // comment in .gitignore.
  const std::vector<std::string> names = {"\xff\xfe latin.txt", "with space.txt", "new\nline.txt", "-dash.txt",
                                          "*star.txt",          "[bracket.txt",   "#hash.txt"};
};

TEST_F(GitOddNames, StagedDiscardedAndPreviewedByTheirBytes) {
  GitStatus s = statusOf(repo);
  ASSERT_EQ(s.changes.size(), names.size());
  for (const auto& name : names) ASSERT_NE(find(s.changes, name), nullptr) << name;

  auto args = gitFileActionArgs(s.changes, false, false);
  ASSERT_TRUE(args);
  ASSERT_EQ(gitRun(*args, repo, false, 15).code, 0);
  s = statusOf(repo);
  EXPECT_EQ(s.staged.size(), names.size());
  EXPECT_TRUE(s.changes.empty());
  // Passing true takes the files back out of the index, since the preview and the discard below
  // work on unstaged changes.
  args = gitFileActionArgs(s.staged, true, false);
  ASSERT_EQ(gitRun(*args, repo, false, 15).code, 0);
  s = statusOf(repo);

  for (const auto& file : s.changes) {
    const GitOutput preview = gitRun(gitPreviewArgs(file, false), repo, true, 15);
    EXPECT_EQ(preview.code, 0) << file.path;
    // The name with a line feed spreads its text over two lines of the diff, and the second gets a
    // "+" of its own. Only the part before the line feed can be searched for; for other names find
    // gives npos and the whole name is used.
    const std::string firstLine = file.path.substr(0, file.path.find('\n'));
    EXPECT_NE(preview.data->find("+changed \xff " + firstLine), std::string::npos) << file.path;
  }

  const fs::path recovery = box.home() / "recovery";
  const GitOutput discarded = gitDiscardWorkingFiles(s.changes, repo, recovery);
  ASSERT_EQ(discarded.code, 0) << discarded.err;
  EXPECT_TRUE(statusOf(repo).changes.empty());
  for (const auto& name : names) {
    // The copies must hold the changed bytes, \xff included, while the repository gets its
    // committed text back.
    EXPECT_EQ(readText(recovery / "files" / name), "changed \xff " + name + "\n") << name;
    EXPECT_EQ(readText(fs::path(repo) / name), "committed " + name + "\n") << name;
  }
  const std::string manifest = readText(recovery / "recovery.json");
  EXPECT_NE(manifest.find("\"repository\""), std::string::npos);
  EXPECT_NE(manifest.find("with space.txt"), std::string::npos);
  // The mask leaves the nine permission bits, which must be read, write and search for the owner
  // and nothing for others.
  EXPECT_EQ(fs::status(recovery).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(GitOddNames, IgnoredRuleMatchesOnlyThatFile) {
  // --cached keeps the files on disk and makes them untracked. This is needed because check-ignore
  // does not report a tracked file as ignored, whatever the rules say.
  box.git(repo, {"rm", "-q", "--cached", "--", "*star.txt", "[bracket.txt", "#hash.txt", "with space.txt", "-dash.txt"});
  const std::vector<std::string> untracked = {"*star.txt", "[bracket.txt", "#hash.txt", "with space.txt", "-dash.txt"};
  // The siblings show a rule that reaches too far: an unescaped "*star.txt" would match xstar.txt
  // too, and a rule cut at its space would match "with".
  for (const auto& sibling : {"xstar.txt", "b.txt", "[bracket.txt2", "with"}) writeText(fs::path(repo) / sibling, "s");
  std::vector<GitFileChange> files;
  for (const auto& name : untracked) files.push_back({name, std::nullopt, "U", false});
  const GitOutput added = gitAddIgnoreRules(files, repo);
  ASSERT_EQ(added.code, 0) << added.err;
  const std::string before = readText(fs::path(repo) / ".gitignore");
  // Adding the same rules again must succeed without writing them twice.
  ASSERT_EQ(gitAddIgnoreRules(files, repo).code, 0);
  EXPECT_EQ(readText(fs::path(repo) / ".gitignore"), before);
  for (const auto& name : untracked)
    EXPECT_EQ(gitRun({"check-ignore", "-q", "--", name}, repo, true, 15).code, 0) << name;
  // check-ignore exits with 0 for an ignored path, 1 for one that is not and 128 for an error, so
  // asking for exactly 1 does not let an error pass.
  for (const auto& sibling : {"xstar.txt", "b.txt", "[bracket.txt2", "with"})
    EXPECT_EQ(gitRun({"check-ignore", "-q", "--", sibling}, repo, true, 15).code, 1) << sibling;

  // A rule in .gitignore ends at the line feed, so one rule cannot hold this name. The refusal
  // must leave the file as it was.
  const GitOutput refused = gitAddIgnoreRules({{"new\nline.txt", std::nullopt, "M", false}}, repo);
  EXPECT_EQ(gitErrorLine(refused), "The filename cannot be safely added to .gitignore");
  EXPECT_EQ(readText(fs::path(repo) / ".gitignore"), before);
}

TEST(GitFilesReal, IgnoreKeepsLineEndingsAndRefusesLinks) {
  GitSandbox box;
  const auto repo = box.makeRepo("crlf");
  writeText(fs::path(repo) / ".gitignore", "a\r\nb");
  ASSERT_EQ(gitAddIgnoreRules({{"c d", std::nullopt, "U", false}, {"e", std::nullopt, "U", false}}, repo).code, 0);
  // The old text ends without a line ending, so "b" first gets one, in the CRLF style already in
  // use. The leading slash ties a rule to the repository's root, and the space in "c d" is
  // escaped.
  EXPECT_EQ(readText(fs::path(repo) / ".gitignore"), "a\r\nb\r\n/c\\ d\r\n/e\r\n");

  const auto linked = box.makeRepo("linked");
  writeText(box.home() / "target-ignore", "");
  fs::create_symlink(box.home() / "target-ignore", fs::path(linked) / ".gitignore");
  setNimbarEnglish(true);
  EXPECT_EQ(gitErrorLine(gitAddIgnoreRules({{"x", std::nullopt, "U", false}}, linked)),
            ".gitignore is a symbolic link. Edit its target directly");
}

// A .gitignore that is no regular file of at most 100 MiB is refused as
// unreadable and left as it is; the refusal returns (a FIFO nobody writes
// would hold the read for good).
TEST(GitFilesReal, IgnoreRefusesAnIgnoreFileThatIsNoFile) {
  setNimbarEnglish(true);
  // The last case grows a two-byte file to (100 << 20) + 1 bytes, one byte past 100 MiB, without
  // writing all that content.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> place;
  } cases[] = {
      {"a FIFO", [](const fs::path& f) { placeNotAFile(f, NotAFile::fifo); }},
      {"a folder", [](const fs::path& f) { placeNotAFile(f, NotAFile::folder); }},
      {"a file over 100 MiB", [](const fs::path& f) { writeText(f, "a\n"), fs::resize_file(f, (100 << 20) + 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GitSandbox box;
    const auto repo = box.makeRepo("odd");
    const fs::path ignore = fs::path(repo) / ".gitignore";
    c.place(ignore);
    // symlink_status looks at the entry itself without opening it, so it cannot hang on the FIFO.
    const auto before = fs::symlink_status(ignore).type();
    // The lambda holds its own share of the result and its own copy of the path, so a call that
    // outlasts this scope still has valid memory to work on.
    auto added = std::make_shared<GitOutput>();
    ASSERT_TRUE(returnsAtAll([added, repo] { *added = gitAddIgnoreRules({{"x", std::nullopt, "U", false}}, repo); }));
    EXPECT_EQ(gitErrorLine(*added), "Couldn't read .gitignore");
    EXPECT_EQ(fs::symlink_status(ignore).type(), before);
  }
}

TEST(GitFilesReal, WorkingURLKeepsInsideTheRepository) {
  GitSandbox box;
  const auto repo = box.makeRepo("inside");
  fs::create_directories(box.home() / "outside");
  // The link is an entry of the repository, but a path through it ends up outside. That is why
  // "out" is accepted below and "out/file" is not.
  fs::create_symlink(box.home() / "outside", fs::path(repo) / "out");
  fs::create_directories(fs::path(repo) / "sub");
  EXPECT_TRUE(gitWorkingURL(repo, "sub/file"));
  EXPECT_TRUE(gitWorkingURL(repo, "out"));  // the link itself
  EXPECT_FALSE(gitWorkingURL(repo, "out/file"));
  // This would still end inside the repository, but paths with "." or ".." parts are refused as
  // they stand.
  EXPECT_FALSE(gitWorkingURL(repo, "sub/../x"));
  EXPECT_FALSE(gitWorkingURL(repo, "./x"));
  EXPECT_FALSE(gitWorkingURL(repo, "/etc/passwd"));
  EXPECT_FALSE(gitWorkingURL(repo, ""));
}

TEST(GitFilesReal, DiscardKeepsLinksAndDeletions) {
  setNimbarEnglish(true);
  GitSandbox box;
  const auto repo = box.makeRepo("links");
  box.commitFile(repo, "gone.txt", "g\n");
  // The deletion is not staged, so it is one of the two changes; the other is the untracked link,
  // whose target does not exist.
  fs::remove(fs::path(repo) / "gone.txt");
  fs::create_symlink("nowhere", fs::path(repo) / "dangling");
  const GitStatus s = statusOf(repo);
  ASSERT_EQ(s.changes.size(), 2u);
  const fs::path recovery = box.home() / "rec";
  ASSERT_EQ(gitDiscardWorkingFiles(s.changes, repo, recovery).code, 0);
  EXPECT_TRUE(fs::exists(fs::path(repo) / "gone.txt"));
  // symlink_status is needed because fs::exists follows the link and would report a dangling one
  // as missing even if it were still there.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(fs::path(repo) / "dangling")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(recovery / "files" / "dangling")));
  // A deleted file has no content to save, so it gets no copy and is mentioned in the manifest
  // alone.
  EXPECT_FALSE(fs::exists(recovery / "files" / "gone.txt"));
  EXPECT_NE(readText(recovery / "recovery.json").find("gone.txt"), std::string::npos);

  // This path leads out of the repository, so it must be refused before the recovery folder is
  // made.
  const GitOutput refused = gitDiscardWorkingFiles({{"../x", std::nullopt, "M", false}}, repo, box.home() / "none");
  EXPECT_EQ(gitErrorLine(refused), "These paths or unresolved conflicts cannot be discarded");
  EXPECT_FALSE(fs::exists(box.home() / "none"));
}
