#pragma once

#include <QObject>

#include <functional>

class QEvent;

namespace nimbar {

// Receives work handed over from other threads and runs it on its own
// thread's event loop, in the order it was posted.
class QueuedWorkReceiver : public QObject {
 public:
  using QObject::QObject;
  bool event(QEvent* event) override;
};

// Posts `work` to `receiver`'s thread. What the posting thread did before
// happens before the work runs, also as ThreadSanitizer sees it: it cannot
// see the locks inside Qt's event queue (the system's Qt is not built with
// it), so the hand-over is told to it here. Work dropped unrun (its receiver
// deleted first) is destroyed on the deleting thread.
void postQueuedWork(QueuedWorkReceiver* receiver, std::function<void()> work);

// The same telling for other hand-overs through Qt (a thread pool's): the
// handing thread calls handOverAcrossThreads(token) before the hand-over,
// the receiving thread takeOverAcrossThreads(token) before it reads
// anything handed over. `token` is an address both sides know without
// reading the handed-over data (the handed-over object itself). Nothing
// outside a ThreadSanitizer build.
void handOverAcrossThreads(void* token);
void takeOverAcrossThreads(void* token);

}  // namespace nimbar
