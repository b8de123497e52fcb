#pragma once

#include <QAbstractButton>

#include <cstdint>
#include <optional>
#include <utility>

class QKeyEvent;

namespace nimbar {

class NimbarModel;

// The Shortcuts page: the global hot key and the panel's fixed keys.
QWidget* nimbarShortcutsPage(NimbarModel* model);

// The stored key code of a pressed key: its X key (so Shift+1 is the 1
// key), else its Qt key; none for keys without a code.
std::optional<int> nimbarRecordedKeyCode(const QKeyEvent& event);

// What one key press does while recording: nothing (ignored), a stop, or a
// stop that saves this code and modifier set.
struct NimbarRecorderStep {
  bool stop = false;
  std::optional<std::pair<int, int>> save;
};
NimbarRecorderStep nimbarRecorderStep(const QKeyEvent& event);

// Records a new global hot key: a click starts, and while recording every
// key press of the application is caught; Esc, a second click, leaving the
// screen or a valid combination (saved as one patch) stops it.
class NimbarHotKeyRecorder : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarHotKeyRecorder(std::int64_t code, std::int64_t modifiers, QWidget* parent = nullptr);
  ~NimbarHotKeyRecorder() override;
  bool recording() const { return recording_; }
  QSize sizeHint() const override;
  void stop();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void toggle();
  QString label() const;

  std::int64_t code_;
  std::int64_t modifiers_;
  bool recording_ = false;
};

}  // namespace nimbar
