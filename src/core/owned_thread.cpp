/*
 * Ties a std::thread to its owner by joining it before it is destroyed or replaced.
 */
#include "core/owned_thread.h"

#include <pthread.h>

namespace nimbar {

OwnedThread::OwnedThread(std::string name, std::function<void()> body)
    : thread_([name = std::move(name), body = std::move(body)] {
        // Linux refuses a longer name instead of cutting it.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        body();
      }) {}

OwnedThread::~OwnedThread() { join(); }

OwnedThread& OwnedThread::operator=(OwnedThread&& other) noexcept {
  if (this != &other) {
    // Assigning over a std::thread that is still joinable terminates the program.
    join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void OwnedThread::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace nimbar
