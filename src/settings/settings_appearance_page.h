#pragma once

#include <QAbstractButton>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace nimbar {

class NimbarModel;

// The Appearance page: notch and collapsed style, panel, the layout editor,
// sessions, the status colours and the cat.
QWidget* nimbarAppearancePage(NimbarModel* model);

// The collapsed-width slider's value text at `x`: "Auto · <t>pt" at the
// automatic position, "Narrowest" at 200 or below, else "<x>pt".
QString nimbarCollapsedWidthText(double x, bool automatic, double automaticAt, double live);
// The live collapsed width: the controller's bar, else 246.
double nimbarCollapsedWidthNow(const NimbarModel& model);

// A scaled miniature of the collapsed bar in the clean or detailed style.
class NimbarCompactStylePreview : public QWidget {
  Q_OBJECT
 public:
  static constexpr double notch = 34;
  NimbarCompactStylePreview(NimbarModel* model, bool detailed, double maxWidth = 164, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Measure;
  Measure measure() const;
  void paintCat(QPainter& p, QPointF origin);
  NimbarModel* model_;
  bool detailed_;
  double maxWidth_;
  QTimer catTimer_;
};

// One of the two collapsed-style cards; pressing it writes compactMode.
class NimbarStyleCard : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarStyleCard(NimbarModel* model, const QString& key, const QString& title, const QString& note, bool selected,
                  QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString note_;
};

// The cat group: "Cat settings" with its "Open…" button, disabled while
// there is no cat window to open.
QWidget* nimbarCatWardrobeGroup();

}  // namespace nimbar
