/*
 * Runs work away from the caller in two ways: on a small thread pool for short jobs, and on named
 * serial queues for jobs that may block. One helper, made on first use, owns the pool, the queues
 * and a count of pending work per queue name. enqueue and enqueueBounded count work in before
 * handing it over, and finish waits for those counts to reach zero. Child processes are reaped on
 * a serial queue too, but that work is not counted, so a child that keeps running does not delay
 * finish.
 */
#include "core/background.h"

#include "core/fd/unique_fd.h"
#include "core/queued_work.h"
#include "core/serial_queue.h"

#include <QSocketNotifier>
#include <QThread>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbar::background {

namespace {

constexpr const char* kChildren = "zarn.nimbar.children";
constexpr int kChildLookMs = 1000;

// Kept for the life of the process: at exit nothing joins a thread that may
// still be blocked.
struct Helper {
  QThreadPool* pool = nullptr;
  std::mutex lock;
  std::condition_variable idle;
  std::map<std::string, SerialQueue*> queues;  // under lock
  std::map<std::string, std::size_t> pending;  // under lock: queued or running work per queue

  Helper() : pool(new QThreadPool()) {
    pool->setObjectName(QStringLiteral("zarn.nimbar.background"));
    // One core still gives 2 threads, and 16 cores give 4.
    pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 4));
  }

  SerialQueue& queueLocked(const std::string& name) {
    // A new name first gets a null pointer from the map, which the next line replaces.
    auto& queue = queues[name];
    if (!queue) queue = new SerialQueue(name);
    return *queue;
  }

  bool anyPendingLocked() const {
    return std::any_of(pending.begin(), pending.end(), [](const auto& entry) { return entry.second > 0; });
  }

  // Counts the work in while it is queued or running.
  std::function<void()> counted(const std::string& name, std::function<void()> work) {
    // The caller must hold the lock, as the destructor below takes it by itself later.
    ++pending[name];
    struct Done {
      Helper* helper;
      std::string name;
      Done(Helper* h, std::string n) : helper(h), name(std::move(n)) {}
      Done(const Done&) = delete;
      Done& operator=(const Done&) = delete;
      ~Done() {
        std::lock_guard guard(helper->lock);
        --helper->pending[name];
        helper->idle.notify_all();
      }
    };
    // Counted out also when the queue drops the work unrun.
    auto done = std::make_shared<Done>(this, name);
    // Copies of the returned function share one Done, so the work is counted out once, when the
    // last copy goes.
    return [done, work = std::move(work)] { work(); };
  }
};

Helper& helper() {
  static auto* instance = new Helper();
  return *instance;
}

UniqueFd openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  // The call returns -1 on failure, for example on a kernel without it, and reapChild then falls
  // back to the timer.
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return UniqueFd();
#endif
}

// On the children's queue: reaps `pid` once its pidfd says it ended.
void watchPidFd(QObject* context, pid_t pid, int fd) {
  // A pidfd turns readable when its process ends.
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pid, fd] {
    ::waitpid(pid, nullptr, WNOHANG);
    // Watching must stop before the descriptor is closed, since its number can be reused at once.
    // The notifier is deleted later because this runs inside its own signal.
    notifier->setEnabled(false);
    ::close(fd);
    notifier->deleteLater();
  });
}

// On the children's queue, without pidfds: looks for the exit now and then.
void lookForExit(QObject* context, pid_t pid) {
  auto* timer = new QTimer(context);
  timer->setInterval(kChildLookMs);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pid] {
    // 0 means the child still runs. Its pid means it was reaped just now, and -1 that there is
    // nothing left to wait for; both end the timer.
    if (::waitpid(pid, nullptr, WNOHANG) != 0) timer->deleteLater();
  });
  timer->start();
}

}  // namespace

namespace {

// Work for the pool, handed over to its thread as a serial queue's is.
class PoolWork : public QRunnable {
 public:
  explicit PoolWork(std::function<void()> work) : work_(std::move(work)) { setAutoDelete(true); }
  void run() override {
    takeOverAcrossThreads(this);
    work_();
  }

 private:
  std::function<void()> work_;
};

}  // namespace

void run(std::function<void()> work) {
  auto* handed = new PoolWork(std::move(work));
  // Must come before start: a pool thread may run and delete the object at once, so it is not
  // touched afterwards.
  handOverAcrossThreads(handed);
  helper().pool->start(handed);
}

SerialQueue& queue(const std::string& name) {
  auto& h = helper();
  std::lock_guard guard(h.lock);
  return h.queueLocked(name);
}

void enqueue(const std::string& name, std::function<void()> work) {
  auto& h = helper();
  std::unique_lock guard(h.lock);
  auto& target = h.queueLocked(name);
  auto counted = h.counted(name, std::move(work));
  // Unlocked before the handover: if the queue drops the work, Done's destructor takes this same
  // lock and would deadlock.
  guard.unlock();
  target.async(std::move(counted));
}

bool enqueueBounded(const std::string& name, std::size_t limit, std::function<void()> work) {
  auto& h = helper();
  std::unique_lock guard(h.lock);
  // With a limit of 2, one running and one queued piece refuse a third. Check and count happen
  // under one lock, so two callers cannot both take the last place.
  if (h.pending[name] >= limit) return false;
  auto& target = h.queueLocked(name);
  auto counted = h.counted(name, std::move(work));
  guard.unlock();
  return target.async(std::move(counted));
}

void reapChild(pid_t pid) {
  // waitpid reads 0 and negative values as groups of children or any child, which would reap
  // processes others wait for.
  if (pid <= 0) return;
  auto& children = queue(kChildren);
  UniqueFd fd = openPidFd(pid);
  if (!fd) {
    children.async([context = children.context(), pid] { lookForExit(context, pid); });
    return;
  }
  const int raw = fd.release();
  // After release the watcher closes the descriptor; if the queue refuses the work, it is closed
  // here.
  if (!children.async([context = children.context(), pid, raw] { watchPidFd(context, pid, raw); })) ::close(raw);
}

bool finish(std::chrono::milliseconds limit) {
  auto& h = helper();
  // Taken before the pool wait so that both waits share one limit: if the pool uses 1.5 of 2
  // seconds, the queues get the other 0.5.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const bool poolDone = h.pool->waitForDone(static_cast<int>(limit.count()));
  std::unique_lock guard(h.lock);
  // With the deadline already past, the counts are still checked once, so idle queues report true.
  const bool queuesDone = h.idle.wait_until(guard, deadline, [&h] { return !h.anyPendingLocked(); });
  return poolDone && queuesDone;
}

int poolSize() { return helper().pool->maxThreadCount(); }

int poolBusy() { return helper().pool->activeThreadCount(); }

}  // namespace nimbar::background
