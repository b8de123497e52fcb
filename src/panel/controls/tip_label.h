#pragma once

#include <QWidget>

class QPainterPath;

namespace nimbar {

// The hover tip's label: the title in white, then (when set) the shortcut
// key in white at 0.6 opacity, 6 apart on one baseline; 12 pt medium;
// 8 padding left and right; at least 22 high; on black at 0.8 opacity, a
// capsule for a one-line title, a rounded rectangle (radius 8, with 5
// padding above and below) for a title with line breaks.
class NimbarTipLabel : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarTipLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

  // An empty key shows none.
  void setContent(const QString& title, const QString& key);
  QString title() const { return title_; }
  QString key() const { return key_; }

  QSize sizeHint() const override;
  // The background's outline in this widget's coordinates.
  QPainterPath shape() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool multiline() const { return title_.contains('\n'); }

  QString title_;
  QString key_;
};

}  // namespace nimbar
