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

  // Reloads the state and rebuilds the rows.
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  QWidget* bridgeControls();

  std::vector<std::string> installed_;
  std::vector<std::string> browsers_;
  std::vector<std::string> connected_;
  bool helperAvailable_ = true;
  QVBoxLayout* column_;
  QWidget* group_ = nullptr;
  QTimer* tick_;
};

}  // namespace nimbar
