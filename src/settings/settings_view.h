#pragma once

#include <QWidget>

namespace nimbar {

class NimbarModel;
class NimbarSettingsSidebar;
class NimbarSettingsToolbar;
class NimbarSettingsPane;

// The window's content: the floating sidebar on the left, the toolbar strip
// and the pane on the right. A language change rebuilds the texts; the
// search text stays.
class NimbarSettingsView : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarSettingsView(NimbarModel* model, QWidget* parent = nullptr);
  NimbarModel* model() const { return model_; }
  NimbarSettingsSidebar* sidebar() const { return sidebar_; }
  NimbarSettingsToolbar* toolbar() const { return toolbar_; }
  NimbarSettingsPane* pane() const { return pane_; }
  void relocalize();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel* model_;
  NimbarSettingsSidebar* sidebar_;
  NimbarSettingsToolbar* toolbar_;
  NimbarSettingsPane* pane_;
};

}  // namespace nimbar
