/*
 * Draws the small hand-painted controls of the Git tab: symbol buttons, repository chips, the
 * branch label and the grey notice. A setter stores new state, refreshes the tip and accessible
 * texts, then asks for a repaint, and for a new layout where the width may change. Sizes are
 * worked out from font metrics in the size hints, and the paint methods walk through the same
 * pieces again from left to right. Both sides must therefore add the same gaps and use the same
 * fonts, or text is cut or badly spaced.
 */
#include "git/views/git_controls.h"

#include "git/views/git_view_metrics.h"

#include "agents/list/agent_status_text.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/spinner.h"
#include "panel/controls/tip_window.h"
#include "panel/glyphs/symbols.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// Rounds up, because a widget cut down to whole pixels would clip its last letter: 41.2 becomes
// 42.
int ceilInt(double value) { return static_cast<int>(std::ceil(value)); }

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
  return color;
}

}  // namespace

// Counts line breaks plus one, so an empty message still has one line. Each line adds 15 to a
// fixed 14: three lines give 59, before the clamp to the allowed range. Lines wrapped by the
// editor's width are not counted.
double gitMessageRowHeight(const std::string& message) {
  const auto lines = static_cast<double>(std::count(message.begin(), message.end(), '\n') + 1);
  return std::clamp(lines * 15 + 14, gitMessageMinHeight, gitMessageMaxHeight);
}

// ---- GitSymbolButton ----

GitSymbolButton::GitSymbolButton(std::string symbol, double pt, QFont::Weight weight, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), pt_(pt), weight_(weight), spinner_(new NimbarSpinner(10, this)) {
  // A click must not take the keyboard focus away from whatever has it, such as a text field.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  // Qt shows child widgets along with their parent unless they were hidden explicitly, so the
  // spinner would otherwise appear before any setBusy(true).
  spinner_->hide();
}

void GitSymbolButton::setSymbol(const std::string& symbol) {
  if (symbol_ == symbol) return;
  symbol_ = symbol;
  update();
}

// The accessible name doubles as the record of the last tip, so an unchanged tip costs nothing.
// Changing the accessible name elsewhere would break that comparison.
void GitSymbolButton::setTip(const QString& tip) {
  if (accessibleName() == tip) return;
  setAccessibleName(tip);
  setText(tip);
  nimbarTip(this, tip);
}

void GitSymbolButton::setColor(const QColor& color) {
  if (color_ == color) return;
  color_ = color;
  spinner_->setColor(color);
  update();
}

void GitSymbolButton::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  spinner_->setVisible(busy);
  update();
}

void GitSymbolButton::setSide(double side) {
  side_ = side;
  updateGeometry();
}

QSize GitSymbolButton::sizeHint() const {
  // A fixed side wins over the symbol's own size.
  if (side_ > 0) return {ceilInt(side_), ceilInt(side_)};
  // A symbol with no known size counts as a square of pt_. At 12 points that gives 16 by 16: 4 is
  // added to the width, and the height is at least pt_ + 4.
  const QSizeF size = nimbarSymbolSize(symbol_, pt_).value_or(QSizeF(pt_, pt_));
  return {ceilInt(size.width()) + 4, ceilInt(std::max(size.height(), pt_ + 4))};
}

void GitSymbolButton::resizeEvent(QResizeEvent*) { spinner_->setGeometry(rect()); }

void GitSymbolButton::paintEvent(QPaintEvent*) {
  // The spinner is a child widget and paints itself; drawing the symbol too would show both on top
  // of each other.
  if (busy_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor color = isEnabled() ? color_ : withAlpha(color_, 0.35);
  if (isDown()) color = withAlpha(color, 0.6);
  nimbarPaintSymbol(painter, symbol_, QRectF(rect()), pt_, weight_, color);
}

// ---- GitRepoChip ----

GitRepoChip::GitRepoChip(GitRepo repo, std::optional<int> count, bool selected, GitColors colors, QWidget* parent)
    : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setState(std::move(repo), count, selected, colors);
}

void GitRepoChip::setState(GitRepo repo, std::optional<int> count, bool selected, GitColors colors) {
  // Compared before the fields are overwritten and repo is moved from. The path stands for the
  // name, the state decides whether there is a dot, the count sizes the badge and selection makes
  // the name bolder. A change of colours alone needs only the repaint.
  const bool resized = repo.path != repo_.path || count != count_ || selected != selected_ || repo.state != repo_.state;
  repo_ = std::move(repo);
  count_ = count;
  selected_ = selected;
  colors_ = colors;
  const QString name = QString::fromStdString(repo_.name());
  setText(name);
  setAccessibleName(name);
  const QString tip = QString::fromStdString(hint(repo_, count_));
  setAccessibleDescription(tip);
  nimbarTip(this, tip);
  if (resized) updateGeometry();
  update();
}

std::optional<QColor> GitRepoChip::dotColor(GitRepoState state, const QColor& fg) {
  switch (state) {
    case GitRepoState::none: return std::nullopt;
    case GitRepoState::finished: return agentStatusColor(AgentStatus::ready);
    case GitRepoState::needsYou: return agentStatusColor(AgentStatus::waiting);
    case GitRepoState::working: return fg;
  }
  // Reached only by a value outside the enumerators, which gets no dot.
  return std::nullopt;
}

// A missing count reads as 0. Waiting and working sessions take precedence over the number of
// files, which is mentioned only in the other two states.
std::string GitRepoChip::hint(const GitRepo& repo, std::optional<int> count) {
  const int n = count.value_or(0);
  const std::string number = std::to_string(n);
  std::string text;
  switch (repo.state) {
    case GitRepoState::needsYou: text = L("有会话在等你", "A session needs you"); break;
    case GitRepoState::working: text = L("有会话在跑", "A session is working here"); break;
    case GitRepoState::finished:
      text = n < 1 ? L("会话做完了，没有改动", "Sessions finished; nothing to commit")
                   : L("会话做完了，" + number + " 个文件待提交", "Sessions finished; " + number + " files to commit");
      break;
    case GitRepoState::none:
      text = n < 1 ? L("没有改动", "No changes") : L(number + " 个文件有改动", number + " changed files");
      break;
  }
  return repo.path + "\n" + text;
}

QFont GitRepoChip::nameFont() const { return nimbarFont(gitPrimaryPt, selected_ ? QFont::DemiBold : QFont::Normal); }

// The floor of 15 keeps a single digit from making the capsule narrower than its height of 14;
// longer numbers grow with their text plus 8.
double GitRepoChip::badgeWidth() const {
  QFont font = nimbarFont(10, QFont::DemiBold);
  return std::max(15.0, QFontMetricsF(font).horizontalAdvance(QString::number(count_.value_or(0))) + 8);
}

// Adds up the same parts paintEvent draws: padding on both sides, the dot with its gap of 5, the
// name, and a gap of 5 before the badge. Change both together.
QSize GitRepoChip::sizeHint() const {
  double width = 2 * gitChipPadding + QFontMetricsF(nameFont()).horizontalAdvance(text());
  if (repo_.state != GitRepoState::none) width += gitChipDot + 5;
  if (badge()) width += 5 + badgeWidth();
  return {ceilInt(width), ceilInt(gitChipHeight)};
}

void GitRepoChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  QPainterPath clip;
  clip.addRoundedRect(box, gitChipRadius, gitChipRadius);
  // The fills below are plain rectangles; this clip gives them their round corners.
  painter.setClipPath(clip);
  if (selected_) painter.fillRect(box, colors_.surface);
  else if (hovering_) painter.fillRect(box, withAlpha(colors_.surface, 0.5));
  double x = gitChipPadding;
  const double mid = box.height() / 2;
  if (auto dot = dotColor(repo_.state, colors_.fg)) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(*dot);
    painter.drawEllipse(QRectF(x, mid - gitChipDot / 2, gitChipDot, gitChipDot));
    x += gitChipDot + 5;
  }
  const QColor textColor = selected_ ? colors_.fg : gitGray();
  painter.setFont(nameFont());
  painter.setPen(textColor);
  const double nameWidth = QFontMetricsF(nameFont()).horizontalAdvance(text());
  // One extra unit of width keeps rounding from clipping the last letter.
  painter.drawText(QRectF(x, 0, nameWidth + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  x += nameWidth + 5;
  // Past this point count_ is known to hold a value, which the dereference at the end needs.
  if (!badge()) return;
  const double w = badgeWidth();
  const QRectF capsule(x, mid - 7, w, 14);
  const QColor fill = repo_.state == GitRepoState::finished ? withAlpha(nimbarColors().orange, 0.28)
                                                            : withAlpha(colors_.fg, 0.12);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(capsule, 7, 7);
  painter.setFont(nimbarFont(10, QFont::DemiBold));
  painter.setPen(textColor);
  painter.drawText(capsule, Qt::AlignCenter, QString::number(*count_));
}

void GitRepoChip::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void GitRepoChip::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// ---- GitBranchLabel ----

namespace {
constexpr double kBranchSymbolPt = 10.5;
constexpr double kBranchGap = 4;
QFont branchFont() { return nimbarFont(gitPrimaryPt, QFont::Medium); }
QFont countFont() { return nimbarFont(11); }
}  // namespace

GitBranchLabel::GitBranchLabel(QWidget* parent) : QWidget(parent) {}

// The upstream is checked first, so a branch that tracks one says so even before its first commit.
QString GitBranchLabel::tipFor(const GitStatus& status) {
  if (status.upstream) return LQ("跟踪 " + *status.upstream, "Tracking " + *status.upstream);
  if (status.unborn) return LQ("还没有提交", "No commits yet");
  return LQ("没有上游分支", "No upstream branch");
}

void GitBranchLabel::setStatus(const GitStatus& status) {
  const QString branch = status.detached ? LQ("HEAD 游离", "Detached HEAD") : QString::fromStdString(status.branch);
  // A zero count becomes an empty string, which the width and paint code skip along with its gap.
  const QString ahead = status.ahead > 0 ? "↑" + QString::number(status.ahead) : QString();
  const QString behind = status.behind > 0 ? "↓" + QString::number(status.behind) : QString();
  const QString tip = tipFor(status);
  if (branch == branch_ && ahead == ahead_ && behind == behind_ && tip == tip_) return;
  branch_ = branch;
  ahead_ = ahead;
  behind_ = behind;
  tip_ = tip;
  // Empty counts leave doubled or trailing spaces in the joined text; simplified() removes them,
  // so "main", "" and "↓2" read as "main ↓2".
  setAccessibleName(QStringList({branch_, ahead_, behind_}).join(' ').simplified());
  setAccessibleDescription(tip_);
  nimbarTip(this, tip_);
  updateGeometry();
  update();
}

// The width with the branch name uncut; the size hint, the cut and the painting all start from it.
double GitBranchLabel::naturalWidth() const {
  const QSizeF symbol = nimbarSymbolSize("arrow.triangle.branch", kBranchSymbolPt).value_or(QSizeF(10, 10));
  double width = symbol.width() + kBranchGap + QFontMetricsF(branchFont()).horizontalAdvance(branch_);
  for (const QString* count : {&ahead_, &behind_})
    if (!count->isEmpty()) width += kBranchGap + QFontMetricsF(countFont()).horizontalAdvance(*count);
  return width;
}

QSize GitBranchLabel::sizeHint() const {
  return {ceilInt(std::min(naturalWidth(), gitBranchMaxWidth)), ceilInt(gitBarHeight)};
}

// Only the name gives way; the symbol and the counts keep their room. With a limit of 170, a
// natural width of 200 leaves 30 too many, so a name 120 wide is cut to fit 90.
QString GitBranchLabel::shownBranch() const {
  const double spare = std::max(0.0, naturalWidth() - gitBranchMaxWidth);
  if (spare <= 0) return branch_;
  const QFontMetricsF metrics(branchFont());
  return metrics.elidedText(branch_, Qt::ElideMiddle, metrics.horizontalAdvance(branch_) - spare);
}

void GitBranchLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Right-aligned within the width it was given.
  const double used = std::min(naturalWidth(), gitBranchMaxWidth);
  // Spare room ends up on the left: in a widget 200 wide, content of 150 starts at 50.
  double x = width() - used;
  const QSizeF symbol = nimbarSymbolSize("arrow.triangle.branch", kBranchSymbolPt).value_or(QSizeF(10, 10));
  nimbarPaintSymbol(painter, "arrow.triangle.branch", QRectF(x, 0, symbol.width(), height()), kBranchSymbolPt,
                    QFont::Medium, gitGray());
  x += symbol.width() + kBranchGap;
  painter.setPen(gitGray());
  const QString shown = shownBranch();
  painter.setFont(branchFont());
  const double branchWidth = QFontMetricsF(branchFont()).horizontalAdvance(shown);
  painter.drawText(QRectF(x, 0, branchWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
  x += branchWidth;
  painter.setFont(countFont());
  for (const QString* count : {&ahead_, &behind_}) {
    if (count->isEmpty()) continue;
    x += kBranchGap;
    const double w = QFontMetricsF(countFont()).horizontalAdvance(*count);
    painter.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, *count);
    x += w;
  }
}

// ---- GitNotice ----

GitNotice::GitNotice(QWidget* parent) : QLabel(parent) {
  setWordWrap(true);
  setFont(nimbarFont(gitPrimaryPt));
  setContentsMargins(0, 6, 0, 0);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Works on a copy of the current palette, so only the text colour changes.
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, gitGray());
  setPalette(palette);
  // The fixed vertical policy keeps a layout from stretching the notice into free space below it.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

}  // namespace nimbar
