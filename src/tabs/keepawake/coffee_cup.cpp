/*
 * Draws the pixel cup and animates its steam. The frame is worked out from the wall clock at paint
 * time, so the shared ticker holds no frame number and merely asks its registered cups to repaint.
 * setAnimated adds and removes a cup, and the timer runs only while the set has members.
 */
#include "tabs/keepawake/coffee_cup.h"

#include "core/gui/pixels.h"
#include "keepawake/coffee_session.h"
#include "panel/glyphs/pixel_glyph.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <set>

namespace nimbar {

namespace {

// One timer drives every animated cup on screen.
class CupTicker {
 public:
  static CupTicker& shared() {
    static CupTicker ticker;
    return ticker;
  }
  void add(QWidget* cup) {
    cups_.insert(cup);
    if (!timer_.isActive()) timer_.start();
  }
  void remove(QWidget* cup) {
    cups_.erase(cup);
    if (cups_.empty()) timer_.stop();
  }

 private:
  CupTicker() {
    timer_.setInterval(350);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (auto* cup : cups_) cup->update();
    });
  }
  QTimer timer_;
  std::set<QWidget*> cups_;
};

}  // namespace

const std::array<QStringList, 3>& nimbarCoffeeSteamFrames() {
  static const std::array<QStringList, 3> frames = {
      QStringList{"..#.#.#..", "..#.#.#.."},
      QStringList{".#.#.#...", "..#.#.#.."},
      QStringList{"..#.#.#..", ".#.#.#..."},
  };
  return frames;
}

QStringList nimbarCoffeeCupFrame(bool animated, double nowMs) {
  QStringList rows = nimbarCoffeeCupRows();
  if (!animated) return rows;
  const double t = nowMs / 1000.0 - nimbarSeconds1970To2001;
  // At t = 1.0 s, floor(1.0 / 0.35) is 2, which picks the third frame. Before 2001 t is negative
  // and the remainder can be -1; adding 3 and reducing again turns that into 2, a valid index.
  const auto k = static_cast<int>(static_cast<long long>(std::floor(t / 0.35)) % 3 + 3) % 3;
  const auto& steam = nimbarCoffeeSteamFrames()[k];
  rows[0] = steam[0];
  rows[1] = steam[1];
  return rows;
}

NimbarCoffeeCup::NimbarCoffeeCup(QColor color, double px, bool animated, QWidget* parent)
    : QWidget(parent), color_(color), px_(px) {
  setAttribute(Qt::WA_TranslucentBackground);
  // animated_ is still false here, so passing true registers the cup and passing false returns at
  // once.
  setAnimated(animated);
}

// The ticker holds plain pointers, so a cup must leave the set before it is gone; removing one
// that was not in it changes nothing.
NimbarCoffeeCup::~NimbarCoffeeCup() { CupTicker::shared().remove(this); }

void NimbarCoffeeCup::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void NimbarCoffeeCup::setAnimated(bool animated) {
  if (animated == animated_) return;
  animated_ = animated;
  if (animated) CupTicker::shared().add(this);
  else CupTicker::shared().remove(this);
  update();
}

QSize NimbarCoffeeCup::sizeHint() const {
  const int side = static_cast<int>(std::ceil(px_ * 9));
  return {side, side};
}

void NimbarCoffeeCup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPointF origin((width() - px_ * 9) / 2, (height() - px_ * 9) / 2);
  const auto rows = nimbarCoffeeCupFrame(animated_, static_cast<double>(QDateTime::currentMSecsSinceEpoch()));
  drawPixels(painter, rows, {{"#", color_}}, origin, px_);
}

}  // namespace nimbar
