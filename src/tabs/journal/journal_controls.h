#pragma once

#include <QAbstractButton>
#include <QColor>

namespace nimbar {

// A plain button of the journal and capture views: its text (the
// accessible name) in one font and colour, left-aligned or centred, on an
// optional rounded highlight.
class JournalPlainButton : public QAbstractButton {
  Q_OBJECT
 public:
  JournalPlainButton(const QString& text, double pt, QWidget* parent = nullptr);
  void setColour(const QColor& colour);
  void setHighlight(const QColor& fill);  // transparent: none
  void setPadding(int padding);
  void setLeftAligned(bool left);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double pt_;
  QColor colour_{128, 128, 128};
  QColor highlight_{Qt::transparent};
  int padding_ = 0;
  bool left_ = false;
};

// The journal's capture button: a pair of scissors drawn in grey, 18 × 18
// inside at least 20 × 20.
class JournalScissorsButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit JournalScissorsButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {20, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace nimbar
