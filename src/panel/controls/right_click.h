#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QMouseEvent;
class QWidget;

namespace nimbar {

// Hands right clicks on a widget to a closure. A right button press (or a
// right double click) on the widget, or one a child of it leaves unhandled,
// goes to the action together with its event and goes no further: neither
// the widget nor its context menu sees it, nor the matching release. Every
// other event (left clicks, scrolling, hovering) reaches the widget as if
// the catcher were not there.
class NimbarRightClick : public QObject {
  Q_OBJECT
 public:
  using Action = std::function<void(QMouseEvent*)>;

  // Installs the catcher on `view` (a child object of it), or updates the
  // one already there: the new action takes effect for the next right
  // click. The catcher's object name is `identifier` (empty clears it).
  static NimbarRightClick* attach(QWidget* view, Action action, const QString& identifier = {});
  // The catcher installed on `view`, or null.
  static NimbarRightClick* of(const QWidget* view);

  void setAction(Action action) { action_ = std::move(action); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit NimbarRightClick(QWidget* view);

  QPointer<QWidget> view_;
  Action action_;
};

}  // namespace nimbar
