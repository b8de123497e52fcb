#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace nimbar {

class NimbarModel;
class FocusBoundField;

// One chip of the duration row: its label in a rounded cell, highlighted
// when selected, faded when disabled.
class DurationChip : public QAbstractButton {
  Q_OBJECT
 public:
  DurationChip(const QString& label, bool monospaced, double minWidth, QWidget* parent = nullptr);
  void setLook(const QString& label, bool monospaced, bool selected, bool light);
  bool selected() const { return selected_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool monospaced_;
  double minWidth_;
  bool selected_ = false;
  bool light_ = false;
};

// The duration row: the chips 5, 15, 25 and 45, the custom chip and, while
// the model's customDuration is on, the custom minutes field. `pick` gets
// the chosen minutes; chips whose length is not above `elapsedMs` are
// disabled. update() refreshes selection and elapsed time in place.
class DurationChips : public QWidget {
  Q_OBJECT
 public:
  DurationChips(NimbarModel& model, std::int64_t selected, double elapsedMs,
                std::function<void(std::int64_t)> pick, QWidget* parent = nullptr);

  void refresh(std::int64_t selected, double elapsedMs);
  DurationChip* chip(std::int64_t minutes) const;
  FocusBoundField* field() const { return field_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void commitCustom();

  NimbarModel& model_;
  std::int64_t selected_;
  std::function<void(std::int64_t)> pick_;
  std::vector<DurationChip*> chips_;
  DurationChip* custom_ = nullptr;
  FocusBoundField* field_ = nullptr;
};

// The row bound to the next round's length: picking sets it and ticks.
DurationChips* nimbarDurations(NimbarModel& model, QWidget* parent = nullptr);

}  // namespace nimbar
