#pragma once

#include <QColor>
#include <QWidget>

#include <string>
#include <utility>

namespace nimbar {

// A clock text split at its first colon: the part before it and the rest
// (the colon and all that follows); without a colon the whole text leads
// and the rest is empty.
std::pair<std::string, std::string> nimbarClockParts(const std::string& clock);

// The focus tab's large timer figure: the part before the first colon in
// the lead colour, the rest in the accent colour, 32 pt medium monospaced
// (so the figure does not jitter while the seconds change). Its accessible
// name is the whole clock text.
class NimbarClock : public QWidget {
  Q_OBJECT
 public:
  NimbarClock(const QString& clock, const QColor& lead, const QColor& accent,
              QWidget* parent = nullptr);

  void setClock(const QString& clock);
  QString clock() const { return clock_; }
  void setColors(const QColor& lead, const QColor& accent);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString clock_;
  QColor lead_;
  QColor accent_;
};

}  // namespace nimbar
