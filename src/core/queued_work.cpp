#include "core/queued_work.h"

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace nimbar {

namespace {

QEvent::Type workEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class WorkEvent : public QEvent {
 public:
  explicit WorkEvent(std::function<void()> work) : QEvent(workEventType()), work_(std::move(work)) {}
  // Also reached for work dropped unrun, on whichever thread drops it.
  ~WorkEvent() override { takeOverAcrossThreads(this); }

  void run() { work_(); }

 private:
  std::function<void()> work_;
};

}  // namespace

void handOverAcrossThreads([[maybe_unused]] void* token) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(token);
#endif
}

void takeOverAcrossThreads([[maybe_unused]] void* token) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(token);
#endif
}

bool QueuedWorkReceiver::event(QEvent* event) {
  takeOverAcrossThreads(event);  // before anything of the event is read
  if (event->type() != workEventType()) return QObject::event(event);
  // The work may delete this receiver: nothing of it is touched after.
  static_cast<WorkEvent*>(event)->run();
  return true;
}

void postQueuedWork(QueuedWorkReceiver* receiver, std::function<void()> work) {
  auto* event = new WorkEvent(std::move(work));
  handOverAcrossThreads(event);
  QCoreApplication::postEvent(receiver, event);
}

}  // namespace nimbar
