// The changed-files tree built from a status: keys, titles, folder chains,
// order and counts, in both modes.
#include "git/engine/git_file_nodes.h"

#include "core/language.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace nimbar;

namespace {

// Checks the tree of changed files in two ways: built anew from a status by gitFileNodes, and
// edited in place by gitUpdateFileNodes. Both work on two roots, staged with keys starting "i:"
// and working with "w:", present even when empty. outline() turns the nodes into indented text, so
// one comparison covers keys, titles, order, depth and counts. For the in-place edits the builder
// is the reference: an accepted edit must give what a fresh build from the new status gives.
// Language and locale are set first, as titles and the order of names are compared exactly.
GitFileChange change(std::string path, bool staged, std::string code = "M") {
  return GitFileChange{std::move(path), std::nullopt, std::move(code), staged};
}

// "key=title" of the node and, indented, its children: one line a node.
void outline(const GitFileNode& node, int depth, std::string& out) {
  // Two spaces a level; fileCount() is printed for folders and files alike, and a file counts as
  // 1.
  out += std::string(depth * 2, ' ') + node.key + "=" + node.title + " (" + std::to_string(node.fileCount()) + ")\n";
  for (const auto& child : node.children) outline(child, depth + 1, out);
}

// Both roots start at depth 0, so a change to either group shows in the text.
std::string outline(const std::vector<GitFileNode>& roots) {
  std::string out;
  for (const auto& root : roots) outline(root, 0, out);
  return out;
}

// One status and the outline expected from it; tree chooses between folders and a flat list of
// files.
struct Case {
  const char* name;
  std::vector<GitFileChange> staged;
  std::vector<GitFileChange> changes;
  bool tree;
  const char* expected;
};

}  // namespace

TEST(GitFileNodes, Table) {
  setNimbarEnglish(true);
  // Fixes the rules for sorting names, so that the result does not hang on the machine's locale.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // With a/b/c/x.txt alone, a, b and c hold one child each and become one node: title "a/b/c", key
  // "w:folder:a". With a/b/x and a/c/y, a holds two folders and stays apart. Digits compare as
  // numbers, so file9 comes before file10. The byte E9 alone is not UTF-8: the title shows the
  // replacement character, while the key keeps the byte so that the path still names the file.
  const std::vector<Case> cases = {
      {"empty status", {}, {}, true, "i:=Staged Changes (0)\nw:=Changes (0)\n"},
      {"a/b/c chain joins under its top folder's key",
       {},
       {change("a/b/c/x.txt", false)},
       true,
       "i:=Staged Changes (0)\nw:=Changes (1)\n  w:folder:a=a/b/c (1)\n    w:a/b/c/x.txt=x.txt (1)\n"},
      {"a/b/x with a/c/y: a keeps two folders",
       {},
       {change("a/c/y", false), change("a/b/x", false)},
       true,
       "i:=Staged Changes (0)\nw:=Changes (2)\n  w:folder:a=a (2)\n    w:folder:a/b=b (1)\n      w:a/b/x=x (1)\n"
       "    w:folder:a/c=c (1)\n      w:a/c/y=y (1)\n"},
      {"folders first, root file last",
       {},
       {change("zz.txt", false), change("docs/readme.md", false), change("docs/img/logo.png", false)},
       true,
       "i:=Staged Changes (0)\nw:=Changes (3)\n  w:folder:docs=docs (2)\n    w:folder:docs/img=img (1)\n"
       "      w:docs/img/logo.png=logo.png (1)\n    w:docs/readme.md=readme.md (1)\n  w:zz.txt=zz.txt (1)\n"},
      {"file9 before file10 in the tree",
       {},
       {change("src/file10.txt", false), change("src/file9.txt", false)},
       true,
       "i:=Staged Changes (0)\nw:=Changes (2)\n  w:folder:src=src (2)\n    w:src/file9.txt=file9.txt (1)\n"
       "    w:src/file10.txt=file10.txt (1)\n"},
      {"file9 before file10 in the flat list, case ignored",
       {},
       {change("src/file10.txt", false), change("B.txt", false), change("src/file9.txt", false), change("a.txt", false)},
       false,
       "i:=Staged Changes (0)\nw:=Changes (4)\n  w:a.txt=a.txt (1)\n  w:B.txt=B.txt (1)\n  w:src/file9.txt=file9.txt (1)\n"
       "  w:src/file10.txt=file10.txt (1)\n"},
      {"a partly staged file in both groups",
       {change("lib/a.c", true)},
       {change("lib/a.c", false)},
       true,
       "i:=Staged Changes (1)\n  i:folder:lib=lib (1)\n    i:lib/a.c=a.c (1)\nw:=Changes (1)\n  w:folder:lib=lib (1)\n"
       "    w:lib/a.c=a.c (1)\n"},
      {"a rename by its new path",
       {GitFileChange{"new/b.txt", "old/b.txt", "R", true}},
       {},
       true,
       "i:=Staged Changes (1)\n  i:folder:new=new (1)\n    i:new/b.txt=b.txt (1)\nw:=Changes (0)\n"},
      {"counts at every depth",
       {},
       {change("x/y/1", false), change("x/y/2", false), change("x/3", false), change("x/z/4", false)},
       true,
       "i:=Staged Changes (0)\nw:=Changes (4)\n  w:folder:x=x (4)\n    w:folder:x/y=y (2)\n      w:x/y/1=1 (1)\n"
       "      w:x/y/2=2 (1)\n    w:folder:x/z=z (1)\n      w:x/z/4=4 (1)\n    w:x/3=3 (1)\n"},
      {"a non-UTF-8 name keeps its bytes in the key",
       {},
       {change("caf\xE9.txt", false, "U")},
       false,
       "i:=Staged Changes (0)\nw:=Changes (1)\n  w:caf\xE9.txt=caf\xEF\xBF\xBD.txt (1)\n"},
  };
  for (const auto& c : cases) {
    GitStatus status;
    // The table gives each side apart, so a file may stand in both, as lib/a.c does.
    status.staged = c.staged;
    status.changes = c.changes;
    EXPECT_EQ(outline(gitFileNodes(status, c.tree)), c.expected) << c.name;
  }
}

TEST(GitFileNodes, FilesListDepthFirstAndChineseTitles) {
  setNimbarEnglish(true);
  GitStatus status;
  // Given out of order on purpose: files() must follow the tree, folders first, and not the
  // status.
  status.changes = {change("b/2", false), change("a/1", false), change("c", false, "U")};
  const auto roots = gitFileNodes(status, true);
  std::vector<std::string> paths;
  // roots[1] is the working group; roots[0] holds the staged files.
  for (const auto& file : roots[1].files()) paths.push_back(file.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a/1", "b/2", "c"}));
  setNimbarEnglish(false);
  // An empty status is enough, because both groups have their titles without any files.
  const auto chinese = gitFileNodes(GitStatus{}, false);
  EXPECT_EQ(chinese[0].title, "已暂存的更改");
  EXPECT_EQ(chinese[1].title, "更改");
  // The language is shared by the whole process; tests that run later expect English.
  setNimbarEnglish(true);
}

namespace {

// Working-side changes with one letter for all. The paths come by value, so each can be moved out.
std::vector<GitFileChange> working(std::vector<std::string> paths, const std::string& code = "M") {
  std::vector<GitFileChange> out;
  for (auto& path : paths) out.push_back(change(std::move(path), false, code));
  return out;
}

// A status before and after, and what the edit must report. stagedAfter has a default, so only the
// case that moves a file between the groups names it.
struct Edit {
  const char* name;
  std::vector<GitFileChange> before, after;  // working side
  bool tree;
  GitFileNodesUpdate expected;
  std::vector<GitFileChange> stagedAfter = {};
};

}  // namespace

// Edited in place, the tree equals the one built anew from the new status;
// where the builder would join or split a folder chain, or two names tie,
// the edit declines.
TEST(GitFileNodes, EditsInPlaceMatchTheBuilder) {
  setNimbarEnglish(true);
  // Answers of the edit as the table uses them: none when nothing differs, files when the same
  // paths have new details, shape when nodes come or go, failed when it declines.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  using U = GitFileNodesUpdate;
  // One file grows to 66 in a single step, more than the edit takes on.
  std::vector<GitFileChange> many = working({"m/x"});
  for (int i = 0; i < 65; ++i) many.push_back(change("n/" + std::to_string(i), false));
  auto lettered = working({"a/x", "a/y"});
  // Same paths and order, another letter: no node comes or goes, so the answer is files and not
  // shape.
  lettered[1].code = "D";
  // Why some edits decline: a/b/x shows as one node "a/b", and adding a/y would have to split it
  // into a with b below. Taking a/x away from a/x and a/b/y would join a and b in turn. The
  // folders caf\xE9 and caf\xE8 are different on disk but read the same once their bytes are
  // replaced, so their order is not settled by name; A.txt and a.txt tie because case is ignored.
  const std::vector<Edit> edits = {
      {"nothing", working({"a/x", "b/y"}), working({"a/x", "b/y"}), true, U::none},
      {"a letter", working({"a/x", "a/y"}), lettered, true, U::files},
      {"a file into a folder", working({"a/x", "a/z", "b"}), working({"a/x", "a/y", "a/z", "b"}), true, U::shape},
      {"a new joined chain", working({"a/x", "z"}), working({"a/x", "p/q/r/y", "z"}), true, U::shape},
      {"into a joined chain's end", working({"a/b/x", "c"}), working({"a/b/x", "a/b/y", "c"}), true, U::shape},
      {"a new folder under a chain's end", working({"a/b/x"}), working({"a/b/c/d/y", "a/b/x"}), true, U::shape},
      {"a chain would split", working({"a/b/x"}), working({"a/b/x", "a/y"}), true, U::failed},
      {"a folder left with one folder would join", working({"a/b/y", "a/x"}), working({"a/b/y"}), true, U::failed},
      {"the last file of a folder", working({"a/x", "b/y", "c"}), working({"a/x", "c"}), true, U::shape},
      {"a chain's end emptied", working({"a/b/x", "a/c/y", "z"}), working({"a/c/y", "z"}), true, U::failed},
      {"file10 between file9 and file11", working({"s/file11", "s/file9"}), working({"s/file10", "s/file11", "s/file9"}),
       true, U::shape},
      {"the flat list by path", working({"b/file9", "d"}), working({"b/file9", "d", "b/file10", "c/a"}), false, U::shape},
      {"a flat list loses one", working({"b", "c", "d"}), working({"b", "d"}), false, U::shape},
      {"names that tie", working({"A.txt"}), working({"A.txt", "a.txt"}), true, U::failed},
      {"folders that tie by their shown bytes", working({"caf\xE9/x"}), working({"caf\xE8/y", "caf\xE9/x"}), true, U::failed},
      {"a chain of bytes that are not UTF-8", working({"caf\xE9/d\xE9/x"}), working({"caf\xE9/d\xE9/x", "caf\xE9/d\xE9/y"}), true,
       U::shape},
      {"a file moved in the list", working({"a", "b", "c"}), working({"b", "c", "a"}), true, U::failed},
      {"too many came", working({"m/x"}), many, true, U::failed},
      {"staged: from one group to the other", working({"lib/a", "lib/b"}), working({"lib/a"}), true, U::shape,
       {change("lib/b", true)}},
  };
  for (const auto& e : edits) {
    // The staged side of before stays empty in every case.
    GitStatus before, after;
    before.changes = e.before;
    after.changes = e.after;
    after.staged = e.stagedAfter;
    auto roots = gitFileNodes(before, e.tree);
    // The status that roots was built from; the edit compares it with after to find what changed.
    GitStatus seen = before;
    EXPECT_EQ(gitUpdateFileNodes(roots, seen, after, e.tree), e.expected) << e.name;
    // A declined edit promises nothing about roots or seen, so neither is looked at.
    if (e.expected == U::failed) continue;
    EXPECT_EQ(outline(roots), outline(gitFileNodes(after, e.tree))) << e.name;
    // The outline leaves out details such as a file's letter; comparing the nodes themselves does
    // not stop at what it prints.
    EXPECT_TRUE(roots == gitFileNodes(after, e.tree)) << e.name;
    // seen has to move along with the tree, or the next edit would start from a status that the
    // tree no longer shows.
    EXPECT_EQ(seen.changes, after.changes) << e.name;
    EXPECT_EQ(seen.staged, after.staged) << e.name;
  }
}
