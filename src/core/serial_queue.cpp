#include "core/serial_queue.h"

#include <QCoreApplication>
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
