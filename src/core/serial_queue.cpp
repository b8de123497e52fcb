#include "core/serial_queue.h"

#include "core/log.h"
#include "core/queued_work.h"

#include <QCoreApplication>
#include <QThread>

#include <latch>

namespace nimbar {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
  thread_ = new QThread();
  thread_->setObjectName(QString::fromStdString(name_));
  context_ = new QueuedWorkReceiver();
  context_->moveToThread(thread_);
  // The thread makes its event loop (and the descriptors the loop holds)
  // before `started`; waiting for it here means a queue, once made, takes
  // no descriptor later, at a moment nobody chose. A thread that could not
  // be created never starts.
  auto started = std::make_shared<std::latch>(1);
  QObject::connect(thread_, &QThread::started, thread_, [started] { started->count_down(); }, Qt::DirectConnection);
  thread_->start();
  running_ = thread_->isRunning();
  if (running_)
    started->wait();
  else
    logLine(logCore(), "serial queue " + name_ + ": its thread could not be made; the queue refuses all work");
}

SerialQueue::~SerialQueue() {
  if (!running_) {
    // Nothing was ever posted to the context, and no thread runs it.
    delete context_;
    delete thread_;
    return;
  }
  // While the application object is being destroyed nothing posted reaches
  // the queue's thread any more, so waiting for a posted quit would never
  // end: stop the thread directly and delete the context once it has ended.
  if (QCoreApplication::closingDown()) {
    thread_->quit();
    thread_->wait();
    delete context_;
    delete thread_;
    return;
  }
  // Delete the context (and everything parented to it) on its own thread,
  // after the work queued before it.
  async([ctx = context_, t = thread_] {
    delete ctx;
    t->quit();
  });
  thread_->wait();
  delete thread_;
}

QObject* SerialQueue::context() const { return context_; }

bool SerialQueue::async(std::function<void()> work) {
  if (!running_) return false;
  postQueuedWork(context_, std::move(work));
  return true;
}

bool SerialQueue::sync(const std::function<void()>& work) {
  if (!running_) return false;
  if (isCurrent()) {
    work();
    return true;
  }
  // Counts down when the queued wrapper goes: after the work ran, or
  // unrun when the queue drops it. Both sides hold the latch, so it
  // outlives the count-down.
  struct CountDown {
    std::shared_ptr<std::latch> done;
    explicit CountDown(std::shared_ptr<std::latch> latch) : done(std::move(latch)) {}
    CountDown(const CountDown&) = delete;
    CountDown& operator=(const CountDown&) = delete;
    ~CountDown() { done->count_down(); }
  };
  auto done = std::make_shared<std::latch>(1);
  async([&work, countDown = std::make_shared<CountDown>(done)] { work(); });
  done->wait();
  return true;
}

bool SerialQueue::isCurrent() const { return QThread::currentThread() == thread_; }

}  // namespace nimbar
