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
//
// A queue whose thread could not be made (the process ran out of threads or
// memory) says so in the log once and refuses every piece of work: async()
// and sync() drop it unrun and return false, rather than keep it for a
// thread that never comes.
class SerialQueue {
 public:
  // Returns once the queue's thread runs its event loop, or at once when
  // the thread could not be made.
  explicit SerialQueue(std::string name);
  ~SerialQueue();  // finishes queued work, then joins the thread

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& name() const { return name_; }

  // Queues work; returns at once. False when refused.
  bool async(std::function<void()> work);
  // Runs work on the queue and waits for it (must not be called from the
  // queue). False when refused: the work did not run.
  bool sync(const std::function<void()>& work);
  // Whether the queue's thread runs (else every piece of work is refused).
  bool running() const { return running_; }
  // The object living on the queue's thread (a parent for notifiers and timers).
  QObject* context() const;
  bool isCurrent() const;

 private:
  std::string name_;
  QThread* thread_ = nullptr;
  QueuedWorkReceiver* context_ = nullptr;
  bool running_ = false;
};

}  // namespace nimbar
