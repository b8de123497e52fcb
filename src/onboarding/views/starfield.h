#pragma once

#include <QLineF>
#include <QRegion>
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

  // What one frame shows: every star as a disc (radius 0 when unseen), in
  // the stars' fixed order (the still field first, then the sheets), and
  // the meteor's trail from tail to head with its envelope.
  struct Disc {
    QPointF at;
    double radius = 0;
    double alpha = 0;
    bool operator==(const Disc&) const = default;
  };
  struct Meteor {
    QLineF trail;
    double envelope = 0;
    bool operator==(const Meteor&) const = default;
  };
  struct Frame {
    std::vector<Disc> discs;
    std::optional<Meteor> meteor;
  };

  explicit NimbarStarfield(uint64_t seed = 20903);

  // Advances to `now` (seconds) and draws into `size`; `speed` 0 stands still.
  void draw(QPainter& painter, QSizeF size, double now, double speed);
  // Advances without drawing.
  void advance(double now, double speed);
  // Advances to `now` and returns the frame to draw into `size`.
  Frame frame(QSizeF size, double now, double speed);
  static void paint(QPainter& painter, const Frame& frame);
  // The parts of the picture that differ between two frames: the places
  // of the discs that moved or changed (as drawn, to the device pixel) and
  // of a changed meteor, in whole cells of `cell` pixels.
  static QRegion changed(const Frame& before, const Frame& after, QSize size, int cell = 8);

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
  struct Flight {
    double start, x, y;
  };
  double next();
  void addField(Frame& frame, QSizeF size) const;
  void addSheets(Frame& frame, QSizeF size) const;
  std::optional<Meteor> meteorNow(QSizeF size);

  std::vector<std::vector<Star>> sheets_;
  std::vector<Star> field_;
  double travel_ = 0;
  double clock_ = 0;
  std::optional<double> last_;
  double speed_ = 1.0;
  std::optional<Flight> meteor_;
  double nextMeteor_ = 4.0;
  uint64_t random_;
};

}  // namespace nimbar
