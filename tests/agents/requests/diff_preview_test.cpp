/*
 * Checks the change preview built for tools that edit files, from the plain line diff up to the
 * preview of a whole tool request. agentLineDiff compares two lists of lines, and agentDiffPreview
 * prepares those lists from the input of each tool; for Write it also reads the file now on disk.
 * The preview holds only changed lines, with totals kept beside them. The last tests cover which
 * files may be read for that comparison and how text is split into lines.
 */
#include "agents/requests/diff_preview.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <fstream>

using namespace nimbar;
using json = nlohmann::json;

namespace {

// Every line ends in a line break. The default of -1 matches no index, so without a second
// argument no line is marked as changed.
std::string numbered(int count, int changed = -1) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i == changed ? "changed " : "line ") + std::to_string(i) + "\n";
  return text;
}

// Flattens a preview to one string, such as "-b|+x|", so that signs, texts and order are compared
// at once. Unchanged lines do not appear because the preview does not hold them.
std::string signs(const AgentDiffPreview& diff) {
  std::string out;
  for (const auto& line : diff.lines) out += std::string(1, line.sign) + line.text + "|";
  return out;
}

TEST(DiffPreview, LineDiffTable) {
  struct Case {
    std::vector<std::string> before, after;
    std::string expected;
  };
  // In the first row, dropping "b" or adding "x" leaves the same one shared line, "c", so the
  // removal goes first. In the row with {"x", "a"} after, adding "x" saves the shared "a" while
  // removing "a" would lose it, so the addition leads.
  const Case cases[] = {
      {{"a", "b", "c"}, {"a", "x", "c"}, "-b|+x|"},
      {{}, {"a", "b"}, "+a|+b|"},
      {{"a", "b"}, {}, "-a|-b|"},
      {{"a", "b", "c"}, {"a", "c"}, "-b|"},
      // A tie is a removal first.
      {{"x", "a"}, {"a", "y"}, "-x|+y|"},
      // Old lines left after the new side runs out are removed.
      {{"a", "b", "c"}, {"x", "a"}, "+x|-b|-c|"},
      {{"p", "q", "r", "s", "t"}, {"q", "z"}, "-p|-r|-s|-t|+z|"},
  };
  for (const auto& c : cases) {
    const auto diff = agentLineDiff(c.before, c.after);
    EXPECT_EQ(signs(diff), c.expected);
    int added = 0, removed = 0;
    // Counting the signs again ties the totals to the lines. This holds only while the list is
    // complete; a preview cut to its line limit has larger totals.
    for (const auto& line : diff.lines) (line.sign == '+' ? added : removed)++;
    EXPECT_EQ(diff.added, added);
    EXPECT_EQ(diff.removed, removed);
  }
}

TEST(DiffPreview, LargeMiddleFallsBackToRemovedThenAdded) {
  // 401 × 400 cells is over the limit: every old line removed, then every new line added.
  std::vector<std::string> before, after;
  for (int i = 0; i < 401; ++i) before.push_back("o" + std::to_string(i));
  for (int i = 0; i < 400; ++i) after.push_back(i == 0 ? "o0" : "n" + std::to_string(i));
  // With different first and last lines, the two sides share no start or end, so all 401 × 400 =
  // 160,400 cells count.
  after.front() = "n0";
  const auto diff = agentLineDiff(before, after);
  EXPECT_EQ(diff.removed, 401);
  EXPECT_EQ(diff.added, 400);
  EXPECT_EQ(diff.lines.front().sign, '-');
  // Indexes 0 to 400 are the removed lines, so the first added one is at 401. The list is not
  // shortened at this level.
  EXPECT_EQ(diff.lines[401].sign, '+');
  // 400 × 400 is within it: a real diff keeps the shared line.
  before.resize(400);
  before[200] = "shared", after[200] = "shared";
  // The fallback would report all 400 old lines as removed; 399 shows that "shared" was matched.
  EXPECT_EQ(agentLineDiff(before, after).removed, 399);
}

TEST(DiffPreview, ToolsTable) {
  const json edit = {{"file_path", "/repo/src/app.ts"}, {"old_string", numbered(100)}, {"new_string", numbered(100, 50)}};
  auto diff = agentDiffPreview("Edit", edit);
  ASSERT_TRUE(diff);
  EXPECT_EQ(signs(*diff), "-line 50|+changed 50|");
  EXPECT_EQ(diff->file, "app.ts");

  // Each edit is compared on its own and the results follow one another. An empty old_string has
  // no lines, so the second edit only adds.
  const json multi = {{"path", "/a/b.txt"},
                      {"edits", json::array({{{"old_string", "a"}, {"new_string", "b"}}, {{"old_string", ""}, {"new_string", "c\nd"}}})}};
  diff = agentDiffPreview("MultiEdit", multi);
  EXPECT_EQ(signs(*diff), "-a|+b|+c|+d|");
  EXPECT_EQ(diff->file, "b.txt");

  const json patch = {{"command", "*** Begin Patch\n*** Update File: src/a.txt\n@@ hunk\n context\n-old\n+new\n*** End Patch"}};
  diff = agentDiffPreview("apply_patch", patch);
  EXPECT_EQ(signs(*diff), "-old|+new|");
  EXPECT_EQ(diff->file, "a.txt");
  // The patch text may come under "patch" as well as "command". Several files are joined by name,
  // without their folders, and a deleted file is listed even though it has no lines.
  EXPECT_EQ(agentDiffPreview("apply_patch", {{"patch", "*** Add File: x/y.md\n+hi\n*** Delete File: z.md"}})->file, "y.md, z.md");

  // Known tools never give none, even without changes; others always do.
  EXPECT_EQ(agentDiffPreview("Edit", json::object()), AgentDiffPreview{});
  EXPECT_FALSE(agentDiffPreview("Bash", {{"command", "ls"}}));
  EXPECT_FALSE(agentDiffPreview("edit", edit));
}

TEST(DiffPreview, NewThousandLineWriteKeeps400Lines) {
  const auto diff = agentDiffPreview("Write", {{"file_path", "/nonexistent/dir/new.txt"}, {"content", numbered(1000)}});
  EXPECT_EQ(diff->added, 1000);
  EXPECT_EQ(diff->removed, 0);
  // Only the list is cut at 400 lines; the totals above still give the full size of the change.
  EXPECT_EQ(diff->lines.size(), 400u);
  EXPECT_EQ(diff->file, "new.txt");
}

TEST(DiffPreview, WriteComparesOnlyWithSmallRegularUtf8Files) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  auto write = [&](const std::string& name, const std::string& data) {
    // The temporary stream is closed at the end of this statement, so the data is on disk before
    // the path is returned.
    std::ofstream(root + "/" + name, std::ios::binary) << data;
    return root + "/" + name;
  };
  const std::string small = write("small.txt", "a\nb\nc\n");
  EXPECT_EQ(signs(*agentDiffPreview("Write", {{"file_path", small}, {"content", "a\nx\nc\n"}})), "-b|+x|");

  // Opening a pipe that has no writer normally blocks, so a reader that did not guard against it
  // would hang this test. The link checks that the same holds for what a link leads to.
  const std::string fifo = root + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = root + "/link";
  ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
  // Each path is refused for its own reason: not a regular file, too big, not valid UTF-8, or not
  // absolute. "small.txt" does exist in the folder, but only its full path may be used.
  const std::string cases[] = {
      fifo, link, "/dev/zero",
      write("big.txt", std::string(600'000, 'a')),
      write("latin1.txt", "caf\xE9\n"),
      "small.txt",  // relative
      root,         // a folder
  };
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(agentReadWriteTarget(path));
    // An unreadable target is no error: the preview treats the file as new and shows all of its
    // content as added.
    const auto diff = agentDiffPreview("Write", {{"file_path", path}, {"content", "x\ny\n"}});
    EXPECT_EQ(signs(*diff), "+x|+y|");
  }
}

// A line break ends a line and does not start another, so "a\n" is one line and "\n" is one empty
// line. Only empty text has no lines, which lets an empty side of a diff add or remove nothing.
TEST(DiffPreview, TextLines) {
  EXPECT_TRUE(agentDiffTextLines("").empty());
  EXPECT_EQ(agentDiffTextLines("a\n"), std::vector<std::string>{"a"});
  EXPECT_EQ(agentDiffTextLines("\n"), std::vector<std::string>{""});
  EXPECT_EQ(agentDiffTextLines("a\n\n"), (std::vector<std::string>{"a", ""}));
}

}  // namespace
