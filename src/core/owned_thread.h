#pragma once

#include <functional>
#include <string>
#include <thread>

namespace nimbar {

// A thread that runs one blocking loop (a poll loop, a blocking reader) for
// the object that owns it. The owner ends the loop and then lets the thread
// go: it is joined, never detached. Short or slow one-off work goes to the
// background helper (core/background.h) instead.
class OwnedThread {
 public:
  OwnedThread() = default;
  // `name` (at most 15 bytes show) names the thread for ps and debuggers.
  OwnedThread(std::string name, std::function<void()> body);
  ~OwnedThread();  // joins

  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;
  OwnedThread(OwnedThread&& other) noexcept = default;
  OwnedThread& operator=(OwnedThread&& other) noexcept;  // joins the thread it held first

  bool running() const { return thread_.joinable(); }
  // Waits for the loop to end (the owner has told it to).
  void join();

 private:
  std::thread thread_;
};

}  // namespace nimbar
