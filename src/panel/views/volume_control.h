#pragma once

#include "panel/views/header_buttons.h"

#include <QPointer>
#include <QWidget>

#include <string>

class QLabel;
class QSlider;

namespace nimbar {

class NimbarModel;

// "speaker.wave.2.fill" while sounds are on and louder than 0, else
// "speaker.slash.fill".
std::string nimbarVolumeSymbol(const NimbarModel& model);

// The popover's content: mute button, volume slider and the percentage.
// The slider shows 0 while sounds are off; the stored volume is kept.
class NimbarVolumeControl : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarVolumeControl(NimbarModel& model, QWidget* parent = nullptr);

  QAbstractButton* muteButton() const { return mute_; }
  QSlider* slider() const { return slider_; }
  QString percentText() const;
  // Re-reads the preferences.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  NimbarModel& model_;
  NimbarHeaderSymbolButton* mute_;
  QSlider* slider_;
  QLabel* percent_;
  bool refreshing_ = false;
};

// The header's sound button: shows whether cue sounds are on and opens the
// volume popover below itself (a window of its own above the panel that
// never grabs the pointer; it closes on Escape, on a press anywhere else in
// the application and when the panel collapses). The controller closes it
// on a press outside the application.
class NimbarVolumeButton : public NimbarHeaderSymbolButton {
  Q_OBJECT
 public:
  explicit NimbarVolumeButton(NimbarModel& model, QWidget* parent = nullptr);
  ~NimbarVolumeButton() override;

  NimbarVolumeControl* popover() const { return popover_; }
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showPopover(bool on);

  NimbarModel& model_;
  QPointer<NimbarVolumeControl> popover_;
};

}  // namespace nimbar
