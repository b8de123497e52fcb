#pragma once

#include <QPointer>
#include <QWidget>

class QMenuBar;

// Stand-ins for the panel's ordinary windows, known to the application frame
// only by class name. The tests of this folder never link the panel library,
// whose class of the same name these replace.
namespace nimbar {

// A window as the panel's class is without a place for a menu bar.
class NimbarAuxiliaryWindow : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarAuxiliaryWindow(QWidget* parent = nullptr);
};

namespace test {

// A window that takes the menu bar it is given.
class BarTakingWindow : public NimbarAuxiliaryWindow {
  Q_OBJECT
 public:
  Q_INVOKABLE void setMainMenuBar(QMenuBar* bar);
  QMenuBar* bar() const;
  int barsTaken = 0;

 private:
  QPointer<QMenuBar> bar_;
};

}  // namespace test
}  // namespace nimbar
