/*
 * Builds the rows of the file outline: a GitOutlineRow paints background, guides, selection and
 * chevron, and its GitOutlineCell paints icon, name, folder and status on top and holds the
 * buttons. The cell is filled by configure and recomputes its frames in relayout whenever its
 * content, size, hover or selection changes; paintEvent only uses those frames. Presses go from
 * the row to the view, which is given an index looked up from the row's key, while the cell's
 * buttons run the callbacks `action` and `open`.
 */
#include "git/views/git_outline_cells.h"

#include "core/text.h"
#include "git/engine/git_graph.h"
#include "git/engine/git_runner.h"
#include "git/views/git_controls.h"
#include "git/views/git_files_outline.h"
#include "git/views/git_view_metrics.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/symbols.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace nimbar {

namespace {

const QColor secondary(142, 142, 147);

QFont nameFont(bool group) { return group ? nimbarFont(12, QFont::Medium) : nimbarFont(gitPrimaryPt); }
QFont folderFont() { return nimbarFont(11); }
QFont statusFont() { return nimbarFont(11, QFont::DemiBold, NimbarFontDesign::Monospaced); }

// Gives the lower-case text after the last dot of the file name: "src/Main.SWIFT" gives "swift"
// and "a.tar.gz" gives "gz". A name without a dot, or with its only dot in front like
// ".gitignore", gives an empty string.
std::string lowerExtension(const std::string& path) {
  const auto name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string extension = name.substr(dot + 1);
  // The cast matters: tolower is undefined for a negative char, which bytes of a non-ASCII name
  // can be.
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The file-type symbol and its tint.
std::pair<std::string, QColor> fileIcon(const std::string& path) {
  const std::string extension = lowerExtension(path);
  if (extension == "swift") return {"swift", nimbarColors().orange};
  if (extension == "json" || extension == "jsonl") return {"curlybraces", secondary};
  if (extension == "md") return {"arrow.down.doc", nimbarColors().cyan};
  return {"doc.text", secondary};
}

}  // namespace

// A file has the colour of its own code. Otherwise the files below are walked depth first, and the
// first "!", "D" or "M" met decides; the three have no rank among themselves. Codes A, M, D in
// tree order give the colour of M. With none of the three the first file's code counts, and
// without files there is no colour.
std::optional<QColor> gitNodeStatusColor(const GitFileNode& node) {
  if (node.file) return gitCodeColor(node.file->code);
  std::optional<std::string> first;
  std::optional<std::string> marked;
  std::function<void(const GitFileNode&)> walk = [&](const GitFileNode& at) {
    if (marked) return;
    if (at.file) {
      if (!first) first = at.file->code;
      if (at.file->code == "!" || at.file->code == "D" || at.file->code == "M") marked = at.file->code;
      return;
    }
    for (const auto& child : at.children) walk(child);
  };
  walk(node);
  if (marked) return gitCodeColor(*marked);
  if (first) return gitCodeColor(*first);
  return std::nullopt;
}

// ---- GitCountBadge ----

GitCountBadge::GitCountBadge(QWidget* parent) : QLabel(parent) {
  setObjectName("git-count");
  setAttribute(Qt::WA_TransparentForMouseEvents);  // a press on it is one on the row
  setAlignment(Qt::AlignCenter);
  setFont(nimbarFont(11, QFont::Medium));
}

void GitCountBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = color;
  fill.setAlphaF(0.2f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  // At the 18 points relayout gives the badge, the radius is 9, which makes its ends half circles.
  const double radius = std::min(9.0, height() / 2.0);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  QColor ink = color;
  ink.setAlphaF(0.9f);
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

// ---- GitOutlineCell ----

GitOutlineCell::GitOutlineCell(QWidget* parent)
    : QWidget(parent),
      stage_(new GitSymbolButton("plus", 11, QFont::Normal, this)),
      openButton_(new GitSymbolButton("doc.badge.arrow.up", 11, QFont::Normal, this)),
      count_(new GitCountBadge(this)) {
  setObjectName("git-outline-cell");
  setAttribute(Qt::WA_Hover);
  openButton_->setTip(LQ("打开文件", "Open File"));
  openButton_->setObjectName("git-open-file");
  // The callbacks are looked up when a click comes, so they can be set or replaced after
  // construction, and an empty one is skipped.
  connect(stage_, &QAbstractButton::clicked, this, [this] {
    if (action) action();
  });
  connect(openButton_, &QAbstractButton::clicked, this, [this] {
    if (open) open();
  });
  stage_->hide();
  openButton_->hide();
  count_->hide();
}

// Takes over a node's values but keeps hover and selection, so a cell given another node keeps its
// buttons shown if they were. Texts have to be set before relayout, which measures the title and
// the count.
void GitOutlineCell::configure(const GitFileNode& node, bool tree, const QColor& fg, bool disabled, int count,
                               std::optional<QColor> statusColor) {
  key_ = node.key;
  group_ = node.group;
  file_ = node.file.has_value();
  fg_ = fg;
  title_ = QString::fromStdString(node.title);
  // The folder is shown beside the name only in the flat list.
  folderText_ = !tree && node.file ? QString::fromStdString(utf8Repaired(node.file->folder())) : QString();
  statusText_ = node.file ? QString::fromStdString(node.file->code) : QStringLiteral("•");
  statusColor_ = statusColor.value_or(secondary);
  count_->setVisible(group_);
  count_->setText(QString::number(count));
  count_->color = fg;
  count_->setObjectName(node.staged ? "git-count-staged" : "git-count-changes");
  // The badge is heard as what it shows: its count of files.
  const QString files = QString::number(count) + LQ(" 个文件", count == 1 ? " file" : " files");
  count_->setAccessibleName(files);
  count_->setAccessibleDescription(title_);
  count_->setToolTip(files);
  const bool staged = node.staged;
  stage_->setSymbol(staged ? "minus" : "plus");
  const QString tip = node.group ? (staged ? LQ("取消暂存所有更改", "Unstage All Changes") : LQ("暂存所有更改", "Stage All Changes"))
                                 : (staged ? LQ("取消暂存更改", "Unstage Changes") : LQ("暂存更改", "Stage Changes"));
  stage_->setTip(tip);
  stage_->setObjectName(QString::fromStdString("git-stage-" + node.key));
  stage_->setEnabled(!disabled && count > 0);
  stage_->setColor(fg);
  openButton_->setColor(fg);
  if (node.file) {
    std::tie(icon_, iconTint_) = fileIcon(node.file->path);
  } else {
    icon_ = node.group ? std::string() : "folder";
    iconTint_ = secondary;
  }
  setToolTip(node.file ? QString::fromStdString(utf8Repaired(node.file->path)) : title_);
  relayout();
  updateButtons();
  QWidget::update();
}

bool GitOutlineCell::buttonsShown() const { return hovering_ || selected_; }

// A cell that was never configured has an empty key and shows no buttons. The layout is redone
// because the name gives up room to the buttons while they show.
void GitOutlineCell::updateButtons() {
  const bool shown = buttonsShown() && !key_.empty();
  stage_->setVisible(shown);
  openButton_->setVisible(shown && file_);
  relayout();
}

void GitOutlineCell::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  updateButtons();
  QWidget::update();
}

void GitOutlineCell::setHovering(bool hovering) {
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  updateButtons();
  QWidget::update();
}

// Places everything from the right edge inwards. For a file cell 300 wide with a gutter of 10, the
// status starts at 300 - 4 - 10 - 24 = 262, the stage button at 236 and the open button at 212.
// Keeping 52 free leaves 262 - 20 - 52 = 190 for name and folder, which end at 210, just short of
// the buttons.
void GitOutlineCell::relayout() {
  const double w = width();
  const double gutter = scrollStyleOverride.value_or(gitOverlayScrollerWidth);
  const double badge =
      group_ ? std::max(22.0, std::ceil(QFontMetricsF(count_->font()).horizontalAdvance(count_->text())) + 8) : 24;
  // Cells other than groups leave 20 for the icon painted at the left edge; groups have no icon.
  const double x0 = group_ ? 0 : 20;
  const double s = std::max(x0, w - 4 - gutter - badge);
  status_ = QRectF(s, 3, badge, 17);
  count_->setGeometry(QRectF(s, 2, badge, 18).toRect());
  stage_->setGeometry(QRectF(std::max(x0, s - 26), 1, 22, 20).toRect());
  openButton_->setGeometry(QRectF(std::max(x0, s - 50), 1, 22, 20).toRect());
  const double kept = buttonsShown() ? (file_ || key_.empty() ? 52 : 28) : 4;
  const double available = std::max(0.0, s - x0 - kept);
  const double natural = QFontMetricsF(nameFont(group_)).horizontalAdvance(title_) + 4;
  // Beside a folder the name gets at most 72% of the room, and no more than its text needs. Of 190
  // the cap is 136.8; a name needing 60 takes 60 and leaves 190 - 60 - 5 = 125 to the folder.
  const double nameWidth = std::min(folderText_.isEmpty() ? available : available * 0.72, natural);
  name_ = QRectF(x0, 3, nameWidth, 17);
  folder_ = QRectF(x0 + nameWidth + 5, 3, std::max(0.0, available - nameWidth - 5), 17);
}

void GitOutlineCell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void GitOutlineCell::enterEvent(QEnterEvent* event) {
  setHovering(true);
  QWidget::enterEvent(event);
}

void GitOutlineCell::leaveEvent(QEvent* event) {
  setHovering(false);
  QWidget::leaveEvent(event);
}

void GitOutlineCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!icon_.empty()) nimbarPaintSymbol(painter, icon_, QRectF(0, 3, 15, 16), 11, QFont::Normal, iconTint_);
  const auto text = [&](const QRectF& frame, const QFont& font, const QColor& colour, const QString& value,
                        Qt::Alignment align) {
    // Narrow cells end up with frames of zero width, which are skipped. Eliding in the middle
    // keeps both the start of a name and its extension.
    if (frame.width() <= 0 || value.isEmpty()) return;
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(frame, align | Qt::AlignVCenter, QFontMetricsF(font).elidedText(value, Qt::ElideMiddle, frame.width()));
  };
  text(name_, nameFont(group_), fg_, title_, Qt::AlignLeft);
  text(folder_, folderFont(), secondary, folderText_, Qt::AlignLeft);
  if (!group_) text(status_, statusFont(), statusColor_, statusText_, Qt::AlignHCenter);
}

// ---- GitOutlineRow ----

GitOutlineRow::GitOutlineRow(GitOutlineView& view, QWidget* parent)
    : QAbstractButton(parent), view_(view), cell_(new GitOutlineCell(this)) {
  setObjectName("git-outline-row");
  setFocusPolicy(Qt::NoFocus);
  // The index is looked up from the key at each event, since a row's position can change. Mouse
  // presses bypass the base class, so this signal comes from a press through accessibility or from
  // click().
  connect(this, &QAbstractButton::clicked, this, [this] { view_.rowActivated(view_.indexOf(key)); });
}

// The cell starts at its level's indent and takes the rest of the width, leaving the space on its
// left for the chevron; a row narrower than the indent gives it width 0.
void GitOutlineRow::place(int width) {
  const double x = gitOutlineCellX(level);
  cell_->setGeometry(static_cast<int>(x), 0, std::max(0, width - static_cast<int>(x)),
                     static_cast<int>(gitOutlineRowHeight));
}

void GitOutlineRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  if (groupBackground) {
    painter.fillRect(bounds, *groupBackground);
  } else {
    QColor guide = secondary;
    guide.setAlphaF(0.35f);
    painter.setPen(QPen(guide, 0.5));
    // One line for each level above the row; depth 0 draws none.
    for (int i = 1; i <= depth; ++i) {
      const double x = gitOutlineIndent * i + 7;
      painter.drawLine(QPointF(x, 0), QPointF(x, bounds.height()));
    }
  }
  if (selected) {
    QColor fill = nimbarColors().blue;
    // The fill is translucent, so the guides or the group background stay visible under it.
    fill.setAlphaF(emphasized ? 0.24f : 0.13f);
    painter.fillRect(bounds, fill);
  }
  if (expandable) {
    QColor chevron = foreground;
    chevron.setAlphaF(0.7f);
    const QRectF frame(gitOutlineCellX(level) - 18, (bounds.height() - 12) / 2, 12, 12);
    nimbarPaintSymbol(painter, expanded ? "chevron.down" : "chevron.right", frame, 9, QFont::Normal, chevron);
  }
}

// Acts on the press and keeps it from the base class, so no clicked signal follows and
// rowActivated is not run as well. Presses on the cell outside its buttons arrive here too,
// because a plain widget passes them to its parent.
void GitOutlineRow::mousePressEvent(QMouseEvent* event) {
  event->accept();
  view_.rowPressed(view_.indexOf(key), event->button(), event->modifiers(), event->globalPosition().toPoint());
}

// The second press of a double click comes here instead of to mousePressEvent, so the view gets
// one rowPressed and then one rowDoubleClicked.
void GitOutlineRow::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) view_.rowDoubleClicked(view_.indexOf(key));
}

void GitOutlineRow::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

}  // namespace nimbar
