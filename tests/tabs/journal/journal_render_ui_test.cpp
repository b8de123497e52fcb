/*
 * Renders journal entries to a QTextDocument and reads back its blocks, character formats, tables
 * and image fragments, so the rendering is tested by its structure and not by pixels. Most tests
 * build an entry with note() or render(), then use formatOf() to look up the format of a piece of
 * shown text. Pictures are read off the main thread, so those tests render, wait for the reads to
 * end and render again. The last tests cover measured heights, row widths and the layout with a
 * time column.
 */
#include "tabs/journal/journal_render.h"

#include "core/language.h"
#include "hostile_inputs.h"
#include "tabs/journal/journal_images.h"
#include "temp_home.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <memory>

namespace nimbar {
namespace {

// Base text size for the renderings; the heading sizes expected below are offsets from it, such as
// 12.5 + 6 = 18.5 for "# One".
constexpr double kSize = 12.5;

// Links and images left out stay nullopt, not empty lists, so the tests cover entries that carry
// neither field.
NimbarNote note(const std::string& text, std::optional<std::vector<JournalLink>> links = std::nullopt,
                std::optional<std::vector<std::string>> images = std::nullopt) {
  return NimbarNote{"n1", text, "2026-03-07T10:00:00.000Z", std::move(links), std::move(images)};
}

NimbarTask task(const std::string& id, const std::string& title) {
  NimbarTask t;
  t.id = id;
  t.title = title;
  return t;
}

std::shared_ptr<QTextDocument> render(const std::string& text, const std::vector<NimbarTask>& tasks = {},
                                      std::optional<std::vector<JournalLink>> links = std::nullopt) {
  return journalRenderedText(note(text, std::move(links)), tasks, kSize, true, {});
}

// A note with pictures rendered once its pictures' reads (started by a
// first rendering, off the main thread) have ended.
std::shared_ptr<QTextDocument> renderPictures(const NimbarNote& n, const std::string& dir) {
  journalRenderedText(n, {}, kSize, true, {dir});
  // A wait that runs out is reported, but the function goes on: gtest's ASSERT macros return
  // without a value and so cannot be used in a function that returns one.
  EXPECT_TRUE(test::waitUntil([] { return journalImagesReading() == 0; }));
  return journalRenderedText(n, {}, kSize, true, {dir});
}

// The character format of the first occurrence of `needle`.
QTextCharFormat formatOf(const QTextDocument& document, const QString& needle) {
  // The search ignores case and stops at the first hit, so a needle must not also occur earlier in
  // the shown text.
  const QTextCursor found = document.find(needle);
  EXPECT_FALSE(found.isNull()) << needle.toStdString();
  QTextCursor at(const_cast<QTextDocument*>(&document));
  // charFormat() describes the character before the cursor. One past the start therefore reads the
  // needle's first character, while the start itself would usually read the text before it. The
  // const_cast is there because QTextCursor takes a non-const document; nothing is edited through
  // it.
  at.setPosition(found.selectionStart() + 1);
  return at.charFormat();
}

// A heading needs one to six "#" followed by white space, and a tab will do. A check box needs no
// space after it, and the text of a quote is not classified again, so "> # quoted" keeps its "#".
// Twenty leading spaces indent by 128 and not by five times the 32 of four spaces, because the
// depth is capped.
TEST(JournalRender, ClassifiesEachLineByItsPrefix) {
  const struct {
    const char* line;
    const char* shown;
    double firstIndent;  // left margin + text indent
    double headIndent;   // left margin
    double pointSize;    // of the text after the marker
    bool semibold;
  } cases[] = {
      {"#no space", "#no space", 0, 0, kSize, false},
      {"####### seven", "####### seven", 0, 0, kSize, false},
      {"###\tThree", "Three", 0, 0, kSize + 3, true},
      {"# One", "One", 0, 0, kSize + 6, true},
      {"###### Six", "Six", 0, 0, kSize + 1.5, true},
      {"- [x] done", "\u2611  done", 0, 20, kSize, false},
      {"- [X]done", "\u2611  done", 0, 20, kSize, false},
      {"* [ ] open", "\u2610  open", 0, 20, kSize, false},
      {"    - deep", "\u2022  deep", 32, 52, kSize, false},
      {"                    + deepest", "\u2022  deepest", 128, 148, kSize, false},
      {" - one space", "\u2022  one space", 0, 20, kSize, false},
      {"12) twelve", "12.  twelve", 0, 20, kSize, false},
      {"3. three", "3.  three", 0, 20, kSize, false},
      {" \t> # quoted", "\u2502  # quoted", 0, 20, kSize, false},
  };
  for (const auto& c : cases) {
    const auto document = render(c.line);
    const QTextBlock block = document->begin();
    EXPECT_EQ(block.text().toStdString(), c.shown) << c.line;
    const auto format = block.blockFormat();
    // Items hang: for "    - deep" the left margin is 52 and the text indent -20, so the marker
    // starts at 32 and wrapped lines align at 52.
    EXPECT_DOUBLE_EQ(format.leftMargin() + format.textIndent(), c.firstIndent) << c.line;
    EXPECT_DOUBLE_EQ(format.leftMargin(), c.headIndent) << c.line;
    QTextCursor last(block);
    // At the end of the block charFormat() reads the last character, so the format of the marker
    // cannot decide the result.
    last.movePosition(QTextCursor::EndOfBlock);
    const QFont font = last.charFormat().font();
    // The font holds points of 1/72 inch while the expected sizes count 96 to the inch: 12.5 is
    // held as 9.375 and scaled back here.
    EXPECT_NEAR(font.pointSizeF() * 96 / 72, c.pointSize, 0.05) << c.line;
    EXPECT_EQ(font.weight() == QFont::DemiBold, c.semibold) << c.line;
  }
}

TEST(JournalRender, SpacingAfterParagraphsAndFencedCode) {
  // Eight source lines give six blocks: both fence lines are dropped along with the language name,
  // and list or table marks between them stay as typed.
  const auto document = render("# Title\n\nbody\n```swift\n- [x] not a list\n| a | b |\n```\nafter");
  QStringList texts;
  std::vector<double> after;
  for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
    texts << b.text();
    after.push_back(b.blockFormat().bottomMargin());
  }
  EXPECT_EQ(texts, QStringList({"Title", "", "body", "- [x] not a list", "| a | b |", "after"}));
  // The space below depends on the line: 7 after the heading, 5 after the empty line, 3 after body
  // and code lines.
  EXPECT_EQ(after, std::vector<double>({7, 5, 3, 3, 3, 3}));
  EXPECT_TRUE(formatOf(*document, "not a list").font().family().contains("Mono"));
  EXPECT_FALSE(formatOf(*document, "after").font().family().contains("Mono"));
  // An unclosed fence makes the rest code.
  EXPECT_TRUE(formatOf(*render("```\n**x**"), "**x**").font().family().contains("Mono"));
}

TEST(JournalRender, InlineMarkdownRunsAndLinks) {
  const auto document = render("a **strong** *em* `code` ~~gone~~ [web](https://x.org) [mail](mailto:a@b.c)");
  EXPECT_EQ(document->toPlainText(), "a strong em code gone web mail");
  EXPECT_EQ(formatOf(*document, "strong").fontWeight(), QFont::DemiBold);
  EXPECT_TRUE(formatOf(*document, "em").fontItalic());
  EXPECT_TRUE(formatOf(*document, "code").font().family().contains("Mono"));
  EXPECT_NEAR(formatOf(*document, "code").background().color().alphaF(), 0.1, 0.01);
  EXPECT_TRUE(formatOf(*document, "gone").fontStrikeOut());
  EXPECT_EQ(formatOf(*document, "web").anchorHref(), "https://x.org");
  // The inline reader does give a mailto run its link; it is the rendering that leaves it without
  // an anchor.
  EXPECT_FALSE(formatOf(*document, "mail").isAnchor());
  // The scheme is matched without regard to case, and the address is kept as written.
  EXPECT_EQ(formatOf(*render("[W](HTTPS://X.ORG)"), "W").anchorHref(), "HTTPS://X.ORG");
}

TEST(JournalRender, TaskReferencesResolveByStoredLinkElseByOneTitle) {
  const std::vector<NimbarTask> tasks = {task("A b", "Write"), task("t2", "Twin"), task("t3", "Twin")};
  // Gives the address of a linked title, or "gray:" and the red part of its colour when it has no
  // anchor, so one string comparison covers both outcomes.
  auto href = [](const QTextDocument& d, const QString& title) {
    const auto f = formatOf(d, title);
    return f.isAnchor() ? f.anchorHref() : QString("gray:") + QString::number(f.foreground().color().red());
  };
  EXPECT_EQ(href(*render("see [[Write]]", tasks), "Write"), "zarn-task://A%20b");
  // Two tasks share this title, so the title alone cannot choose one and the reference stays gray.
  EXPECT_EQ(href(*render("see [[Twin]]", tasks), "Twin"), "gray:128");
  // The stored range counts the brackets and excludes its end: in "see [[Twin]]" the reference
  // starts at 4 and ends before 12. It settles which twin is meant.
  EXPECT_EQ(href(*render("see [[Twin]]", tasks, std::vector<JournalLink>{{4, 12, "task:t3"}}), "Twin"),
            "zarn-task://t3");
  // A stored link one unit off is ignored and the title decides.
  EXPECT_EQ(href(*render("see [[Twin]]", tasks, std::vector<JournalLink>{{5, 12, "task:t3"}}), "Twin"), "gray:128");
  EXPECT_EQ(href(*render("- [[Write]]", tasks), "Write"), "zarn-task://A%20b");
  // The id is percent-encoded in the address and must be decoded on the way back; an address of
  // another scheme gives no id.
  EXPECT_EQ(journalTaskIdOfLink("zarn-task://A%20b"), "A b");
  EXPECT_EQ(journalTaskIdOfLink("https://x.org"), std::nullopt);
}

TEST(JournalRender, PipeTables) {
  const std::vector<NimbarTask> tasks = {task("t1", "Write")};
  // The delimiter line makes no row, so four table lines give three rows. The short row is filled
  // up with an empty cell, and a pipe that is escaped or inside code does not split its cell.
  const auto document = render("| a | b |\n|---|:-:|\n| [[Write]] |\n| x \\| y | `p|q` |\nafter", tasks);
  QTextTable* table = nullptr;
  for (QTextFrame* frame : document->rootFrame()->childFrames())
    if ((table = qobject_cast<QTextTable*>(frame))) break;
  // Fatal, because the checks below dereference the table.
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rows(), 3);
  EXPECT_EQ(table->columns(), 2);
  EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().block().text(), "");
  EXPECT_EQ(table->cellAt(2, 0).firstCursorPosition().block().text(), "x | y");
  EXPECT_EQ(table->cellAt(2, 1).firstCursorPosition().block().text(), "p|q");
  // The mask drops the vertical bits of the alignment, leaving only the part that ":-:" sets.
  EXPECT_EQ(table->cellAt(0, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);
  EXPECT_EQ(formatOf(*document, "a").fontWeight(), QFont::DemiBold);
  EXPECT_EQ(formatOf(*document, "Write").anchorHref(), "zarn-task://t1");
  // Every cell keeps its box: padding, grid line, and the header's wash.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) {
      const QTextTableCellFormat box = table->cellAt(r, c).format().toTableCellFormat();
      EXPECT_EQ(box.topPadding(), 4);
      EXPECT_EQ(box.bottomPadding(), 4);
      EXPECT_EQ(box.leftPadding(), 6);
      EXPECT_EQ(box.rightPadding(), 6);
      EXPECT_EQ(box.topBorder(), 0.5);
      EXPECT_EQ(box.background().style() != Qt::NoBrush, r == 0) << r << "," << c;
    }
  // The line without a pipe ends the table and becomes an ordinary block below it.
  EXPECT_EQ(document->lastBlock().text(), "after");

  // Three delimiter cells under two header cells: three columns.
  const auto wide = render("| a | b |\n|---|---|---|");
  for (QTextFrame* frame : wide->rootFrame()->childFrames()) {
    auto* t = qobject_cast<QTextTable*>(frame);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->columns(), 3);
  }
  // No delimiter line: an ordinary line.
  EXPECT_EQ(render("a | b\nnot a delimiter")->rootFrame()->childFrames().size(), 0);

  // A backslash is dropped only before a pipe, so "\b" keeps its own. An empty line still gives
  // one cell, an empty one.
  EXPECT_EQ(journalTableCells("| a \\b | c |"), QStringList({"a \\b", "c"}));
  EXPECT_EQ(journalTableCells(""), QStringList({""}));
  EXPECT_EQ(journalTableAlignments("| :-- | --: |"), (std::vector<Qt::Alignment>{Qt::AlignLeft, Qt::AlignRight}));
  // nullopt means the line is no delimiter line: one empty cell is enough to rule it out, and so
  // is having no pipe at all.
  EXPECT_EQ(journalTableAlignments("| --- | |"), std::nullopt);
  EXPECT_EQ(journalTableAlignments("---"), std::nullopt);
}

TEST(JournalRender, PicturesScaleAndPlaceholdersStandIn) {
  test::TempHome home;
  const std::string dir = home.path().string();
  QImage(720, 60, QImage::Format_RGB32).save(QString::fromStdString(dir + "/wide.png"));
  QImage(100, 240, QImage::Format_RGB32).save(QString::fromStdString(dir + "/tall-1.png"));
  QImage(10, 10, QImage::Format_RGB32).save(QString::fromStdString(dir + "/dot.jpg"));
  QImage(2160, 180, QImage::Format_RGB32).save(QString::fromStdString(dir + "/huge.png"));
  // The placeholders are counted below by their English wording.
  setNimbarEnglish(true);
  const std::string mark = "\xEF\xBF\xBC";
  // Marks take the names in order. Six marks over five names leave the last one without a name.
  const auto document = renderPictures(note(mark + mark + mark + mark + mark + mark, std::nullopt,
                                            std::vector<std::string>{"wide", "tall-1", "dot", "huge", "a/b"}),
                                       dir);
  std::vector<QSizeF> sizes;
  for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) {
        const auto f = it.fragment().charFormat().toImageFormat();
        sizes.emplace_back(f.width(), f.height());
        EXPECT_TRUE(f.property(journalImageFileProperty).toString().startsWith(QString::fromStdString(dir)));
      }
  // Pictures shrink to fit 360 by 120 with their proportions kept, and are not enlarged: 720x60 is
  // halved by its width, 100x240 is halved by its height, and 10x10 stays as it is.
  EXPECT_EQ(sizes, (std::vector<QSizeF>{{360, 30}, {50, 120}, {10, 10}, {360, 30}}));
  // A large picture is kept decoded at three times the box it is drawn in.
  const auto huge = journalCachedImage(QString::fromStdString(dir + "/huge.png"));
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->size(), QSize(1080, 90));
  EXPECT_EQ(document->toPlainText().count("[Image]"), 2);  // a name with a slash, and a mark without a name
  // A name with a dot or an empty name yields no file.
  EXPECT_FALSE(journalImageFile("a.b", {dir}));
  EXPECT_FALSE(journalImageFile("", {dir}));
}

// The folders the host names are not the program's: a FIFO, a device or a
// folder named like a picture is passed over for the next name's picture
// or stands as the placeholder, and reading one ends.
TEST(JournalRender, APictureThatIsNoFileIsPassedOver) {
  setNimbarEnglish(true);
  const std::string mark = "\xEF\xBF\xBC";
  for (auto kind : {test::NotAFile::fifo, test::NotAFile::deviceLink, test::NotAFile::folder}) {
    SCOPED_TRACE(test::notAFileName(kind));
    test::TempHome home;
    const std::string dir = home.path().string();
    test::placeNotAFile(home / "odd.png", kind);
    test::placeNotAFile(home / "near.png", kind);
    QImage(10, 10, QImage::Format_RGB32).save(QString::fromStdString(dir + "/near.jpg"));
    // Its read, off the main thread, ends without a picture.
    const QString odd = QString::fromStdString(dir + "/odd.png");
    EXPECT_FALSE(journalCachedImage(odd));
    ASSERT_TRUE(test::waitUntil([] { return journalImagesReading() == 0; }));
    EXPECT_FALSE(journalCachedImage(odd));
    EXPECT_EQ(journalImageFile("odd", {dir}), std::nullopt);
    // The .png of this name is not a regular file, so the lookup goes on to the .jpg.
    EXPECT_EQ(journalImageFile("near", {dir}), home / "near.jpg");
    const auto document = renderPictures(note(mark + mark, std::nullopt, std::vector<std::string>{"odd", "near"}), dir);
    // Only "odd" has nothing to fall back on; "near" shows its .jpg.
    EXPECT_EQ(document->toPlainText().count("[Image]"), 1);
  }
}

TEST(JournalRender, HeightsWidthsAndTheTimeColumn) {
  // An empty entry still takes up a height of 20, though it has no text.
  EXPECT_EQ(journalRenderedHeight(*render(""), 300), 20);
  EXPECT_EQ(render("")->toPlainText(), "");
  // A row gives up 48 for the time column but does not go below 140: 400 leaves 352, while 100
  // would leave 52 and is raised.
  EXPECT_EQ(journalRowWidth(100), 140);
  EXPECT_EQ(journalRowWidth(400), 352);
  const auto one = journalRenderedHeight(*render("one line"), 300);
  const auto three = journalRenderedHeight(*render("one\ntwo\nthree"), 300);
  EXPECT_GT(three, one * 2);
  // The 400 letters have no space to break at, so this also requires wrapping inside a word.
  EXPECT_GT(journalRenderedHeight(*render(std::string(400, 'w') + " end"), 140), one);

  const auto row = journalRowText(*render("  - bullet\nnext"), "09:30");
  const QTextBlock first = row->begin();
  EXPECT_EQ(first.text(), QString("09:30\t\u2022  bullet"));
  ASSERT_EQ(first.blockFormat().tabPositions().size(), 1);
  // The tab stop is the 48 of the time column plus 16 for the two-space indent of the bullet. The
  // first line itself starts at 0 to make room for the time, and later lines get the 48 as a left
  // margin.
  EXPECT_DOUBLE_EQ(first.blockFormat().tabPositions()[0].position, 64);
  EXPECT_DOUBLE_EQ(first.blockFormat().leftMargin() + first.blockFormat().textIndent(), 0);
  EXPECT_DOUBLE_EQ(first.next().blockFormat().leftMargin(), 48);
}

TEST(JournalRender, ATableThatEndsTheEntryLeavesNoEmptyLine) {
  const auto closing = render("x\n| a |\n|---|\n| b |");
  const auto followed = render("x\n| a |\n|---|\n| b |\ny");
  // QTextDocument keeps a block after a table even when nothing follows it, and the measured
  // height must leave that block out. The same entry with a real last line is the yardstick: it
  // has to be more than 8 taller.
  const double withLine = journalRenderedHeight(*followed, 300);
  const double without = journalRenderedHeight(*closing, 300);
  EXPECT_LT(without, withLine - 8);
}

}  // namespace
}  // namespace nimbar
