#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <array>

namespace nimbar {

// The three steam frames that stand in for the cup's two top rows.
const std::array<QStringList, 3>& nimbarCoffeeSteamFrames();
// The cup's nine rows at a moment (ms since 1970): the steam frame of
// floor(t / 0.35 s) mod 3 (t counted from 2001) when animated, else the
// still steam.
QStringList nimbarCoffeeCupFrame(bool animated, double nowMs);

// Keep-awake's 9 x 9 pixel cup in one colour, centred in its space. Every
// animated cup shares one 0.35 s timer, so all show the same frame.
class NimbarCoffeeCup : public QWidget {
  Q_OBJECT
 public:
  NimbarCoffeeCup(QColor color, double px, bool animated, QWidget* parent = nullptr);
  ~NimbarCoffeeCup() override;

  void setColor(const QColor& color);
  void setAnimated(bool animated);
  bool animated() const { return animated_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  double px_;
  bool animated_ = false;
};

}  // namespace nimbar
