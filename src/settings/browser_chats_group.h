#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QTimer;
class QVBoxLayout;

namespace nimbar {

// The settings card that connects browser chats: installs or removes the
// browsers' native-messaging manifests, names the browsers holding them and
// the browsers connected right now, and leads to the extension's store page.
// Reads the current user's home; refreshes when shown and every 2 s while
// visible.
class NimbarBrowserChatsGroup : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarBrowserChatsGroup(QWidget* parent = nullptr);

  // Reloads the state; rebuilds the rows only when it changed, so a tick
  // that finds nothing new leaves the buttons (and the keyboard focus on
  // one) alone.
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  QWidget* bridgeControls();

  // What the rows show.
  struct Shown {
    std::vector<std::string> installed;
    std::vector<std::string> browsers;
    std::vector<std::string> connected;
    bool helperAvailable = true;
    bool english = false;  // the language the texts were made in
    bool operator==(const Shown&) const = default;
  };

  Shown shown_;
  QVBoxLayout* column_;
  QWidget* group_ = nullptr;
  QTimer* tick_;
};

}  // namespace nimbar
