#include "core/main_queue.h"

#include "core/queued_work.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace nimbar {

namespace {

std::mutex& receiverLock() {
  static std::mutex lock;
  return lock;
}

class MainReceiver;
MainReceiver* mainReceiver = nullptr;  // under receiverLock()

// The main thread's receiver of work, a child of the application object: it
// goes with the application, and work posted to it after that is dropped.
class MainReceiver : public QueuedWorkReceiver {
 public:
  using QueuedWorkReceiver::QueuedWorkReceiver;
  ~MainReceiver() override {
    std::lock_guard guard(receiverLock());
    if (mainReceiver == this) mainReceiver = nullptr;
  }
};

// Runs on the main thread in every QCoreApplication's constructor.
void makeMainReceiver() {
  std::lock_guard guard(receiverLock());
  mainReceiver = new MainReceiver(QCoreApplication::instance());
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(makeMainReceiver)

void onMain(std::function<void()> work) {
  std::lock_guard guard(receiverLock());
  if (mainReceiver) postQueuedWork(mainReceiver, std::move(work));
}

bool isMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace nimbar
