#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLineEdit;
class QVBoxLayout;

namespace nimbar {

class NimbarModel;
class NimbarFinderRow;

// The focus tab's task finder: one search field bound to the model's
// taskQuery and, while the trimmed query is not empty, up to five open
// tasks whose titles hold it (pressing one switches the running round to
// it, a "swap") and a row that adds the query as a new task (as Return in
// the field does). Host it by adding it to the round view's layout while
// the running round's mode is "focus"; it reads and writes only the model,
// so it can be dropped and rebuilt at any time.
class NimbarTaskFinder : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarTaskFinder(NimbarModel& model, QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildRows();
  void addRow(NimbarFinderRow* row);

  NimbarModel& model_;
  QLineEdit* field_;
  QWidget* rows_;
  QVBoxLayout* rowsColumn_;
};

// One row of the finder: a leading mark, the text, and a gray hint at the
// trailing end; 26 high, pressable over its whole width. The text is its
// accessible name, the hint its description.
class NimbarFinderRow : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarFinderRow(const QString& text, const QString& hint, std::function<void(QPainter&, QRectF)> mark,
                  QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString hint_;
  std::function<void(QPainter&, QRectF)> mark_;
};

}  // namespace nimbar
