#pragma once

#include <QSizeF>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace nimbar {

// The backdrop's sky: three sheets of stars flying out of a point near the
// centre, still background stars that twinkle, and now and then a meteor.
// It keeps its clocks between frames; each frame advances it to `now`.
class NimbarStarfield {
 public:
  struct Star {
    double x = 0, y = 0, size = 0, alpha = 0;
  };
  static constexpr double period = 14;
  static constexpr int sheetCount = 3;
  static constexpr int perSheet = 140;

  explicit NimbarStarfield(uint64_t seed = 20903);

  // Advances to `now` (seconds) and draws into `size`; `speed` 0 stands still.
  void draw(QPainter& painter, QSizeF size, double now, double speed);
  // Advances without drawing.
  void advance(double now, double speed);

  const std::vector<std::vector<Star>>& sheets() const { return sheets_; }
  double travel() const { return travel_; }
  double speed() const { return speed_; }
  double clock() const { return clock_; }
  bool meteorFlying() const { return meteor_.has_value(); }

  // A sheet's opacity at the fraction `p` of its flight.
  static double sheetFade(double p);
  // How visible a star is at its relative distance from the sheet's centre.
  static double ringFactor(double rel);

 private:
  struct Meteor {
    double start, x, y;
  };
  double next();
  void drawField(QPainter& p, QSizeF size) const;
  void drawSheets(QPainter& p, QSizeF size) const;
  void drawMeteor(QPainter& p, QSizeF size, double requested);

  std::vector<std::vector<Star>> sheets_;
  std::vector<Star> field_;
  double travel_ = 0;
  double clock_ = 0;
  std::optional<double> last_;
  double speed_ = 1.0;
  std::optional<Meteor> meteor_;
  double nextMeteor_ = 4.0;
  uint64_t random_;
};

}  // namespace nimbar
