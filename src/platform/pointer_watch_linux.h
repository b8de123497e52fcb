#pragma once

#include "platform/pointer_watch.h"

#include <QObject>
#include <QPointF>

#include <optional>
#include <vector>

union _XEvent;
typedef union _XEvent XEvent;
class QSocketNotifier;
class QTimer;

namespace nimbar {

// The pointer through XInput2 raw events of the root window, read on a
// private Xlib connection; polling when the server has no XInput2.
class X11PointerWatch : public QObject, public PointerWatch {
  Q_OBJECT
 public:
  // How moves are seen. Polling is the fallback; tests also ask for it.
  enum class Source { RawEvents, Polling };

  explicit X11PointerWatch(Source preferred = Source::RawEvents);
  ~X11PointerWatch() override;

  bool start(Handlers handlers) override;
  void stop() override;
  bool seesPresses() const override { return display_ != nullptr; }

 private:
  bool openRawEvents();
  void startPolling();
  void drain();
  void queryPointer(const std::vector<int>& presses);
  bool activatedElsewhere(const XEvent& event);
  bool overOwnWindow(unsigned long child);
  void report(QPointF point);

  Source preferred_;
  Handlers handlers_;
  void* display_ = nullptr;  // Display*, while raw events are read
  int xinputOpcode_ = 0;
  unsigned long activeWindowAtom_ = 0;  // _NET_ACTIVE_WINDOW, watched through Xwayland
  unsigned long lastActive_ = 0;        // its last value
  bool lastActiveOurs_ = false;         // whether that was a shown window of the application
  QSocketNotifier* notifier_ = nullptr;
  QTimer* poll_ = nullptr;
  std::optional<QPointF> last_;
};

}  // namespace nimbar
