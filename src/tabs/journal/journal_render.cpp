/*
 * Turns a journal entry into a QTextDocument and holds the helpers for measuring it, finding its
 * pictures, splitting tables and building links. Renderer walks the text line by line: outside a
 * code fence a line opens a pipe table or is classified by its prefix, and its text then passes
 * through task references, inline Markdown and picture marks. A character offset ties references
 * to stored links, and a picture index ties marks to file names, so text must be handled in source
 * order. journalRowText copies the result to add the time, and journalRenderedHeight lays a
 * finished document out to measure it.
 */
#include "tabs/journal/journal_render.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "panel/controls/panel_font.h"
#include "tabs/journal/journal_images.h"
#include "tabs/journal/journal_inline.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace nimbar {

namespace {

constexpr const char* kTaskScheme = "zarn-task://";
constexpr double kTableBorder = 0.5;
constexpr double kTableBorderAlpha = 0.18;
// Far below any text, yet within the layout's fixed-point range.
constexpr double kFarBelow = 3.0e7;

// The line patterns, compiled once.
struct JournalPatterns {
  // Each line pattern matches the whole prefix, so the length of the match tells where the line's
  // own text begins.
  QRegularExpression heading{QStringLiteral("^(#{1,6})[ \\t]+")};
  QRegularExpression todo{QStringLiteral("^( *)([-*+]) \\[([ xX])\\] ?")};
  QRegularExpression unordered{QStringLiteral("^( *)([-*+])[ \\t]+")};
  QRegularExpression ordered{QStringLiteral("^( *)([0-9]+)[.)][ \\t]+")};
  QRegularExpression quote{QStringLiteral("^[ \\t]*>[ \\t]?")};
  // Needs at least one character and no bracket between the pairs, so "[[]]" stays ordinary text.
  QRegularExpression wiki{QStringLiteral("\\[\\[([^\\[\\]]+)\\]\\]")};
  QRegularExpression delimiterCell{QStringLiteral("^:?-+:?$")};
};

const JournalPatterns& patterns() {
  static const JournalPatterns compiled;
  return compiled;
}

// One classified line.
struct JournalBlock {
  QString text;
  // How many characters of the line were cut off before `text`. Adding it to the line's offset
  // turns a position in `text` back into a position in the entry, which is what stored links are
  // compared with.
  int rawPrefix = 0;
  QString marker;
  int indent = 0;
  int heading = 0;
  bool code = false;
  bool quote = false;
};

QString trimmedSpaces(const QString& line) {
  int from = 0;
  int to = int(line.size());
  while (from < to && (line[from] == ' ' || line[from] == '\t')) ++from;
  while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t')) --to;
  return line.mid(from, to - from);
}

// Two leading spaces make one level, rounded down and capped at 8: five spaces give level 2. It
// reads group 1, so it fits just the list and to-do patterns.
int nesting(const QRegularExpressionMatch& m) { return std::min(int(m.capturedLength(1)) / 2, 8); }

// The first character after leading spaces (and tabs, when asked): every
// line pattern needs a particular one there, so most lines are told apart
// without running a pattern.
QChar leadingMark(const QString& line, bool tabs) {
  for (QChar c : line)
    if (c != ' ' && !(tabs && c == '\t')) return c;
  return QChar();
}

// Splits a line into its prefix and its text. The cheap look at the leading character sorts out
// plain lines first; a line that passes it may still match no pattern, such as "#tag" or "12
// apples", and then ends up as plain text in the last branch.
JournalBlock classify(const QString& line) {
  const auto& p = patterns();
  JournalBlock block;
  auto take = [&](const QRegularExpressionMatch& m) {
    block.text = line.mid(m.capturedLength(0));
    block.rawPrefix = int(m.capturedLength(0));
  };
  const QChar lead = leadingMark(line, false);
  const bool listMark = lead == '-' || lead == '*' || lead == '+';
  if (!line.startsWith('#') && !listMark && !lead.isDigit() && leadingMark(line, true) != '>') {
    block.text = line;
    return block;
  }
  const auto heading = line.startsWith('#') ? p.heading.match(line) : QRegularExpressionMatch();
  // The to-do pattern has to run before the bullet pattern: "- [ ] milk" fits both, and as a
  // bullet it would show "[ ] milk" as its text.
  const auto todo = heading.hasMatch() || !listMark ? QRegularExpressionMatch() : p.todo.match(line);
  const auto unordered =
      heading.hasMatch() || todo.hasMatch() || !listMark ? QRegularExpressionMatch() : p.unordered.match(line);
  if (heading.hasMatch()) {
    take(heading);
    block.heading = int(heading.capturedLength(1));
  } else if (todo.hasMatch()) {
    take(todo);
    block.marker = todo.captured(3) == " " ? QStringLiteral(u"\u2610  ") : QStringLiteral(u"\u2611  ");
    block.indent = nesting(todo);
  } else if (unordered.hasMatch()) {
    take(unordered);
    block.marker = QStringLiteral(u"\u2022  ");
    block.indent = nesting(unordered);
  } else if (const auto ordered = lead.isDigit() ? p.ordered.match(line) : QRegularExpressionMatch();
             ordered.hasMatch()) {
    take(ordered);
    // The number is kept as written and the closing sign becomes a dot, so "7) x" shows as "7.
    // x". Lines are not renumbered.
    block.marker = ordered.captured(2) + QStringLiteral(".  ");
    block.indent = nesting(ordered);
  } else if (const auto quote = p.quote.match(line); quote.hasMatch()) {
    // One ">" and one blank after it are taken off. The rest is not classified again, so "> - a"
    // shows a quote bar followed by the literal text "- a".
    take(quote);
    block.marker = QStringLiteral(u"\u2502  ");
    block.quote = true;
  } else {
    block.text = line;
  }
  return block;
}

// Levels 1 to 4 add 6, 4.5, 3 and 1.5 points, and levels 5 and 6 add 1.5 like level 4. With a size
// of 14 a first-level heading is 20 points. Level 0 is body text and keeps the size.
double headingSize(double size, int heading) {
  if (heading <= 0) return size;
  return size + (heading <= 4 ? 1.5 * (5 - heading) : 1.5);
}

QColor tint(bool light, double alpha) {
  QColor c = nimbarInk(light);
  c.setAlphaF(float(alpha));
  return c;
}

QColor baseColor(bool light) {
  return light ? nimbarSystemColor(NimbarSystemColor::Label, true) : colorFromHex(0xE5E5EA);
}

QFont monoFont(double pt) { return nimbarFont(pt, QFont::Normal, NimbarFontDesign::Monospaced); }

// The fonts and colours of one rendering, each made once. A run's format
// carries only the font properties that were chosen; the rest come from
// the document's default font, so formats stay small and cheap to copy.
class JournalStyle {
 public:
  explicit JournalStyle(bool light)
      : base(baseColor(light)), quote(nimbarSystemColor(NimbarSystemColor::SecondaryLabel, light)),
        gray(nimbarSystemColor(NimbarSystemColor::Gray, light)), blue(nimbarSystemColor(NimbarSystemColor::Blue, light)),
        reference(tint(light, 0.08)), code(tint(light, 0.1)), header(tint(light, 0.06)),
        border(tint(light, kTableBorderAlpha)) {}

  // Looks the font up by size, weight, family and slant and makes it on first use. The weight is
  // part of the key but has no effect on a monospaced font, which is made in normal weight.
  void setFont(QTextCharFormat& format, double pt, QFont::Weight weight, bool mono, bool italic = false) {
    const Key key{pt, int(weight), mono, italic};
    auto found = fonts_.find(key);
    if (found == fonts_.end()) {
      QFont font = mono ? monoFont(pt) : nimbarFont(pt, weight);
      if (italic) font.setItalic(true);
      found = fonts_.emplace(key, font).first;
    }
    format.setFont(found->second, QTextCharFormat::FontPropertiesSpecifiedOnly);
  }

  const QColor base, quote, gray, blue, reference, code, header, border;

 private:
  using Key = std::tuple<double, int, bool, bool>;
  std::map<Key, QFont> fonts_;
};

// Builds one entry's document, line by line, at the end of the text.
class Renderer {
 public:
  // Keeps references to the note, the tasks and the folders, so all three must outlive the
  // renderer. The default font set here supplies the properties that the run formats leave out.
  Renderer(const NimbarNote& note, const std::vector<NimbarTask>& tasks, double size, bool light,
           const std::vector<std::string>& dirs)
      : note_(note), tasks_(tasks), size_(size), dirs_(dirs), style_(light),
        document_(std::make_shared<QTextDocument>()), cursor_(document_.get()) {
    document_->setDocumentMargin(0);
    document_->setUndoRedoEnabled(false);
    document_->setDefaultFont(nimbarFont(size));
  }

  std::shared_ptr<QTextDocument> render() {
    const QStringList lines = QString::fromStdString(note_.text).split('\n');
    cursor_.beginEditBlock();  // one change for the whole entry, not one a run
    bool code = false;
    // Where the current line starts in the entry, counted in QString characters with one more for
    // each line break. In "# A\nsee [[B]]" the second line starts at 4, so its reference spans 8
    // to 13. Every branch below must move it on, or later references miss their stored links.
    int offset = 0;
    for (int k = 0; k < lines.size();) {
      const QString& line = lines[k];
      const QString trimmed = trimmedSpaces(line);
      // A fence line draws nothing and flips the code state, whatever follows the backticks. A
      // fence that is never closed makes the rest of the entry code.
      if (trimmed.startsWith(QStringLiteral("```"))) {
        code = !code;
        offset += int(line.size()) + 1;
        ++k;
        continue;
      }
      // A table needs a delimiter line right below its header. table() relies on this check when
      // it reads the alignments without testing them, and it moves `offset` on by itself.
      if (!code && line.contains('|') && k + 1 < lines.size() && journalTableAlignments(lines[k + 1])) {
        k = table(lines, k, offset);
        continue;
      }
      JournalBlock block;
      if (code) {
        block.text = line;
        block.code = true;
      } else {
        block = classify(line);
      }
      paragraph(block, offset, k + 1 == lines.size());
      offset += int(line.size()) + 1;
      ++k;
    }
    cursor_.endEditBlock();
    // Empty text still splits into one empty line, whose paragraph() has put its formats on the
    // first block; clearing takes the document back to a bare one.
    if (document_->isEmpty()) document_->clear();
    return document_;
  }

 private:
  QTextCharFormat blockFormat(const JournalBlock& block) {
    QTextCharFormat format;
    style_.setFont(format, headingSize(size_, block.heading), block.heading > 0 ? QFont::DemiBold : QFont::Normal,
                   block.code);
    format.setForeground(style_.base);
    return format;
  }

  // The next line starts a paragraph of its own, except the first line and
  // the line after a table (the table's end already opened one).
  void beginParagraph(const QTextBlockFormat& paragraph, const QTextCharFormat& chars) {
    // A new document, like the end of a table, already holds an empty block at the cursor. That
    // block is given the formats instead of a new one, which would leave a blank paragraph above
    // the text.
    if (opened_) {
      cursor_.insertBlock(paragraph, chars);
    } else {
      cursor_.setBlockFormat(paragraph);
      cursor_.setBlockCharFormat(chars);
      opened_ = true;
    }
  }

  void paragraph(const JournalBlock& block, int offset, bool) {
    QTextBlockFormat style;
    style.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    style.setBottomMargin(block.text.isEmpty() ? 5 : block.heading > 0 ? 7 : 3);
    // Builds a hanging indent: wrapped lines start at `head`, and the first line is pulled back to
    // `first` to make room for the marker. A bullet at level 1 has first 16 and head 36, hence a
    // text indent of -20. Without a marker the two are equal.
    const double first = block.indent * 16;
    const double head = first + (block.marker.isEmpty() ? 0 : 20);
    style.setLeftMargin(head);
    style.setTextIndent(first - head);
    const QTextCharFormat chars = blockFormat(block);
    beginParagraph(style, chars);
    if (!block.marker.isEmpty()) appendText(block.marker, chars);
    // The marker was inserted on its own above, so it is never read as Markdown. The offset skips
    // the prefix that classify() cut off.
    inlineText(block.text, offset + block.rawPrefix, size_, block.heading, block.code, block.quote, false);
  }

  // A run of text; picture marks in it become pictures.
  void appendText(const QString& text, const QTextCharFormat& format) {
    // `from` is the start of the text not inserted yet. Text before a mark goes in ahead of the
    // picture, which keeps both in order; marks side by side insert no empty text between them.
    int from = 0;
    for (int i = 0; i < text.size(); ++i) {
      if (text[i] != QChar(journalImageMark)) continue;
      if (i > from) cursor_.insertText(text.mid(from, i - from), format);
      picture(format);
      from = i + 1;
    }
    if (from < text.size()) cursor_.insertText(text.mid(from), format);
  }

  void picture(const QTextCharFormat& around) {
    const auto& names = note_.images;
    // Without a name list, or with more marks than names, the name stays empty. journalImageFile
    // then finds nothing and the placeholder is drawn.
    const QString name = names && imageIndex_ < names->size() ? QString::fromStdString((*names)[imageIndex_]) : QString();
    // Counts up even when no file turns up, so that one missing picture does not shift the names
    // of those after it.
    ++imageIndex_;
    if (auto file = journalImageFile(name, dirs_)) {
      const QString path = QString::fromStdString(file->string());
      if (auto image = journalCachedImage(path)) {
        const QUrl url = QUrl::fromLocalFile(path);
        document_->addResource(QTextDocument::ImageResource, url, *image);
        // Fits the picture into 360 by 120 and keeps its proportions, without ever enlarging it. A
        // picture of 1200 by 600 gets the smaller of 0.3 and 0.2 and is drawn 240 by 120. The
        // inner max keeps a zero side from dividing.
        const double scale = std::min({1.0, 120.0 / std::max(image->height(), 1), 360.0 / std::max(image->width(), 1)});
        QTextImageFormat format;
        // The name must be the URL the resource was added under, since the document finds the
        // picture by it.
        format.setName(url.toString());
        format.setWidth(image->width() * scale);
        format.setHeight(image->height() * scale);
        format.setProperty(journalImageFileProperty, path);
        cursor_.insertImage(format);
        return;
      }
    }
    QTextCharFormat placeholder = around;
    placeholder.setForeground(style_.gray);
    cursor_.insertText(LQ("[图片]", "[Image]"), placeholder);
  }

  QTextCharFormat inlineBase(double size, int heading, bool code, bool quote) {
    QTextCharFormat format;
    style_.setFont(format, headingSize(size, heading), heading > 0 ? QFont::DemiBold : QFont::Normal, code);
    format.setForeground(quote ? style_.quote : style_.base);
    return format;
  }

  // Inserts the text of a paragraph or cell. Code goes in as it is, apart from picture marks.
  // Otherwise references are cut out first and each stretch between them is read as Markdown by
  // itself, so emphasis cannot reach across a reference: in "*a [[B]] c*" both stars stay literal.
  void inlineText(const QString& text, int rawOffset, double size, int heading, bool code, bool quote, bool header) {
    const QTextCharFormat base = inlineBase(size, heading, code, quote);
    if (code) {
      appendText(text, base);
      return;
    }
    if (!text.contains(QStringLiteral("[["))) {
      markdown(text, base, size, heading, header);
      return;
    }
    int cursor = 0;
    auto it = patterns().wiki.globalMatch(text);
    while (it.hasNext()) {
      const auto m = it.next();
      markdown(text.mid(cursor, m.capturedStart(0) - cursor), base, size, heading, header);
      reference(m, rawOffset, base, header);
      cursor = int(m.capturedEnd(0));
    }
    markdown(text.mid(cursor), base, size, heading, header);
  }

  // Finds the one task a reference means, or null. A stored link counts when it covers exactly the
  // same span, brackets included; the task is then matched by id, so a reference survives a
  // renamed task. If that id is gone, the title is not tried instead.
  const NimbarTask* referencedTask(const QRegularExpressionMatch& m, int rawOffset) const {
    const int start = rawOffset + int(m.capturedStart(0));
    const int end = start + int(m.capturedLength(0));
    const JournalLink* stored = nullptr;
    if (note_.links)
      for (const auto& link : *note_.links)
        if (link.start == start && link.end == end) {
          stored = &link;
          break;
        }
    const std::string title = m.captured(1).toStdString();
    const NimbarTask* found = nullptr;
    int candidates = 0;
    for (const auto& task : tasks_) {
      const bool candidate = stored ? "task:" + task.id == stored->targetId : task.title == title;
      if (!candidate) continue;
      found = &task;
      ++candidates;
    }
    // Two tasks of the same title make the reference ambiguous, and it is then treated like one
    // that was not found.
    return candidates == 1 ? found : nullptr;
  }

  // Shows the title as written in the entry, without the brackets and without reading Markdown in
  // it. An unresolved reference keeps the tinted background but turns grey and gets no link.
  void reference(const QRegularExpressionMatch& m, int rawOffset, const QTextCharFormat& base, bool header) {
    QTextCharFormat format = base;
    format.setBackground(style_.reference);
    const NimbarTask* task = referencedTask(m, rawOffset);
    format.setForeground(task ? style_.base : style_.gray);
    if (task) {
      format.setAnchor(true);
      format.setAnchorHref(journalTaskUrl(task->id));
    }
    if (header) format.setFontWeight(QFont::DemiBold);
    appendText(m.captured(1), format);
  }

  void markdown(const QString& piece, const QTextCharFormat& base, double size, int heading, bool header) {
    if (piece.isEmpty()) return;
    const double pt = headingSize(size, heading);
    for (const auto& run : journalInlineRuns(piece)) {
      // Each run starts from a fresh copy of `base`, so one run's style does not leak into the
      // next, while a quote's colour carries through unless a link replaces it.
      QTextCharFormat format = base;
      if (run.code) {
        style_.setFont(format, pt - 0.5, QFont::Normal, true);
        format.setBackground(style_.code);
      } else {
        style_.setFont(format, pt, run.strong || heading > 0 || header ? QFont::DemiBold : QFont::Normal, false,
                       run.emphasis);
      }
      if (run.strike) format.setFontStrikeOut(true);
      // A link of another scheme keeps its text but gets neither an anchor nor the link colour.
      if (!run.link.isEmpty() && journalWebLink(run.link)) {
        format.setAnchor(true);
        format.setAnchorHref(run.link);
        format.setForeground(style_.blue);
      }
      appendText(run.text, format);
    }
  }

  // A pipe table from line k on; returns the first line after it.
  int table(const QStringList& lines, int k, int& offset) {
    const QStringList header = journalTableCells(lines[k]);
    // Columns without a delimiter cell of their own are aligned left. A header of three cells over
    // "|---|---|" makes three columns, the third on the left.
    std::vector<Qt::Alignment> alignments = *journalTableAlignments(lines[k + 1]);
    while (alignments.size() < size_t(header.size())) alignments.push_back(Qt::AlignLeft);
    std::vector<QStringList> rows{header};
    int next = k + 2;
    while (next < lines.size() && lines[next].contains('|') && !trimmedSpaces(lines[next]).isEmpty())
      rows.push_back(journalTableCells(lines[next++]));
    const bool last = next == lines.size();
    const int columns = std::max(int(alignments.size()), 1);
    const int tableOffset = offset;

    QTextTableFormat format;
    format.setBorder(kTableBorder);
    format.setBorderBrush(style_.border);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    if (!opened_) opened_ = true;
    QTextTable* table = cursor_.insertTable(int(rows.size()), columns, format);
    for (int r = 0; r < int(rows.size()); ++r)
      for (int c = 0; c < columns; ++c) cell(table, r, c, rows[size_t(r)], alignments[size_t(c)], tableOffset);

    // Steps over the header, the delimiter line and the body rows, since render() adds nothing for
    // a table.
    for (int i = k; i < next; ++i) offset += int(lines[i].size()) + 1;
    // cell() has left the cursor inside the last cell. It has to go to the block behind the table,
    // or the text that follows would land in that cell.
    cursor_.movePosition(QTextCursor::End);
    QTextBlockFormat after;
    // The block behind a table cannot be left out. When nothing follows, it is given no height so
    // that the entry does not end in a blank line.
    if (last) after.setLineHeight(0, QTextBlockFormat::FixedHeight);
    cursor_.setBlockFormat(after);
    cursor_.setBlockCharFormat(blockFormat({}));
    opened_ = false;
    return next;
  }

  void cell(QTextTable* table, int r, int c, const QStringList& row, Qt::Alignment alignment, int rawOffset) {
    QTextTableCell cell = table->cellAt(r, c);
    cursor_ = cell.firstCursorPosition();
    QTextBlockFormat style;
    style.setAlignment(alignment);
    style.setLineHeight(1, QTextBlockFormat::LineDistanceHeight);
    cursor_.setBlockFormat(style);
    const QTextTableCellFormat box = cellBox(r == 0);
    cell.setFormat(box);
    // A row with fewer cells than the table has columns is filled up with blank ones.
    const QString text = c < row.size() ? row[c] : QString();
    inlineText(text, rawOffset, size_ - 0.5, 0, false, false, r == 0);
    if (!cell.firstCursorPosition().block().text().isEmpty()) return;
    // An empty cell is as high as a line in the cell font. A cell keeps its
    // box in the character format of its first block, so the box goes on
    // again over the block's characters.
    QTextCharFormat chars;
    style_.setFont(chars, size_ - 0.5, QFont::Normal, false);
    cursor_.setBlockCharFormat(chars);
    QTextTableCellFormat both = box;
    both.merge(chars);
    cell.setFormat(both);
  }

  // Padding 4, then 6 left and right; a hairline on every edge; the
  // header's wash.
  QTextTableCellFormat cellBox(bool header) const {
    QTextTableCellFormat box;
    box.setTopPadding(4);
    box.setBottomPadding(4);
    box.setLeftPadding(6);
    box.setRightPadding(6);
    box.setBorder(kTableBorder);
    box.setBorderBrush(style_.border);
    box.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    if (header) box.setBackground(style_.header);
    return box;
  }

  const NimbarNote& note_;
  const std::vector<NimbarTask>& tasks_;
  const double size_;
  const std::vector<std::string>& dirs_;
  JournalStyle style_;
  // Must be declared before cursor_, which is constructed from it.
  std::shared_ptr<QTextDocument> document_;
  QTextCursor cursor_;
  bool opened_ = false;
  // Picture marks met so far in the whole entry, across paragraphs and table cells.
  size_t imageIndex_ = 0;
};

}  // namespace

std::shared_ptr<QTextDocument> journalRenderedText(const NimbarNote& note, const std::vector<NimbarTask>& tasks,
                                                   double fontSize, bool light,
                                                   const std::vector<std::string>& imageDirs) {
  return Renderer(note, tasks, fontSize, light, imageDirs).render();
}

// Works on a clone, since the rendered text is shared and must stay as it is.
std::shared_ptr<QTextDocument> journalRowText(const QTextDocument& text, const QString& time) {
  std::shared_ptr<QTextDocument> row(text.clone());
  row->setUndoRedoEnabled(false);
  QTextCursor cursor(row.get());
  for (QTextBlock block = row->begin(); block.isValid(); block = block.next()) {
    // Blocks inside a table move with the table's frame in the loop below; shifting them here as
    // well would indent the cell text inside its cells.
    if (QTextCursor(block).currentTable()) continue;
    QTextBlockFormat format = block.blockFormat();
    format.setLeftMargin(format.leftMargin() + journalTimeColumn);
    QTextCursor(block).setBlockFormat(format);
  }
  for (QTextFrame* frame : row->rootFrame()->childFrames()) {
    QTextFrameFormat format = frame->frameFormat();
    format.setLeftMargin(format.leftMargin() + journalTimeColumn);
    frame->setFrameFormat(format);
  }
  QTextBlock first = row->begin();
  QTextBlockFormat format = first.blockFormat();
  // Has to be read before the text indent changes. The time starts at the left edge and the tab
  // leads to where the first line began after the shift: for a level 1 bullet the margin is 36 +
  // 48 = 84 and the indent -20, so the stop is at 64.
  const double tabAt = format.leftMargin() + format.textIndent();
  format.setTextIndent(-format.leftMargin());
  format.setTabPositions({QTextOption::Tab(tabAt, QTextOption::LeftTab)});
  QTextCursor start(first);
  start.setBlockFormat(format);
  QTextCharFormat column;
  column.setFont(nimbarFont(11, QFont::Normal, NimbarFontDesign::Monospaced));
  column.setForeground(nimbarSystemColor(NimbarSystemColor::Gray, true));
  start.insertText(time + '\t', column);
  return row;
}

double journalRenderedHeight(const QTextDocument& text, double width) {
  if (text.isEmpty()) return 20;
  // Laying the text out is no change to its content: it is measured in
  // place and stays laid out at that width (views set their own width).
  auto& laid = const_cast<QTextDocument&>(text);
  // A document already laid out at this width is not laid out again. Widths below 1 are raised to
  // 1, as Qt takes -1 to mean no wrapping at all.
  if (laid.textWidth() != std::max(1.0, width)) {
    laid.setTextWidth(std::max(1.0, width));
    // Asking for a point far below lays the text out in growing steps; the
    // size alone would step through it a screenful at a time, and every
    // step walks all the tables laid out before it.
    laid.documentLayout()->hitTest(QPointF(0, kFarBelow), Qt::FuzzyHit);
  }
  const double h = laid.documentLayout()->documentSize().height();
  // A used height of 30.2 gives 31 + 6 = 37; one of 10 gives 16 and is raised to 20.
  return std::max(std::ceil(h) + 6, 20.0);
}

double journalRowWidth(double panelWidth) { return std::max(panelWidth - journalTimeColumn, 140.0); }

std::optional<std::filesystem::path> journalImageFile(const QString& name, const std::vector<std::string>& dirs) {
  if (name.isEmpty()) return std::nullopt;
  // Dots and slashes are refused too, so the name cannot carry a path and the file is looked for
  // directly in each folder.
  for (QChar c : name)
    if (!c.isLetterOrNumber() && c != '-') return std::nullopt;
  static const char* extensions[] = {"png", "jpg", "jpeg", "webp", "gif"};
  // The order of the folders counts before that of the extensions: x.gif in the first folder wins
  // over x.png in the second.
  for (const auto& dir : dirs)
    for (const char* extension : extensions) {
      std::filesystem::path path = std::filesystem::path(dir) / (name.toStdString() + "." + extension);
      std::error_code error;
      // With the error code passed in, a missing or unreadable path counts as no match instead of
      // throwing.
      if (std::filesystem::is_regular_file(path, error)) return path;
    }
  return std::nullopt;
}

QStringList journalTableCells(const QString& line) {
  // The outer bars go first, or "| a | b |" would yield an empty cell at either end. A closing
  // "\|" is text and stays.
  QString s = trimmedSpaces(line);
  if (s.startsWith('|')) s.remove(0, 1);
  if (s.endsWith('|') && !s.endsWith(QStringLiteral("\\|"))) s.chop(1);
  QStringList cells;
  QString current;
  bool escape = false;
  bool inCode = false;
  for (QChar c : s) {
    if (escape) {
      // Just the escape of a bar is resolved here. Other escapes keep their backslash for the
      // inline Markdown reader, so "\*" still arrives there as "\*".
      if (c != '|') current += '\\';
      current += c;
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '`') {
      inCode = !inCode;
      current += c;
    } else if (c == '|' && !inCode) {
      cells << trimmedSpaces(current);
      current.clear();
    } else {
      current += c;
    }
  }
  cells << trimmedSpaces(current);
  return cells;
}

// Splits the line with the same rules as any table row, then requires each cell to be dashes with
// an optional colon at either end. "| :-: | --: |" gives centre and right; a single other cell,
// even an empty one, rejects the whole line, and so does a line without a bar.
std::optional<std::vector<Qt::Alignment>> journalTableAlignments(const QString& line) {
  if (!line.contains('|')) return std::nullopt;
  std::vector<Qt::Alignment> alignments;
  for (const QString& cell : journalTableCells(line)) {
    if (!patterns().delimiterCell.match(cell).hasMatch()) return std::nullopt;
    const bool left = cell.startsWith(':');
    const bool right = cell.endsWith(':');
    alignments.push_back(left && right ? Qt::AlignHCenter : right ? Qt::AlignRight : Qt::AlignLeft);
  }
  return alignments;
}

QString journalTaskUrl(const std::string& taskId) {
  // These characters stay as they are, besides letters and digits. A slash, a space or a percent
  // sign is encoded, so the id "a b/1" becomes "a%20b%2F1" and decodes back to itself.
  static const QByteArray hostAllowed = "!$&'()*+,-.:;=[]_~";
  return QString::fromLatin1(kTaskScheme) +
         QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(taskId), hostAllowed));
}

std::optional<std::string> journalTaskIdOfLink(const QString& href) {
  const QString scheme = QString::fromLatin1(kTaskScheme);
  // The scheme matches in any case, but the id is cut from the string itself, because QUrl would
  // lower-case it as a host name. A link with nothing after the scheme has no id.
  if (!href.startsWith(scheme, Qt::CaseInsensitive)) return std::nullopt;
  const QString id = QUrl::fromPercentEncoding(href.mid(scheme.size()).toUtf8());
  if (id.isEmpty()) return std::nullopt;
  return id.toStdString();
}

bool journalWebLink(const QString& href) {
  const int colon = int(href.indexOf(':'));
  // Covers both a link without a colon and one that starts with it, neither of which has a scheme.
  if (colon <= 0) return false;
  const QString scheme = href.left(colon).toLower();
  return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

}  // namespace nimbar
