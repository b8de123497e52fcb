#pragma once

#include <QWidget>

class QLabel;

namespace nimbar {

class NimbarButton;
class NimbarFenwa;
class NimbarModel;

// Shown in place of a companion tab while the link is down: what the tab
// needs, the action that gets the companion working, and the last install
// error. Showing it reads the status afresh and starts an installed
// companion in the background.
class FenwaRequiredPanel : public QWidget {
  Q_OBJECT
 public:
  FenwaRequiredPanel(NimbarModel& model, NimbarFenwa& fenwa, QWidget* parent = nullptr);
  NimbarButton* actionButton() const { return button_; }
  QString titleText() const;
  QString errorText() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void update();

  NimbarModel& model_;
  NimbarFenwa& fenwa_;
  QLabel* title_;
  QLabel* description_;
  NimbarButton* button_;
  QLabel* error_;
};

}  // namespace nimbar
