/*
 * Draws the Git history and the stash list as scrolling rows, creating widgets just for what the
 * viewport shows. When the board emits changed, GitGraphList and GitStashList refresh and hand
 * GitLazyRows a source of three functions: a row count, a maker of row widgets and a test whether
 * an existing row is still right. GitLazyRows keeps the rows that pass the test, drops the others
 * and fills the gaps, and does the same filling on scrolling and resizing. Rows compute their text
 * frames on resize and draw from those frames when painted. In the graph list the count starts as
 * an upper bound and shrinks as commits without a graph entry are found.
 */
#include "git/views/git_graph_list.h"

#include "core/text.h"
#include "git/engine/git_board.h"
#include "git/engine/git_runner.h"
#include "git/views/git_scroll_views.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"
#include "panel/glyphs/symbols.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

const QColor grey(142, 142, 147);
// Shared by the row widgets and by GitLazyRows, which turns scroll offsets into row indexes by
// dividing by it: offset 50 falls in row 2. A row of another height would break that arithmetic.
constexpr double rowHeight = 20;

double nowSeconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Rounded up so that a frame of exactly this width holds the text without eliding it.
double textWidth(const QFont& font, const QString& text) { return std::ceil(QFontMetricsF(font).horizontalAdvance(text)); }

// Draws one line, centred vertically and cut with an ellipsis at the frame's width. It leaves its
// font and pen set on the painter, so callers pass both each time.
void drawText(QPainter& painter, const QRectF& frame, const QFont& font, const QColor& colour, const QString& text,
              Qt::Alignment align = Qt::AlignLeft) {
  // Frames in narrow rows are clamped to zero width; such text is left out altogether.
  if (frame.width() <= 0) return;
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(frame, align | Qt::AlignVCenter, QFontMetricsF(font).elidedText(text, Qt::ElideRight, frame.width()));
}

QString decoded(const std::string& bytes) { return QString::fromStdString(utf8Repaired(bytes)); }

}  // namespace

// Paints one row's slice of the graph: edges from the top border to the middle, edges from the
// middle to the bottom border, then the commit's dot. Rows stacked without gaps make the lines
// continuous. The painter's state is restored at the end.
void gitPaintGraphRow(QPainter& painter, const QRectF& area, const GitGraphRow& row, bool head, const QColor& hole) {
  const double h = area.height();
  const double mid = h / 2;
  auto x = [&](int lane) { return area.left() + 2 + lane * gitLaneWidth + gitLaneWidth / 2; };
  painter.save();
  painter.setClipRect(area);
  // Only the vertical offset is moved into the painter, because x() already adds area.left(). The
  // clip is set before this, while area's own coordinates still apply.
  painter.translate(0, area.top());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  auto stroke = [&](int from, int to, double y0, double y1, double control, int colourLane) {
    QPainterPath path(QPointF(x(from), y0));
    if (x(from) == x(to)) {
      path.lineTo(x(to), y1);
    } else {
      // Both control points share one height, each above or below its own end, so the curve leaves
      // and arrives vertically and meets the next row without a kink. In a 20 high row the top
      // half runs from 0 to 10 with its controls at 5, the bottom half from 10 to 20 with them at
      // 15.
      path.cubicTo(QPointF(x(from), control), QPointF(x(to), control), QPointF(x(to), y1));
    }
    painter.setPen(QPen(gitLaneColor(colourLane), 1.5));
    painter.drawPath(path);
  };
  // Edges take the colour of their lane at the row's border: from for the top half, to for the
  // bottom half. A line thus keeps its colour where two rows meet in the same lane.
  for (const auto& edge : row.top) stroke(edge.from, edge.to, 0, mid, mid / 2, edge.from);
  for (const auto& edge : row.bottom) stroke(edge.from, edge.to, mid, h, (mid + h) / 2, edge.to);
  painter.setPen(Qt::NoPen);
  const QPointF dot(x(row.column), mid);
  // Painted after the edges so that the dot covers their ends in the middle. The head commit gets
  // a larger dot with a centre in the hole colour, which makes it look like a ring.
  painter.setBrush(gitLaneColor(row.column));
  if (head) {
    painter.drawEllipse(dot, 4.5, 4.5);
    painter.setBrush(hole);
    painter.drawEllipse(dot, 2, 2);
  } else {
    painter.drawEllipse(dot, 3.5, 3.5);
  }
  painter.restore();
}

// ---- GitGraphCell ----

GitGraphCell::GitGraphCell(GitGraphRow row, bool head, QColor hole, QWidget* parent)
    : QWidget(parent), row_(std::move(row)), head_(head), hole_(hole) {
  // Mouse events pass through to the row underneath, which handles presses for its whole width.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GitGraphCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  gitPaintGraphRow(painter, QRectF(rect()), row_, head_, hole_);
}

// ---- GitRefLabel ----

namespace {
QFont refFont() { return nimbarFont(10, QFont::DemiBold); }
constexpr double tagSymbol = 7.5;
}  // namespace

GitRefLabel::GitRefLabel(GitRef ref, QWidget* parent)
    : QWidget(parent), ref_(std::move(ref)), name_(decoded(gitShortRef(ref_.name, 16))) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Needs ref_ and name_ set already, since sizeHint() measures the shortened name and adds room
  // for a tag's symbol.
  setFixedSize(sizeHint());
}

QColor GitRefLabel::color() const {
  const auto& colours = nimbarColors();
  switch (ref_.kind) {
    case GitRefKind::head: return colours.green;
    case GitRefKind::branch: return colours.blue;
    case GitRefKind::remote: return colours.purple;
    case GitRefKind::tag: return colours.orange;
  }
  return colours.blue;
}

// Must agree with the offsets in paintEvent(). A tag whose name is 30 wide gives 5 + 9.5 + 30 + 5
// = 49.5, cut to 49.
QSize GitRefLabel::sizeHint() const {
  const double symbol = ref_.kind == GitRefKind::tag ? tagSymbol + 2 : 0;
  return {static_cast<int>(5 + symbol + textWidth(refFont(), name_) + 5), 15};
}

void GitRefLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = color();
  fill.setAlphaF(0.18f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()), 4, 4);
  double x = 5;
  if (ref_.kind == GitRefKind::tag) {
    nimbarPaintSymbol(painter, "tag.fill", QRectF(x, 0, tagSymbol, height()), tagSymbol, QFont::Normal, color());
    x += tagSymbol + 2;
  }
  // Reserving 4 on the right instead of the 5 in sizeHint() makes up for the fraction lost there.
  // For a 49 wide tag label the text starts at 14.5 and gets 30.5, enough for a name 30 wide;
  // reserving 5 would leave 29.5 and elide it.
  drawText(painter, QRectF(x, 0, width() - x - 4, height()), refFont(), color(), name_);
}

// ---- GitCommitRow ----

namespace {

// Builds the row's text from the subject and a longer tip with hash, subject, author, day and the
// names of all refs. The repair runs on the finished strings, so it covers whatever bytes the
// commit's fields brought in.
GitHistoryRowContent commitContent(const GitCommit& commit) {
  std::string tip = commit.shortHash() + "  " + commit.subject + "\n" + commit.author + " · " +
                    QDateTime::fromSecsSinceEpoch(static_cast<qint64>(commit.date)).toString("yyyy-MM-dd").toStdString();
  if (!commit.refs.empty()) {
    tip += "\n";
    for (size_t i = 0; i < commit.refs.size(); ++i) tip += (i ? ", " : "") + commit.refs[i].name;
  }
  return {utf8Repaired(commit.subject), utf8Repaired(tip), std::nullopt, 1};
}

QFont smallFont(NimbarFontDesign design = NimbarFontDesign::Standard) { return nimbarFont(10.5, QFont::Normal, design); }

}  // namespace

// The menu and preview functions hold their own copy of the commit, so they stay usable after the
// board replaces its commit list. The board is held by reference and must outlive the row.
GitCommitRow::GitCommitRow(NimbarGitBoard& git, const GitCommit& commit, const GitGraphRow& graph, int lanes,
                           QColor foreground, QColor hole, double now, QWidget* parent)
    : GitHistoryRow(
          git, commit.hash, commitContent(commit), [&git, commit] { return git.commitMenu(commit); },
          [&git, commit] { git.historyPreview(commit.hash, false, commit.shortHash() + " · " + commit.subject); }, parent),
      commit_(commit),
      foreground_(foreground),
      graph_(new GitGraphCell(graph, commit.head, hole, this)),
      author_(decoded(gitShortRef(commit.author, 12))),
      date_(QString::fromStdString(gitDateText(commit.date, now))) {
  graph_->setGeometry(0, 0, static_cast<int>(gitGraphWidth(lanes)), static_cast<int>(rowHeight));
  // At most two labels are made, to leave room for the subject; further refs appear just in the
  // tip.
  for (size_t i = 0; i < commit.refs.size() && i < 2; ++i) refs_.push_back(new GitRefLabel(commit.refs[i], this));
  nimbarTip(this, accessibleDescription());
  setFixedHeight(static_cast<int>(rowHeight));
}

// Tells GitLazyRows whether this widget can stay for the given commit. The lane count is not
// stored: it is compared through the graph cell's width, which the constructor derived from it
// with the same cast.
bool GitCommitRow::shows(const GitCommit& commit, const GitGraphRow& graph, int lanes, QColor foreground,
                         QColor hole) const {
  return commit == commit_ && graph == graph_->row() && graph_->width() == static_cast<int>(gitGraphWidth(lanes)) &&
         foreground == foreground_ && hole == graph_->hole();
}

// Lays out from both sides: graph and ref labels from the left, then date, hash and author from
// the right edge inwards. The subject takes what remains.
void GitCommitRow::resizeEvent(QResizeEvent* event) {
  GitHistoryRow::resizeEvent(event);
  double x = graph_->width() + 5;
  for (auto* label : refs_) {
    label->move(static_cast<int>(x), static_cast<int>((rowHeight - label->height()) / 2));
    x += label->width() + 5;
  }
  double right = width() - 4;
  // Puts a text against the current right edge and moves that edge left by its width plus a gap of
  // 5. In a 400 wide row a 40 wide date spans 356 to 396, and the hash then ends at 351.
  const auto placeRight = [&](const QFont& font, const QString& text) {
    const double w = textWidth(font, text);
    const QRectF frame(right - w, 0, w, rowHeight);
    right -= w + 5;
    return frame;
  };
  dateFrame_ = placeRight(smallFont(), date_);
  hashFrame_ = placeRight(smallFont(NimbarFontDesign::Monospaced), QString::fromStdString(commit_.shortHash()));
  authorFrame_ = placeRight(smallFont(), author_);
  // Adding 5 takes back the gap after the author and subtracting 5 restores it, so the width is
  // right - x. With x at 35 and right at 236 the subject gets 201. In a narrow row the result
  // would be negative, hence the clamp.
  subject_ = QRectF(x, 0, std::max(0.0, right + 5 - x - 5), rowHeight);
}

void GitCommitRow::paintContent(QPainter& painter) {
  drawText(painter, subject_, nimbarFont(11.5, commit_.head ? QFont::DemiBold : QFont::Normal), foreground_, text());
  drawText(painter, authorFrame_, smallFont(), grey, author_);
  drawText(painter, hashFrame_, smallFont(NimbarFontDesign::Monospaced), grey, QString::fromStdString(commit_.shortHash()));
  drawText(painter, dateFrame_, smallFont(), grey, date_);
}

// ---- GitStashRow ----

GitStashRow::GitStashRow(NimbarGitBoard& git, const GitStash& stash, QColor foreground, double now, QWidget* parent)
    : GitHistoryRow(
          git, stash.id(),
          {utf8Repaired(stash.message), utf8Repaired(stash.ref + "  " + stash.message), std::nullopt, 1},
          [&git, stash] { return git.stashMenu(stash); },
          [&git, stash] {
            // Without a selection on the board, activating the row does nothing.
            if (git.selected()) git.historyPreview(stash.hash, true, stash.message);
          },
          parent),
      stash_(stash),
      foreground_(foreground),
      date_(QString::fromStdString(gitDateText(stash.date, now))) {
  nimbarTip(this, accessibleDescription());
  setFixedHeight(static_cast<int>(rowHeight));
}

// Places the date at the right, the branch beside it and the message in the rest, after the 14
// wide icon. At width 300 with a 40 wide date, the date starts at 256; a branch text of 120 is
// held to 90 and spans 160 to 250, leaving the message 26 to 150.
void GitStashRow::resizeEvent(QResizeEvent* event) {
  GitHistoryRow::resizeEvent(event);
  const double dateWidth = textWidth(smallFont(), date_);
  dateFrame_ = QRectF(width() - 4 - dateWidth, 0, dateWidth, rowHeight);
  double right = dateFrame_.left() - 6;
  // Cleared first because paintContent() takes a null frame to mean that there is no branch to
  // draw.
  branch_ = QRectF();
  if (!stash_.branch.empty()) {
    // At most 90 wide, against the date.
    const double w = std::min(90.0, textWidth(smallFont(), decoded(stash_.branch)));
    branch_ = QRectF(right - w, 0, w, rowHeight);
    right -= w + 6;
  }
  const double messageLeft = 6 + 14 + 6;
  message_ = QRectF(messageLeft, 0, std::max(0.0, right - 4 - messageLeft), rowHeight);
}

void GitStashRow::paintContent(QPainter& painter) {
  nimbarPaintSymbol(painter, "tray.full", QRectF(6, 0, 14, rowHeight), 10, QFont::Normal, grey);
  drawText(painter, message_, nimbarFont(11.5), foreground_, text());
  if (!branch_.isNull()) drawText(painter, branch_, smallFont(), grey, decoded(stash_.branch), Qt::AlignRight);
  drawText(painter, dateFrame_, smallFont(), grey, date_);
}

// ---- GitLazyRows ----

GitLazyRows::GitLazyRows(QWidget* parent) : QWidget(parent), scroll_(new GitOverlayScrollView(this)), content_(new QWidget) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(scroll_);
  // The content follows the viewport's width, while fill() fixes its height from the row count.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(content_);
  scroll_->viewport()->setAutoFillBackground(false);
  // Has to follow setWidget(), which turns the content's background filling on.
  content_->setAutoFillBackground(false);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
}

// Replaces the source and checks the existing rows against it before filling. Rows past the new
// count or no longer current are dropped; the others keep their widgets. The source's functions
// are called at once, so the state behind them must be ready.
void GitLazyRows::setSource(Source source) {
  source_ = std::move(source);
  const int count = source_.count();
  for (auto it = made_.begin(); it != made_.end();) {
    if (it->first < count && source_.current(it->first, it->second))
      ++it;
    else
      drop(it);
  }
  fill();
}

// Removes a row and moves the iterator to the next one. Deletion is deferred because the call may
// come from an event of that very row, and hiding it keeps it from showing until then.
void GitLazyRows::drop(std::map<int, QWidget*>::iterator& it) {
  it->second->hide();
  it->second->deleteLater();
  it = made_.erase(it);
}

// Brings the made rows in line with the viewport, repeating until a pass neither meets the
// source's end nor moves the bar. Say 100 rows are estimated, 97 exist and the viewport is 200
// high: at offset 1800 row 97 comes back null, the height drops from 2000 to 1940, the bar is
// clamped to 1740 and the next pass shows rows 87 to 96.
void GitLazyRows::fill() {
  // A resize can arrive before a source is set, so the maker is tested first.
  if (!source_.make || filling_) return;
  filling_ = true;  // the content's height moves the bar, which asks again
  auto* bar = scroll_->verticalScrollBar();
  for (bool again = true; again;) {
    const int count = source_.count();
    const int height = static_cast<int>(count * rowHeight);
    if (content_->height() != height) content_->setFixedHeight(height);
    const int top = bar->value();
    const int first = std::max(0, static_cast<int>(top / rowHeight));
    // Inclusive, and limited by the count. Offset 50 with a viewport 100 high gives rows 2 to 7;
    // with no rows it is -1, so the old rows go and none are made.
    const int last = std::min(count - 1, static_cast<int>((top + scroll_->viewport()->height()) / rowHeight));
    // Rows that left the view go: the cost stays that of one viewport.
    for (auto it = made_.begin(); it != made_.end();) {
      if (it->first >= first && it->first <= last)
        ++it;
      else
        drop(it);
    }
    bool ended = false;
    for (int i = first; i <= last && !ended; ++i) {
      auto found = made_.find(i);
      QWidget* row = found != made_.end() ? found->second : source_.make(i, content_);
      if (!row) {
        ended = true;  // the source knows its end now: lay out again
        continue;
      }
      made_[i] = row;
      // Also applied to rows that were kept, so they take on a changed content width.
      row->setGeometry(0, static_cast<int>(i * rowHeight), content_->width(), static_cast<int>(rowHeight));
      row->show();
    }
    again = ended || bar->value() != top;
  }
  filling_ = false;
}

void GitLazyRows::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fill();
}

// ---- GitGraphList ----

GitGraphList::GitGraphList(NimbarGitBoard& git, NimbarModel& model, QWidget* parent)
    : QWidget(parent), git_(git), model_(model), rows_(new GitLazyRows(this)), empty_(new QLabel(this)) {
  setObjectName("git-graph-list");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(empty_);
  column->addWidget(rows_, 1);
  empty_->setFixedHeight(static_cast<int>(rowHeight));
  empty_->setFont(nimbarFont(11));
  QColor dim = grey;
  dim.setAlphaF(0.8f);
  QPalette palette = empty_->palette();
  palette.setColor(QPalette::WindowText, dim);
  empty_->setPalette(palette);
  connect(&git_, &NimbarGitBoard::changed, this, &GitGraphList::refresh);
  refresh();
}

// Returns the commit for a list row, skipping commits that have no graph entry, or null past the
// end. It reads just as far as needed and remembers the positions in found_. If commits 1 and 3 of
// five are missing from the graph, row 1 is commit 2, with read_ then at 3. The pointer is into
// the board's list and is not to be kept across changes.
const GitCommit* GitGraphList::commitAt(int row) {
  const auto& commits = git_.commits;
  while (found_.size() <= static_cast<size_t>(row) && read_ < commits.size()) {
    if (git_.graph.count(commits[read_].hash)) found_.push_back(read_);
    ++read_;
  }
  if (static_cast<size_t>(row) >= found_.size() || found_[static_cast<size_t>(row)] >= commits.size()) return nullptr;
  return &commits[found_[static_cast<size_t>(row)]];
}

// Rows found plus commits not yet read, an upper bound that becomes exact once all are read. In
// the example of five commits it gives 2 + 2 = 4 at that point, though 3 rows exist. The min keeps
// the unsigned subtraction from wrapping if the board's list became shorter than read_.
int GitGraphList::estimatedRows() const {
  const size_t total = git_.commits.size();
  return static_cast<int>(found_.size() + (total - std::min(read_, total)));
}

int GitGraphList::rowCount() {
  // A row number equal to the commit count can't be found, so this reads the whole list and makes
  // the count exact.
  commitAt(static_cast<int>(git_.commits.size()));
  return static_cast<int>(found_.size());
}

void GitGraphList::refresh() {
  const bool none = git_.commits.empty();
  empty_->setVisible(none);
  empty_->setText(git_.status && git_.status->unborn ? LQ("还没有提交", "No commits yet") : LQ("没有提交", "No commits"));
  empty_->setAccessibleName(empty_->text());
  // The history is read again from the start; rows in view that still
  // show the same commit, graph row and colours stay.
  found_.clear();
  // Both reading positions are reset before setSource(), which starts asking for commits straight
  // away.
  read_ = 0;
  rows_->setSource(
      {[this] { return estimatedRows(); },
       [this](int index, QWidget* parent) -> QWidget* {
         const GitCommit* commit = commitAt(index);
         if (!commit) return nullptr;
         // at() relies on commitAt() having accepted the commit because its hash is in the graph.
         return new GitCommitRow(git_, *commit, git_.graph.at(commit->hash), git_.lanes, model_.fg(),
                                 nimbarBackground(model_.pref->light), nowSeconds(), parent);
       },
       [this](int index, QWidget* row) {
         const GitCommit* commit = commitAt(index);
         auto* shown = qobject_cast<GitCommitRow*>(row);
         return commit && shown &&
                shown->shows(*commit, git_.graph.at(commit->hash), git_.lanes, model_.fg(),
                             nimbarBackground(model_.pref->light));
       }});
}

// ---- GitStashList ----

namespace {
constexpr double stashHeader = 18;
}

GitStashList::GitStashList(NimbarGitBoard& git, NimbarModel& model, QWidget* parent)
    : QWidget(parent), git_(git), model_(model), rows_(new GitLazyRows(this)) {
  setObjectName("git-stash-list");
  auto* column = new QVBoxLayout(this);
  // The top margin keeps the rows clear of the heading that paintEvent() draws directly on this
  // widget.
  column->setContentsMargins(0, static_cast<int>(stashHeader), 0, 0);
  column->setSpacing(0);
  column->addWidget(rows_);
  column->addStretch(1);
  setAccessibleName(LQ("储藏", "STASHES"));
  connect(&git_, &NimbarGitBoard::changed, this, &GitStashList::refresh);
  refresh();
}

void GitStashList::refresh() {
  // Shows up to five rows and scrolls beyond that: 2 stashes give 40, 7 give 100, none gives 0.
  rows_->setFixedHeight(static_cast<int>(rowHeight * std::min<size_t>(git_.stashes.size(), 5)));
  setAccessibleDescription(QString::number(git_.stashes.size()));
  // The number in the heading is painted here, so a changed count needs a repaint of its own.
  update();
  rows_->setSource({[this] { return static_cast<int>(git_.stashes.size()); },
                    [this](int index, QWidget* parent) -> QWidget* {
                      if (static_cast<size_t>(index) >= git_.stashes.size()) return nullptr;
                      return new GitStashRow(git_, git_.stashes[static_cast<size_t>(index)], model_.fg(), nowSeconds(),
                                             parent);
                    },
                    [this](int index, QWidget* row) {
                      auto* shown = qobject_cast<GitStashRow*>(row);
                      return shown && static_cast<size_t>(index) < git_.stashes.size() &&
                             shown->shows(git_.stashes[static_cast<size_t>(index)], model_.fg());
                    }});
}

void GitStashList::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFont title = nimbarFont(11, QFont::DemiBold);
  const QString name = LQ("储藏", "STASHES");
  drawText(painter, QRectF(0, 0, width(), stashHeader), title, model_.fg(), name);
  const double x = textWidth(title, name) + 5;
  drawText(painter, QRectF(x, 0, width() - x, stashHeader), nimbarFont(11), grey, QString::number(git_.stashes.size()));
}

}  // namespace nimbar
