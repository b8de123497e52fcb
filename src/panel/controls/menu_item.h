#pragma once

#include <QAction>

#include <functional>

namespace nimbar {

// The item of every menu the application builds in code: choosing it runs
// a closure. A process-wide counter of fired items tells whoever showed a
// menu whether the user chose an item or dismissed the menu.
class NimbarMenuItem : public QAction {
  Q_OBJECT
 public:
  // The title is shown as given: an "&" in it is a plain character, not a
  // keyboard mnemonic.
  NimbarMenuItem(const QString& title, std::function<void()> run, QObject* parent = nullptr);

  // Raises fired() by one, then runs the closure. Triggering the item calls it.
  void fire();

  // How many items of this class have fired in this process; only grows.
  // Main thread only.
  static int fired();

 private:
  std::function<void()> run_;
};

}  // namespace nimbar
