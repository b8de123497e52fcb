#pragma once

#include "panel/controls/tip_label.h"

#include "model/scheduler.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <limits>

class QWidget;

namespace nimbar {

class NimbarTipLabel;

// The application's hover tip: one borderless window that never takes the
// focus or the pointer, showing at most one tip at a time just below (or,
// without room, just above) the hovered view. Idle, scheduled (an owner and
// a planned show) or shown (the window up and an application-wide watch
// that hides it on any click, key press or scroll, letting the event on).
// Main thread only.
class NimbarTipWindow : public QObject {
  Q_OBJECT
 public:
  // The instance of the process, created on first use; it goes with the
  // application object.
  static NimbarTipWindow& shared();

  // The clock and delayed work; null: the system scheduler. Changing it
  // forgets when the tip was last hidden (that time was on the old clock).
  void setScheduler(NimbarScheduler* scheduler);

  // Makes `anchor` the owner and plans to show its tip: at once while a tip
  // is up or within 0.3 s of one hiding, else after 0.5 s. An empty key
  // shows none.
  void schedule(const QString& title, const QString& key, QWidget* anchor);
  // Hides the tip only when `anchor` owns it (scheduled or shown).
  void hide(const QWidget* anchor);
  // Calls off the planned show and hides the tip.
  void hideNow();

  // The view whose tip is scheduled or shown; null when idle.
  QWidget* owner() const { return owner_; }
  bool isShown() const;
  // The tip window once it was first shown, else null.
  const NimbarTipLabel* label() const { return panel_; }

  ~NimbarTipWindow() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit NimbarTipWindow(QObject* parent);
  double delay() const;
  void show(const QString& title, const QString& key, QWidget* anchor);
  void watchInput(bool on);
  NimbarScheduler& scheduler() const;

  NimbarScheduler* scheduler_ = nullptr;
  QPointer<NimbarTipLabel> panel_;
  NimbarWork pending_;
  // Identity of the owner (compared only, never used as a pointer) and
  // whether it still exists.
  const QWidget* ownerKey_ = nullptr;
  QPointer<QWidget> owner_;
  QMetaObject::Connection ownerGone_;
  double hiddenAt_ = -std::numeric_limits<double>::infinity();
  bool watching_ = false;
};

// Gives `view` a hover tip with `title` and an optional shortcut `key`.
// Calling it again for the same view replaces title and key. Entering the
// view schedules its tip (an empty title hides the view's tip instead);
// leaving, hiding or destroying the view hides the tip when the view owns it.
void nimbarTip(QWidget* view, const QString& title, const QString& key = {});

// Where a tip of `size` goes for a view at `anchor`, all in screen
// coordinates with y growing downwards: 6 below the anchor, or 6 above it
// when it would pass the bottom of the `visible` frame; centred on the
// anchor, but at least 4 from the left and right edges of `screen`.
QRectF nimbarTipFrame(const QRectF& anchor, const QSizeF& size, const QRectF& screen,
                      const QRectF& visible);

}  // namespace nimbar
