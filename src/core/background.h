#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include <sys/types.h>

namespace nimbar {

class SerialQueue;

// The application's one helper for work off the main thread.
//
// Short work (a read, a parse: well under a second) runs on a pool of a few
// threads of the helper's own, so nothing waits behind a slow job of
// another part. Work that may block for seconds (ssh, a login shell, a
// launch that is polled) goes to a named serial queue instead: one thread
// each, so a blocked host holds up only its own queue.
namespace background {

// Queues short work on the helper's pool.
void run(std::function<void()> work);

// The named serial queue (made on first use, kept until the process ends).
SerialQueue& queue(const std::string& name);
// Queues work on the named serial queue.
void enqueue(const std::string& name, std::function<void()> work);
// Like enqueue, but refuses the work (false, nothing queued) while `limit`
// pieces of work of this name are queued or running already, or when the
// queue refuses it (its thread could not be made).
bool enqueueBounded(const std::string& name, std::size_t limit, std::function<void()> work);

// Reaps a child process the application started and does not wait for: a
// pidfd watched on the queue "zarn.nimbar.children" (without pidfds, a
// look now and then on that queue).
void reapChild(pid_t pid);

// At quit: waits at most `limit` for the pool and every queue to finish the
// work they hold. True when all of it ended; work still blocked (an ssh that
// hangs) is left behind and ends with the process.
bool finish(std::chrono::milliseconds limit = std::chrono::seconds(2));

// Threads the pool may run at once.
int poolSize();
// Pool threads running work now. A pool thread cannot be started while the
// process is out of descriptors, so what must queue work then first waits
// for a started one to stand idle.
int poolBusy();

}  // namespace background

}  // namespace nimbar
