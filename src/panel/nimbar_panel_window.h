#pragma once

#include <QPointer>
#include <QRegion>
#include <QMenuBar>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace nimbar {

class NimbarShellState;

// The panel's content view: hosts the panel's view tree and, until a view
// tree is installed, draws the plain body from the shell state (black, the
// dark appearance's body colour). The body hangs from the top edge of the
// window, centred on the window's centre line plus the shell's offset.
class NimbarHostingView : public QWidget {
  Q_OBJECT
 public:
  NimbarHostingView(NimbarShellState& shell, QWidget* parent = nullptr);

  // The root of the view tree (owned by this view), or null.
  void setRootView(QWidget* root);
  QWidget* rootView() const { return root_; }
  // Where the body is drawn now, in this view's coordinates.
  QRectF bodyRect() const;
  // The outline the root view draws (this view's coordinates), which the
  // window takes clicks in; none until a root view reports one.
  std::optional<QRegion> bodyShape() const { return bodyShape_; }
  void setBodyShape(const QRegion& shape);

 signals:
  void bodyShapeChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  NimbarShellState& shell_;
  QPointer<QWidget> root_;
  std::optional<QRegion> bodyShape_;
};

// Through Xwayland a compositor may hand the keyboard only to windows its
// window manager manages (weston does), never to the panel, which bypasses
// it. There the panel takes the keyboard through this window: one
// transparent pixel, frameless, which the compositor activates when it is
// shown, giving Xwayland the keyboard. The compositor keeps the X input
// focus on it, so it hands the keys it gets to the panel's focused control.
// Hidden, it gives the keyboard back: the compositor activates the window
// that comes next, the one that had the keyboard. A menu of the panel holds
// the keyboard through one too (while a menu shows, its keys go to the
// menu). Like the panel, it is in no task bar or pager.
class NimbarKeyboardHolder : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarKeyboardHolder(QWidget* panel);
  // Called once the compositor has activated the holder.
  std::function<void()> activated;
  // The window system's keyboard focus is on the holder.
  bool hasKeyboard() const;

 protected:
  bool event(QEvent* event) override;

 private:
  QPointer<QWidget> panel_;
};

// The notch panel: frameless, above other windows, on every desktop, not in
// the task bar, not taking the keyboard focus except while a text field of
// it is used. Only the body takes clicks: its input shape is the body, so
// clicks elsewhere reach the windows below.
class NimbarPanel : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarPanel(NimbarShellState& shell);
  ~NimbarPanel() override;

  NimbarHostingView* hostingView() const { return hosting_; }

  // Called when a click into an editable text field asks for the keyboard
  // focus, before the panel takes it.
  std::function<void()> textInputFocused;
  // Called just before the panel takes the keyboard, and after it gave it
  // up: the window that had it is remembered and gets it back.
  std::function<void()> takingKeyboard;
  std::function<void()> keyboardGivenUp;

  // Where the panel lies on the screen, shadow room included. Everything
  // the panel draws and every region it is given is in this frame's
  // coordinates, whatever the window's own box (see `tightExtent`).
  void setFrame(const QRect& frame);
  QRect frame() const;

  // The region (frame coordinates) that takes clicks; empty: none.
  void setInputRegion(const QRegion& region);

  // Lets the panel take the keyboard focus or gives it up. Taking it asks
  // for it again when another window took it meanwhile. Through Xwayland
  // the keyboard comes from the compositor only `toType` (a text field
  // clicked, a request to answer by key): the compositor there does not
  // hand it back when the panel gives it up.
  void setTakesFocus(bool on, bool toType = false);
  bool takesFocus() const { return takesFocus_; }
  // The panel has the keyboard: it is the active window, or through
  // Xwayland its keyboard holder is.
  bool hasKeyboard() const;
  // Through Xwayland the panel took the keyboard through its holder.
  bool holdsKeyboardThroughHolder() const { return keyboardHolder_ != nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The part of the frame the window covers: all of it, except through
  // Xwayland, where the window shrinks to what takes clicks and the shadow
  // room around it, so the compositor hands it no clicks beside the body.
  QRect extent() const;
  void applyExtent();
  void applyInputShape();
  void takeKeyboardThroughHolder();

  NimbarHostingView* hosting_;
  QRect frame_;  // kept apart from the window's box only with a tight extent
  bool tightExtent_ = false;
  QRegion inputRegion_;
  bool takesFocus_ = false;
  std::unique_ptr<NimbarKeyboardHolder> keyboardHolder_;  // through Xwayland only
  bool marked_ = false;
  bool regionSet_ = false;
};

// The application's ordinary windows (settings, previews, first run):
// Ctrl+W closes a closable one, Ctrl+Q quits the application.
class NimbarAuxiliaryWindow : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarAuxiliaryWindow(QWidget* parent = nullptr);
  // Handles the key; true when it was taken. The main menu's Ctrl+W and
  // Ctrl+Q come first where the window has the menu bar.
  bool handleKey(int qtKey, Qt::KeyboardModifiers modifiers);
  // The application's main menu, given by the host program (Linux has no
  // menu bar of its own for the application): the window takes it over and
  // shows it above its content, in place of an earlier one.
  Q_INVOKABLE void setMainMenuBar(QMenuBar* bar);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// True when any auxiliary window shows and is not minimised.
bool nimbarAuxiliaryWindowVisible();
// Such a window, the active one first; null when none shows.
QWidget* nimbarVisibleAuxiliaryWindow();

}  // namespace nimbar
