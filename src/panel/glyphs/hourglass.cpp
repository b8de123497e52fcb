/*
 * Draws the hourglass by writing sand cells into a copy of the shared glass frame, and keeps the
 * widget's picture in step with its level and clock. The rows are always recomputed from the
 * level, the animated flag and the clock; `painted_` remembers the last result, so a timer tick
 * can tell whether a repaint is due. Setters that affect the tick rate go through updateTimer,
 * showing starts the timer and hiding stops it.
 */
#include "panel/glyphs/hourglass.h"

#include "core/gui/pixels.h"
#include "panel/glyphs/pixel_glyph.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace nimbar {

namespace {

constexpr int kTopCells = 7;
// Running totals of the group sizes 1, 2, 1, 2, 1 shared by both bulbs; change them together. They
// mirror each other around 7 (7 - 1 = 6, 7 - 3 = 4), so the bottom bulb can also be filled with
// whole groups.
constexpr std::array<int, 6> kBoundaries{0, 1, 3, 4, 6, 7};
constexpr int kNeckColumn = 3;
constexpr int kNeckRow = 4;
constexpr double kReferenceDate = 978307200;  // 2001-01-01 00:00:00 UTC in seconds since 1970
constexpr int kBlinkMs = 500;
constexpr int kIdleMs = 60 * 1000;

int nearestBoundary(double x) {
  int best = kBoundaries.front();
  for (int boundary : kBoundaries) {
    // The strict comparison keeps the smaller boundary on a tie: a level of 0.5 gives 3.5, equally
    // far from 3 and 4, and stays at 3.
    if (std::abs(boundary - x) < std::abs(best - x)) best = boundary;
  }
  return best;
}

void markSand(QStringList& grid, const std::vector<NimbarSandCell>& cells) {
  // Cells are stored column first, but the grid is indexed row first. They must lie inside the
  // frame, as nothing here checks them.
  for (const auto& [column, row] : cells) grid[row][column] = QLatin1Char('s');
}

double systemSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

}  // namespace

QColor nimbarSandColor() { return QColor(0xF2, 0xC1, 0x4E); }

const NimbarSandGroups& nimbarHourglassTop() {
  static const NimbarSandGroups groups{{{3, 3}}, {{2, 2}, {4, 2}}, {{3, 2}}, {{2, 1}, {4, 1}}, {{3, 1}}};
  return groups;
}

const NimbarSandGroups& nimbarHourglassBottom() {
  static const NimbarSandGroups groups{{{3, 7}}, {{2, 7}, {4, 7}}, {{3, 6}}, {{2, 6}, {4, 6}}, {{3, 5}}};
  return groups;
}

std::vector<NimbarSandCell> nimbarSandCells(const NimbarSandGroups& groups, int count) {
  std::vector<NimbarSandCell> cells;
  for (const auto& group : groups) {
    // Whole groups keep the sand symmetric, since a pair is placed together or not at all: a count
    // of 2 yields one cell.
    if (static_cast<int>(cells.size() + group.size()) > count) break;
    cells.insert(cells.end(), group.begin(), group.end());
  }
  return cells;
}

QStringList nimbarHourglassRows(std::optional<double> level, bool stream) {
  QStringList grid = nimbarHourglassFrame();
  if (!level) return grid;
  const int k = nearestBoundary(std::clamp(*level, 0.0, 1.0) * kTopCells);
  markSand(grid, nimbarSandCells(nimbarHourglassTop(), k));
  markSand(grid, nimbarSandCells(nimbarHourglassBottom(), kTopCells - k));
  // The neck is a glass pixel in the frame, so the grain replaces it, and without a grain the
  // glass shows again.
  if (stream && k > 0) grid[kNeckRow][kNeckColumn] = QLatin1Char('s');
  return grid;
}

bool nimbarHourglassStream(std::optional<double> level, bool animated, double secondsSince1970) {
  if (!level) return false;
  if (!animated) return true;
  // 0.7 s past the reference gives trunc(1.4) = 1, odd, so no grain; 1.2 s gives 2 and shows it.
  const auto halfSeconds = static_cast<long long>(std::trunc((secondsSince1970 - kReferenceDate) * 2));
  return halfSeconds % 2 == 0;
}

NimbarHourglass::NimbarHourglass(QColor color, std::optional<double> level, double px, bool animated,
                                 QWidget* parent)
    : QWidget(parent),
      color_(color),
      level_(level),
      px_(px),
      animated_(animated),
      clock_(systemSeconds),
      timer_(new QTimer(this)) {
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName({});
  setPixelWidgetSize(*this, pixelRowsSize(nimbarHourglassFrame(), px_));
  connect(timer_, &QTimer::timeout, this, &NimbarHourglass::tick);
  // The widget is not visible yet, so this sets the interval and leaves starting to showEvent.
  updateTimer();
}

void NimbarHourglass::setColor(QColor color) {
  color_ = color;
  update();
}

void NimbarHourglass::setLevel(std::optional<double> level) {
  level_ = level;
  updateTimer();
  update();
}

void NimbarHourglass::setAnimated(bool animated) {
  animated_ = animated;
  updateTimer();
  update();
}

void NimbarHourglass::setClock(Clock clock) {
  // rowsNow calls the clock without a check, so an empty function must be replaced here.
  clock_ = clock ? std::move(clock) : Clock(systemSeconds);
  update();
}

bool NimbarHourglass::ticking() const { return timer_->isActive(); }

int NimbarHourglass::tickInterval() const { return timer_->interval(); }

void NimbarHourglass::updateTimer() {
  const int interval = animated_ && level_ ? kBlinkMs : kIdleMs;
  // Setting the interval of a running timer restarts its countdown, so frequent setLevel calls
  // would otherwise keep postponing the tick.
  if (timer_->interval() != interval) timer_->setInterval(interval);
  if (isVisible() && !timer_->isActive()) timer_->start();
}

QStringList NimbarHourglass::rowsNow() const {
  return nimbarHourglassRows(level_, nimbarHourglassStream(level_, animated_, clock_()));
}

// The grain blinks by whole frames: a tick that lands on the same picture
// paints nothing.
void NimbarHourglass::tick() {
  if (rowsNow() != painted_) update();
}

void NimbarHourglass::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateTimer();
  update();
}

void NimbarHourglass::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // updateTimer starts the timer only while visible, so setters called on a hidden widget leave it
  // stopped.
  timer_->stop();
}

void NimbarHourglass::paintEvent(QPaintEvent*) {
  const QStringList rows = rowsNow();
  // Recorded from the very rows drawn below, so that tick compares against what is on screen.
  painted_ = rows;
  const QSizeF size = pixelRowsSize(nimbarHourglassFrame(), px_);
  const QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
  QPainter painter(this);
  drawPixels(painter, rows, {{QStringLiteral("#"), color_}, {QStringLiteral("s"), nimbarSandColor()}}, origin,
             px_);
}

}  // namespace nimbar
