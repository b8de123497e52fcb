#include "core/serial_queue.h"

#include <QMetaObject>
#include <QThread>

namespace nimbar {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
  thread_ = new QThread();
  thread_->setObjectName(QString::fromStdString(name_));
  context_ = new QObject();
  context_->moveToThread(thread_);
  thread_->start();
}

SerialQueue::~SerialQueue() {
  // Delete the context (and everything parented to it) on its own thread.
  QMetaObject::invokeMethod(
      context_,
      [ctx = context_, t = thread_] {
        delete ctx;
        t->quit();
      },
      Qt::QueuedConnection);
  thread_->wait();
  delete thread_;
}

void SerialQueue::async(std::function<void()> work) {
  QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()>& work) {
  if (isCurrent()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(context_, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

bool SerialQueue::isCurrent() const { return QThread::currentThread() == thread_; }

}  // namespace nimbar
