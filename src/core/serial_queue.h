#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QThread;

namespace nimbar {

class QueuedWorkReceiver;

// A named serial queue: one thread with its own event loop. Work runs in the
// order given; a QSocketNotifier or QTimer created inside the work belongs
// to the queue's thread and fires there.
class SerialQueue {
 public:
  // Returns once the queue's thread runs its event loop.
  explicit SerialQueue(std::string name);
  ~SerialQueue();  // finishes queued work, then joins the thread

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& name() const { return name_; }

  // Queues work; returns at once.
  void async(std::function<void()> work);
  // Runs work on the queue and waits for it (must not be called from the queue).
  void sync(const std::function<void()>& work);
  // The object living on the queue's thread (a parent for notifiers and timers).
  QObject* context() const;
  bool isCurrent() const;

 private:
  std::string name_;
  QThread* thread_ = nullptr;
  QueuedWorkReceiver* context_ = nullptr;
};

}  // namespace nimbar
