#pragma once

#include <QPoint>
#include <QStaticText>
#include <QWidget>

#include <optional>

namespace nimbar {

class AgentCat;
class NimbarModel;

// The element that rides between the collapsed bar and the header: the
// agent cat, with the count of live agent sessions above its right edge
// while the panel is collapsed.
class NimbarSharedCat : public QWidget {
  Q_OBJECT
 public:
  // Room above the cat's frame for the badge.
  static constexpr int kBadgeRoom = 6;

  explicit NimbarSharedCat(NimbarModel& model, QWidget* parent = nullptr);

  // Where the cat's 11 x 8 frame lies in this widget (the cat reserves room
  // around it for a worn look).
  static QPoint frameOffset();

  void setBadge(std::optional<int> count, bool badgeShown);
  std::optional<int> badge() const { return badge_; }
  AgentCat* cat() const { return cat_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  AgentCat* cat_;
  std::optional<int> badge_;
  QStaticText badgeText_;  // laid out once a count, not once a paint
  bool badgeShown_ = true;
};

}  // namespace nimbar
