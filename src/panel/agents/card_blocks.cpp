/*
 * Builds the blocks an agent card shows: a command cut to a few lines, the changed lines of a
 * diff, an editor for a command and the parameters of a tool. A collapsed command or diff builds
 * only its first lines and adds a link that runs the caller's toggle, while an expanded one goes
 * into a scroll area with a capped height. Layouts ask these widgets for a height at a given
 * width, so the costly text measurements are cached by width. The parameters block builds its rows
 * as it scrolls and lays long values out again once its width has settled.
 */
#include "panel/agents/card_blocks.h"

#include "agents/list/agent_list_metrics.h"
#include "agents/requests/command_text.h"
#include "agents/session/session_facts.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_metrics.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/rendered_reply.h"
#include "panel/agents/session_expanded.h"
#include "tabs/journal/journal_text.h"
#include "panel/controls/panel_font.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <memory>

namespace nimbar {

namespace {

QFont commandFont() { return nimbarFont(agentCommandFontPt, QFont::Normal, NimbarFontDesign::Monospaced); }

// Joins at most `count` lines with newlines between them and none at the end. A count beyond the
// size takes all the lines, so callers can pass a limit without checking it.
QString joined(const std::vector<std::string>& lines, std::size_t count) {
  QString text;
  for (std::size_t i = 0; i < std::min(count, lines.size()); ++i) {
    if (i) text += '\n';
    text += QString::fromStdString(lines[i]);
  }
  return text;
}

// Rich text wrapped at the width it is given. Measuring it lays the whole
// text out (and asks for a repaint), and the layouts around ask the same few
// widths again at every pass: each width is measured once. The text is set
// once, when the label is made.
class MeasuredOnceLabel : public QLabel {
 public:
  using QLabel::QLabel;
  int heightForWidth(int width) const override {
    auto it = heights_.find(width);
    if (it != heights_.end()) return it->second;
    // The cache is dropped whole at the fifth distinct width, so it stays at four entries while a
    // panel is being dragged through many widths.
    if (heights_.size() >= 4) heights_.clear();
    return heights_[width] = QLabel::heightForWidth(width);
  }

 protected:
  void changeEvent(QEvent* event) override {
    // Emptied before the base class handles the change, so a measurement made during that handling
    // can't return a height of the old font.
    heights_.clear();  // a new font or style
    QLabel::changeEvent(event);
  }

 private:
  mutable std::map<int, int> heights_;
};

QVBoxLayout* blockLayout(QWidget* block, double padding, double spacing) {
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(int(padding), int(padding), int(padding), int(padding));
  layout->setSpacing(int(spacing));
  return layout;
}

}  // namespace

// ---------------------------------------------------------------- more lines

AgentMoreLines::AgentMoreLines(int hidden, bool expanded, bool inlineCard, QWidget* parent) : QAbstractButton(parent) {
  // The text must be set first: the accessible name on the next line and sizeHint() both read it
  // back through text().
  setText(QString::fromStdString(agentMoreLinesText(hidden, expanded, inlineCard)));
  setAccessibleName(text());
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize AgentMoreLines::sizeHint() const {
  // The advance is truncated to whole pixels and 2 are added to make up for it: 83.7 becomes 85.
  // The font must stay the one paintEvent() uses, or the text is measured in one face and drawn in
  // another.
  return QSize(int(QFontMetricsF(nimbarFont(10.5)).horizontalAdvance(text())) + 2, 15);
}

void AgentMoreLines::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(nimbarFont(10.5));
  painter.setPen(agentCardGrey());
  painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---------------------------------------------------------------- capped scroll

AgentCappedScroll::AgentCappedScroll(double cap, QWidget* content, QWidget* parent) : QScrollArea(parent), cap_(cap) {
  // The scroll area takes ownership of the content here. QScrollArea::setWidget() also turns on
  // the content's automatic background fill, which is why it is turned off again below, after this
  // call and not before.
  setWidget(content);
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  setStyleSheet("QScrollArea { background: transparent; }");
  agentThinScrollBars(this, false);
  content->setAutoFillBackground(false);
  // Layouts ask for a height by width only when the size policy says so. With the fixed vertical
  // policy the area then gets exactly what heightForWidth() returns.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int AgentCappedScroll::heightForWidth(int width) const {
  const QWidget* content = widget();
  const int natural = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
  // With a cap of 160, content 90 high gives 90, content 400 high gives 160 and scrolls, and empty
  // content still gives 1.
  return std::max(1, std::min(int(cap_), natural));
}

QSize AgentCappedScroll::sizeHint() const { return QSize(200, heightForWidth(width() > 0 ? width() : 400)); }

// ---------------------------------------------------------------- command text

namespace {

// A display line of a command is about 100 characters at the widest panel;
// a head of 512 a line leaves room for any face and size the panel uses.
constexpr qsizetype commandCharsPerDisplayLine = 512;
// An expanded command scrolls in its block; it holds a head this long.
constexpr qsizetype expandedCommandChars = 64 * 1024;

// The characters of `text` a command view holds when it shows `maxLines`
// lines (0: all, in a scroll area), never ending inside a surrogate pair.
qsizetype commandHeadLength(const QString& text, int maxLines) {
  // A view limited to 6 lines keeps at most 6 × 512 = 3072 characters. This limits the characters
  // held; the limit on drawn lines is applied separately in layOut().
  const qsizetype budget = maxLines > 0 ? maxLines * commandCharsPerDisplayLine : expandedCommandChars;
  if (text.size() <= budget) return text.size();
  // A high surrogate in the last kept place has its other half just past the cut. It is dropped
  // too, so a budget of 3072 then keeps 3071 characters.
  return text.at(budget - 1).isHighSurrogate() ? budget - 1 : budget;
}

}  // namespace

AgentCommandText::AgentCommandText(const std::string& text, const std::optional<std::string>& segment,
                                   const QColor& ink, const QColor& prompt, bool shell, int maxLines, QWidget* parent)
    : QTextEdit(parent), ink_(ink), prompt_(prompt), maxLines_(maxLines) {
  const auto highlight = agentHighlightedCommand(text, segment);
  const QString lead = shell ? QStringLiteral("$ ") : QString();
  // `text_` includes the prompt, so positions found in the bare command have to be moved by the
  // length of `lead` before they are used in the document.
  text_ = lead + QString::fromStdString(text);
  kept_ = commandHeadLength(text_, maxLines_);
  if (!highlight.match.empty()) {
    // Lengths are taken after conversion to QString because cursor positions count UTF-16 units,
    // not UTF-8 bytes: "é" is two bytes but one position. With the prompt "$ " and 9 units before
    // the match, the match starts at 11. Without a match `matchStart_` stays -1 and nothing is
    // underlined.
    matchStart_ = int(lead.size() + QString::fromStdString(highlight.before).size());
    matchLength_ = int(QString::fromStdString(highlight.match).size());
  }
  promptLength_ = int(lead.size());
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::ClickFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
  setUndoRedoEnabled(false);
  viewport()->setAutoFillBackground(false);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, ink_);
  setPalette(palette);
  setFont(commandFont());
  document()->setDefaultFont(commandFont());
  document()->setDocumentMargin(0);
  setPlainText(text_.left(kept_));
  QTextCharFormat base;
  base.setForeground(ink_);
  QTextCursor all(document());
  all.select(QTextCursor::Document);
  // The plain ink goes on first. The prompt and match colors are merged over it below; in the
  // other order this merge would overwrite them.
  all.mergeCharFormat(base);
  auto format = [this](int start, int length, const QTextCharFormat& f) {
    // The view holds only `kept_` characters, so a match that starts in the cut tail has nothing
    // to format, and one that crosses the cut is shortened. With 3072 kept, a match from 3070 to
    // 3080 is marked up to 3072.
    if (start >= kept_) return;
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(int(std::min<qsizetype>(start + length, kept_)), QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(f);
  };
  if (promptLength_ > 0) {
    QTextCharFormat f;
    f.setForeground(prompt_);
    format(0, promptLength_, f);
  }
  if (matchStart_ >= 0) {
    QTextCharFormat red;
    red.setForeground(nimbarColors().red);
    red.setFontUnderline(true);
    red.setUnderlineColor(nimbarColors().red);
    format(matchStart_, matchLength_, red);
  }
  // A cut text is taller than the view; a drag selection must not scroll it.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // paintEvent() draws from the top of the document without a scroll offset, so any other value
    // would put mouse positions out of step with the drawn text. Setting 0 emits the signal once
    // more, and the test ends that second call.
    if (value != 0) verticalScrollBar()->setValue(0);
  });
  // Cached measurements are looked up by width and font only, so a change of the document itself
  // has to empty them.
  connect(document(), &QTextDocument::contentsChanged, this, [this] { laid_.clear(); });
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The name holds the command without its prompt and includes the part that the view cuts off.
  setAccessibleName(text_.mid(promptLength_));
}

QFont AgentCommandText::textFont() const { return document()->defaultFont(); }

// The layouts ask the same few widths again at every pass, and so does each
// paint: each width is laid out once for the text and font it has.
AgentCommandText::Laid AgentCommandText::laidOut(int width) const {
  // A text width of -1 means "do not wrap" to QTextDocument, so widths below 1 must not reach it.
  width = std::max(1, width);
  // The cache belongs to one font. When the document's font differs from the one last measured in,
  // the stored heights are dropped before the lookup.
  if (const QFont font = textFont(); !(font == laidFont_)) {
    laid_.clear();
    laidFont_ = font;
  }
  for (const Laid& laid : laid_)
    if (laid.width == width) return laid;
  // The width measured first goes out. A hit does not move an entry, so the order is that of
  // measuring, not of last use.
  if (laid_.size() >= 4) laid_.erase(laid_.begin());
  laid_.push_back(layOut(width));
  return laid_.back();
}

// The lines of the document at `width`, as the view lays them out.
AgentCommandText::Laid AgentCommandText::layOut(int width) const {
  ++layoutsMade_;
  std::unique_ptr<QTextDocument> copy;
  const QTextDocument* doc = document();
  // The live document is used only if it already has this width. Otherwise a clone is wrapped,
  // because setting the width on the shown document would lay out the visible text anew just to
  // answer a question about its size.
  if (std::abs(doc->textWidth() - width) > 0.01) {
    copy.reset(doc->clone());
    copy->setTextWidth(width);
    doc = copy.get();
  }
  Laid laid;
  laid.width = width;
  laid.cut = kept_ < text_.size();  // the head ends in the middle of the command
  auto* layout = doc->documentLayout();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    // The document layout works lazily. Asking for the block's rectangle brings it as far as this
    // block, so the lines counted below exist; the call has to come before the line count is read.
    const QRectF box = layout->blockBoundingRect(block);
    const QTextLayout* lines = block.layout();
    for (int i = 0; i < lines->lineCount(); ++i) {
      // The limit is tested before a line is counted, so the text is marked as cut only when one
      // more line really exists. With a limit of 6, a text of exactly 6 lines stays whole; a
      // seventh sets `cut` and returns the height of the first 6.
      if (maxLines_ > 0 && laid.lines == maxLines_) {
        laid.cut = true;
        return laid;
      }
      const QTextLine line = lines->lineAt(i);
      // Line positions are relative to their block. Adding the block's corner gives document
      // coordinates, which paintEvent() uses as its own because the margin and the scroll offset
      // are both 0.
      laid.last = QRectF(box.left() + line.x(), box.top() + line.y(), line.width(), line.height());
      laid.height = laid.last.bottom();
      ++laid.lines;
    }
  }
  // Without any laid out line the height is still that of one line, so the view doesn't collapse.
  if (laid.lines == 0) laid.height = QFontMetricsF(textFont()).lineSpacing();
  return laid;
}

// Rounded up, since a height cut to whole pixels could clip the bottom of the last line.
int AgentCommandText::heightForWidth(int width) const { return int(std::ceil(laidOut(width).height)); }

QSize AgentCommandText::sizeHint() const { return QSize(200, heightForWidth(width() > 0 ? width() : 400)); }

// The minimum height equals the wanted height, so a layout short of room can't squeeze lines out
// of the view. The minimum width of 0 leaves the text free to wrap narrower.
QSize AgentCommandText::minimumSizeHint() const { return QSize(0, heightForWidth(width() > 0 ? width() : 400)); }

int AgentCommandText::drawnLines(int width) const { return laidOut(width).lines; }

// A selection that runs to the end of a cut text copies the command through
// its end, as plain text.
QMimeData* AgentCommandText::createMimeDataFromSelection() const {
  const QTextCursor cursor = textCursor();
  // characterCount() includes the closing paragraph separator, so the last cursor position is one
  // less: a head of "abc" counts 4 and ends at 3. A selection that stops earlier takes the normal
  // copy; one that reaches the end gets the tail from `kept_` on appended, wherever the selection
  // began.
  if (kept_ == text_.size() || cursor.selectionEnd() < document()->characterCount() - 1)
    return QTextEdit::createMimeDataFromSelection();
  auto* copied = new QMimeData;
  copied->setText(cursor.selection().toPlainText() + text_.mid(kept_));
  return copied;
}

void AgentCommandText::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  verticalScrollBar()->setValue(0);
}

// An ignored wheel event goes on to the parent. For an expanded command that is how the
// AgentCappedScroll around it scrolls.
void AgentCommandText::wheelEvent(QWheelEvent* event) { event->ignore(); }

// Replaces QTextEdit's own painting, so the selection has to be handed to the layout here; without
// it, selected text would look like the rest. The document is drawn from its top, down to the
// height that laidOut() gives for the viewport's width.
void AgentCommandText::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::TextAntialiasing);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  context.palette.setColor(QPalette::Text, ink_);
  if (const QTextCursor cursor = textCursor(); cursor.hasSelection()) {
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = cursor;
    selection.format.setBackground(palette().brush(QPalette::Highlight));
    selection.format.setForeground(palette().brush(QPalette::HighlightedText));
    context.selections.append(selection);
  }
  auto* layout = document()->documentLayout();
  const double width = viewport()->width();
  const Laid laid = laidOut(viewport()->width());
  // Only the lines in view are drawn: the part asked for, above the cut.
  context.clip = QRectF(event->rect()).intersected(QRectF(0, 0, width, laid.height));
  if (!laid.cut) {
    layout->draw(&painter, context);
    return;
  }
  // The last shown line of a cut text ends in an ellipsis.
  const QFont font = textFont();
  const double ellipsis = QFontMetricsF(font).horizontalAdvance(QChar(0x2026));
  painter.save();
  // A cut text is drawn in two passes with clips that don't overlap. The first covers the lines
  // above the last shown one at full width, the second only that last line without the strip kept
  // for the ellipsis. At a width of 300 with an ellipsis 7 wide, the last line is drawn from 0 to
  // 293.
  painter.setClipRect(QRectF(0, 0, width, laid.last.top()));
  layout->draw(&painter, context);
  // In a view narrower than the ellipsis the remaining width would be negative, so it is held at
  // 0.
  painter.setClipRect(QRectF(0, laid.last.top(), std::max(0.0, width - ellipsis), laid.last.height()));
  layout->draw(&painter, context);
  // Restoring removes the clip; the ellipsis lies in the strip it excluded and would otherwise not
  // appear.
  painter.restore();
  painter.setFont(font);
  painter.setPen(ink_);
  // The ellipsis sits at the right edge of the view, also when the last shown line is short.
  painter.drawText(QRectF(width - ellipsis, laid.last.top(), ellipsis, laid.last.height()), Qt::AlignLeft,
                   QString(QChar(0x2026)));
}

// ---------------------------------------------------------------- command block

AgentCommandBlock::AgentCommandBlock(NimbarModel& model, const std::string& text, const std::optional<std::string>& note,
                                     const QColor& tint, bool shell, const std::optional<std::string>& segment,
                                     bool expanded, bool inlineCard, std::function<void()> toggle, QWidget* parent)
    : QWidget(parent), tint_(tint) {
  setObjectName("agent-approval-command");
  auto* layout = blockLayout(this, agentCardBlockPadding, 4);
  const auto lines = agentCommandLines(text);
  // Counts lines of the command, not wrapped display lines. With a limit of 6, a command of 10
  // lines hides 4 and one of 5 hides none. Wrapping is limited on its own by the display line
  // limit given to the collapsed view.
  const int hidden = std::max(0, int(lines.size()) - agentCommandCollapsedLines);
  const QColor ink = agentWithAlpha(agentCardInk(model), 0.9);
  // Being expanded matters only when there is something to unfold; a short command takes the
  // collapsed branch in both states. `expanded` is read only while the block is built, so the
  // block itself never switches.
  if (expanded && hidden > 0) {
    auto* all = new AgentCommandText(joined(lines, lines.size()).toStdString(), segment, ink, tint, shell, 0);
    layout->addWidget(new AgentCappedScroll(agentExpandedBlockMaxHeight, all));
  } else {
    layout->addWidget(new AgentCommandText(joined(lines, agentCommandCollapsedLines).toStdString(), segment, ink, tint,
                                           shell, agentCommandCollapsedDisplayLines));
  }
  if (hidden > 0) {
    auto* more = new AgentMoreLines(hidden, expanded, inlineCard);
    // The callback is copied into the connection and called without a test, so it must hold
    // something callable whenever lines are hidden.
    connect(more, &QAbstractButton::clicked, this, [toggle] { toggle(); });
    layout->addWidget(more);
  }
  if (note && !note->empty()) {
    auto* label = new QLabel(QString::fromStdString(*note));
    label->setFont(nimbarFont(11));
    label->setStyleSheet(QString("color: %1;").arg(agentCardGrey().name()));
    label->setWordWrap(true);
    // Limits the wrapped note to the height of two lines. QLabel adds no ellipsis here, so a
    // longer note simply ends.
    label->setMaximumHeight(int(std::ceil(QFontMetricsF(label->font()).lineSpacing() * 2)));
    layout->addWidget(label);
  }
}

void AgentCommandBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  agentPaintCardBlock(painter, rect(), tint_);
}

// ---------------------------------------------------------------- diff block

namespace {

class DiffHeader : public QWidget {
 public:
  DiffHeader(const AgentDiffPreview& diff, const QColor& ink) : diff_(diff), ink_(ink) {
    setFixedHeight(int(agentDiffHeaderHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFont font = nimbarFont(agentDiffFontPt, QFont::Medium, NimbarFontDesign::Monospaced);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const QString added = "+" + QString::number(diff_.added);
    const QString removed = QString(QChar(0x2212)) + QString::number(diff_.removed);
    const double counts = metrics.horizontalAdvance(added) + 6 + metrics.horizontalAdvance(removed);
    double x = agentDiffPadding;
    // What is left for the file name after both paddings, the two counts and a gap of 6 before
    // them. For a width of 300, a padding of 8 and counts 40 wide, that is 300 - 16 - 40 - 6 =
    // 238. A header that is too narrow gets 0 instead of a negative width.
    const double room = std::max(0.0, width() - 2 * agentDiffPadding - counts - 6);
    const QString file = metrics.elidedText(QString::fromStdString(diff_.file), Qt::ElideMiddle, room);
    painter.setPen(agentWithAlpha(ink_, 0.75));
    painter.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, file);
    // The counts follow the elided name directly and are not aligned to the right edge. Without a
    // name they start at the padding.
    if (!file.isEmpty()) x += metrics.horizontalAdvance(file) + 6;
    painter.setPen(nimbarColors().green);
    painter.drawText(QRectF(x, 0, 200, height()), Qt::AlignVCenter | Qt::AlignLeft, added);
    x += metrics.horizontalAdvance(added) + 6;
    painter.setPen(nimbarColors().red);
    painter.drawText(QRectF(x, 0, 200, height()), Qt::AlignVCenter | Qt::AlignLeft, removed);
  }

 private:
  // Held by value: painting happens after the constructor has returned, when the caller's preview
  // may be gone.
  AgentDiffPreview diff_;
  QColor ink_;
};

class DiffRows : public QWidget {
 public:
  DiffRows(std::vector<AgentDiffLine> lines) : lines_(std::move(lines)) {
    // The height comes from the same row height that paintEvent() multiplies by the index, so the
    // two must change together. Long lines are elided rather than wrapped, which keeps each row at
    // that height.
    setFixedHeight(int(lines_.size() * agentDiffRowHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFont font = nimbarFont(agentDiffFontPt, QFont::Normal, NimbarFontDesign::Monospaced);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const auto& line = lines_[i];
      // Any sign other than '+' is drawn as a removal.
      const QColor color = line.sign == '+' ? nimbarColors().green : nimbarColors().red;
      const QRectF row(0, i * agentDiffRowHeight, width(), agentDiffRowHeight);
      painter.fillRect(row, agentWithAlpha(color, 0.13));
      painter.setPen(color);
      const QString text = QString(QChar(line.sign)) + " " + QString::fromStdString(line.text);
      painter.drawText(row.adjusted(agentDiffPadding, 0, -agentDiffPadding, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       metrics.elidedText(text, Qt::ElideRight, row.width() - 2 * agentDiffPadding));
    }
  }

 private:
  std::vector<AgentDiffLine> lines_;
};

}  // namespace

AgentDiffBlock::AgentDiffBlock(NimbarModel& model, const AgentDiffPreview& diff, const QColor& border, bool expanded,
                               bool inlineCard, std::function<void()> toggle, QWidget* parent)
    : QWidget(parent), model_(model), border_(border) {
  setObjectName("agent-approval-diff");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, diff.lines.empty() ? 0 : 4);
  layout->setSpacing(0);
  layout->addWidget(new DiffHeader(diff, agentCardInk(model)));
  const int hidden = std::max(0, int(diff.lines.size()) - agentDiffCollapsedLines);
  if (expanded && hidden > 0) {
    layout->addWidget(new AgentCappedScroll(agentExpandedBlockMaxHeight, new DiffRows(diff.lines)));
  } else {
    // Held to the real number of lines, since an end iterator past the vector would be undefined
    // behavior.
    const auto shown = std::min<std::size_t>(diff.lines.size(), agentDiffCollapsedLines);
    layout->addWidget(new DiffRows({diff.lines.begin(), diff.lines.begin() + long(shown)}));
  }
  if (hidden > 0) {
    auto* more = new AgentMoreLines(hidden, expanded, inlineCard);
    connect(more, &QAbstractButton::clicked, this, [toggle] { toggle(); });
    // The block has no side margins, so that the row tints reach its edges. The link gets its own
    // margins instead and lines up with the text of the rows.
    auto* wrap = new QVBoxLayout;
    wrap->setContentsMargins(int(agentDiffPadding), 4, int(agentDiffPadding), 0);
    wrap->addWidget(more);
    layout->addLayout(wrap);
  }
}

void AgentDiffBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(border_, 0.5));
  painter.setBrush(agentWithAlpha(agentCardInk(model_), 0.04));
  // Half of the 0.5 pen falls outside the drawn path; the inset of 0.25 keeps the whole border
  // within the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
}

// ---------------------------------------------------------------- editor

AgentCommandEditor::AgentCommandEditor(const std::string& text, bool light, QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setUndoRedoEnabled(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFont(commandFont());
  document()->setDocumentMargin(0);
  setAccessibleName(LQ("要执行的命令", "Command to run"));
  viewport()->setAutoFillBackground(false);
  setPlainText(QString::fromStdString(text));
  setLight(light);
  agentThinScrollBars(this, light);
}

void AgentCommandEditor::setCommand(const std::string& text) {
  // setPlainText() also resets the undo history, so setting a text that is already there must not
  // get that far.
  if (command() != text) setPlainText(QString::fromStdString(text));
}

std::string AgentCommandEditor::command() const { return toPlainText().toStdString(); }

void AgentCommandEditor::setLight(bool light) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, light ? QColor(Qt::black) : colorFromHex(0xE5E5EA));
  palette.setColor(QPalette::Highlight, nimbarColors().blue);
  setPalette(palette);
}

AgentCommandEditorFrame::AgentCommandEditorFrame(AgentCommandEditor* editor, QWidget* parent)
    : QWidget(parent), editor_(editor) {
  auto* layout = blockLayout(this, agentCardBlockPadding, 0);
  // The layout makes the editor a child of this frame, so the frame deletes it; `editor_` is then
  // only a way to reach it.
  layout->addWidget(editor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AgentCommandEditorFrame::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

// Only the editor gets a fixed height. The frame follows through its layout, taller by the padding
// above and below. No limit is applied here, so the caller has to pass the final height.
void AgentCommandEditorFrame::setEditorHeight(double height) { editor_->setFixedHeight(int(height)); }

void AgentCommandEditorFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(agentWithAlpha(tint_, 0.6), 1));
  painter.setBrush(agentWithAlpha(tint_, 0.05));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---------------------------------------------------------------- parameters

QString agentInlineHtml(const std::vector<AgentInlineRun>& runs) {
  QString html;
  for (const auto& run : runs) {
    // Escaping comes before the line break tags are put in; the other way round the tags
    // themselves would be escaped and shown as text.
    QString piece = QString::fromStdString(run.text).toHtmlEscaped().replace('\n', "<br>");
    if (run.code) piece = "<code>" + piece + "</code>";
    if (run.strong) piece = "<b>" + piece + "</b>";
    if (run.emphasis) piece = "<i>" + piece + "</i>";
    if (run.strike) piece = "<s>" + piece + "</s>";
    if (!run.link.empty()) {
      // The styles nest from code on the inside to the link on the outside. The address is escaped
      // too, because a bare quote in it would end the attribute early.
      piece = "<a href=\"" + QString::fromStdString(run.link).toHtmlEscaped() + "\">" + piece + "</a>";
    }
    html += piece;
  }
  return html;
}

AgentToolParametersBlock::AgentToolParametersBlock(NimbarModel& model, const std::vector<AgentToolParameter>& parameters,
                                                   const QColor& tint, QWidget* parent)
    : QWidget(parent), model_(model), tint_(tint) {
  setObjectName("agent-approval-parameters");
  setAccessibleName(LQ("工具参数", "Tool parameters"));
  auto* layout = blockLayout(this, agentCardBlockPadding, 0);
  // Records the width the first rows are laid out at. resizeEvent() and layOutAgain() compare with
  // it to tell whether the long values are out of date.
  laidOutWidth_ = textWidth();
  relayout_ = new QTimer(this);
  relayout_->setSingleShot(true);
  // An interval of 0 fires when control returns to the event loop, after the resizes already under
  // way.
  relayout_->setInterval(0);
  connect(relayout_, &QTimer::timeout, this, &AgentToolParametersBlock::layOutAgain);
  auto* rows = new QWidget;
  rows_ = new QVBoxLayout(rows);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(6);
  // A value can be megabytes long and an input can have thousands of keys:
  // only a bounded part is built, and the block scrolls at a few lines anyway.
  auto shown = agentToolParametersShown(parameters);
  shownRows_ = std::move(shown.rows);
  if (shown.more > 0) {
    auto* more = new QLabel(QString::fromStdString(agentToolParametersMoreText(shown.more)));
    more->setObjectName("agent-approval-parameters-more");
    more->setFont(nimbarFont(11.5));
    more->setStyleSheet(QString("color: %1;").arg(agentCardGrey().name()));
    // Added while the layout is still empty. addRows() inserts each row at its own index, before
    // this label, so the count stays last however many rows follow.
    rows_->addWidget(more);
  }
  auto* scroll = new AgentCappedScroll(agentToolParametersMaxHeight, rows);
  layout->addWidget(scroll);
  addRows();
  // The rows past the first screen of the block are built as it scrolls
  // near them.
  auto* bar = scroll->verticalScrollBar();
  auto near = [this, bar] {
    // Builds more once less than one block height remains below the view. With a height of 169, a
    // maximum of 400 and a value of 250 leave 150, so rows are added. New rows change the range,
    // which runs this test again until enough lies below or no rows are left.
    if (built_ < shownRows_.size() && bar->maximum() - bar->value() < int(agentToolParametersMaxHeight)) addRows();
  };
  connect(bar, &QScrollBar::valueChanged, this, near);
  connect(bar, &QScrollBar::rangeChanged, this, near);
}

// The next rows, until they fill the block's height once more: a card shows
// at once without laying out every value it holds.
void AgentToolParametersBlock::addRows() {
  const int width = int(textWidth());
  int filled = 0;
  // The height is tested before a row is added, so each call with rows left builds at least one,
  // and the last may overshoot. With a limit of 169 and rows 50 high plus a spacing of 6, the sum
  // goes 56, 112, 168, 224: four rows.
  while (built_ < shownRows_.size() && filled <= int(agentToolParametersMaxHeight)) {
    QWidget* shown = row(shownRows_[built_]);
    rows_->insertWidget(int(built_++), shown);
    filled += (shown->hasHeightForWidth() ? shown->heightForWidth(width) : shown->sizeHint().height()) + rows_->spacing();
  }
}

// The measured block width, else the width the panel gives a card; less the
// block's padding and room for the scroller.
double AgentToolParametersBlock::textWidth() const {
  const double block = measuredWidth_.value_or(agentSessionContentWidth(model_.pref->width - 2 * agentRowInset));
  return std::max(1.0, block - 2 * agentCardBlockPadding - nimbarScrollerGutter());
}

namespace {

// A long plain value as the card shows it: monospaced, in the card's ink,
// wrapping at word boundaries or anywhere, laid out at `width`.
AgentRenderedReply plainValueText(const std::string& value, const QColor& ink, double width) {
  auto text = std::make_shared<QTextDocument>();
  text->setDocumentMargin(0);
  text->setDefaultFont(nimbarFont(11.5, QFont::Normal, NimbarFontDesign::Monospaced));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text->setDefaultTextOption(option);
  QTextCharFormat format;
  format.setForeground(ink);
  QTextCursor(text.get()).insertText(QString::fromStdString(value), format);
  // The width must be set before the size is read, since the height depends on the wrapping.
  text->setTextWidth(std::max(1.0, width));
  return {text, text->size().height()};
}

}  // namespace

// A long value is laid out once, at the text width, and shown at its
// height: the card's layout never measures it again. A screen reader names
// it by its key and reads the value as its text.
QWidget* AgentToolParametersBlock::longText(const LongValue& value) const {
  const double width = textWidth();
  // Both ways give a finished document and its height at the same width, so the code below treats
  // Markdown and plain values alike.
  const auto reply = value.markdown
                         ? agentRenderedReply(value.value, 11.5, model_.pref->light, width)
                         : plainValueText(value.value, agentWithAlpha(agentCardInk(model_), 0.9), width);
  auto* text = new JournalText(reply.text, model_, width);
  text->setAccessibleName(QString::fromStdString(value.key));
  // Its width never holds the block wider than the card gives it: the
  // block measures what it got and lays the text out again.
  text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  text->setMinimumWidth(0);
  text->setMaximumWidth(int(std::ceil(width)));
  // The fixed height is right only for `width`. That is why a new block width needs a new widget
  // from layOutAgain() and not just a resize.
  text->setFixedHeight(int(std::ceil(reply.height)));
  return text;
}

// A new width lays the long values out again at it. An outer view that
// measures itself can give the block another width for a moment and the old
// one back at once: the values follow only the width the block still has
// once the events of the moment are over.
void AgentToolParametersBlock::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  measuredWidth_ = width();
  // The measured width is stored at every resize, but a new layout is scheduled only if a long
  // value exists and the text width really differs. A timer already waiting is left alone, so a
  // burst of resizes leads to one pass.
  if (!longValues_.empty() && textWidth() != laidOutWidth_ && !relayout_->isActive()) relayout_->start();
}

void AgentToolParametersBlock::layOutAgain() {
  // If the width went from 300 to 280 and back to 300 before the timer fired, there is nothing to
  // do.
  if (textWidth() == laidOutWidth_) return;
  laidOutWidth_ = textWidth();
  for (auto& value : longValues_) {
    QWidget* text = longText(value);
    // replaceWidget() hands back the old layout item, which the caller must delete. That frees
    // only the item: the old widget remains a child of the box, so it is hidden at once and
    // deleted later from the event loop.
    delete value.box->replaceWidget(value.text, text);
    value.text->hide();
    value.text->deleteLater();
    value.text = text;
  }
  // Reported once, after all values have been replaced, so the card is not measured with old and
  // new heights mixed.
  agentCardSizeChanged(model_);
}

// Makes the widget for one parameter. A short value shares one label with its key and wraps with
// it; a long one gets the key on its own line above a separate text, and is recorded in
// `longValues_` so that layOutAgain() can rebuild it.
QWidget* AgentToolParametersBlock::row(const AgentToolParameter& parameter) {
  const QString grey = agentCardGrey().name();
  const QColor ink = agentWithAlpha(agentCardInk(model_), 0.9);
  const QString inkCss = QString("rgba(%1,%2,%3,%4)").arg(ink.red()).arg(ink.green()).arg(ink.blue()).arg(ink.alphaF());
  const QString key = QString::fromStdString(parameter.key).toHtmlEscaped();
  const std::string& shown = parameter.value;
  auto escaped = [&] { return QString::fromStdString(shown).toHtmlEscaped().replace('\n', "<br>"); };
  auto makeLabel = [&](const QString& html, const QFont& font) {
    auto* label = new MeasuredOnceLabel(html);
    label->setTextFormat(Qt::RichText);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    label->setOpenExternalLinks(true);
    return label;
  };
  const auto design = parameter.markdown ? NimbarFontDesign::Standard : NimbarFontDesign::Monospaced;
  if (!parameter.isLong) {
    const QString value = parameter.markdown ? agentInlineHtml(agentToolParameterInline(shown)) : escaped();
    // All four parts go into one arg() call, which fills the places in a single pass. With chained
    // calls, a key or value that contains "%1" would itself be taken for a place to fill.
    return makeLabel(QString("<span style=\"color:%1\">%2: </span><span style=\"color:%3\">%4</span>")
                         .arg(grey, key, inkCss, value),
                     nimbarFont(11.5, QFont::Normal, design));
  }
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(makeLabel(QString("<span style=\"color:%1\">%2</span>").arg(grey, key),
                              nimbarFont(10.5, QFont::Normal, NimbarFontDesign::Monospaced)));
  // Keeps copies of the key and the value, because the text may have to be laid out again long
  // after this call. The widget pointer is null until longText(), which reads only the other
  // fields, has made it.
  LongValue value{layout, nullptr, parameter.key, shown, parameter.markdown};
  value.text = longText(value);
  layout->addWidget(value.text);
  longValues_.push_back(std::move(value));
  return box;
}

void AgentToolParametersBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  agentPaintCardBlock(painter, rect(), tint_);
}

}  // namespace nimbar
