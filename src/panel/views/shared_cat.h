#pragma once

#include <QWidget>

#include <optional>

namespace nimbar {

class NimbarModel;

// The element that rides between the collapsed bar and the header: the
// agents' glyph (a stand-in pixel robot until the companion cat exists)
// with the count of live agent sessions above its right edge while the
// panel is collapsed.
class NimbarSharedCat : public QWidget {
  Q_OBJECT
 public:
  // Room above the glyph for the badge.
  static constexpr int kBadgeRoom = 6;

  explicit NimbarSharedCat(NimbarModel& model, QWidget* parent = nullptr);

  void setBadge(std::optional<int> count, bool badgeShown);
  std::optional<int> badge() const { return badge_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  std::optional<int> badge_;
  bool badgeShown_ = true;
};

}  // namespace nimbar
