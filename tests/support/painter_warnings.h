#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace nimbar::test {

// Counts Qt's warning that a second painter was begun on a device another
// painter still holds (a nested paint or render of the same widget or
// image), for as long as it lives; every message still goes on to the
// handler that was there before the first counter. Counters may overlap.
class PainterWarnings {
 public:
  PainterWarnings() {
    std::lock_guard lock(mutex());
    if (counters().empty()) original() = qInstallMessageHandler(&PainterWarnings::handle);
    counters().push_back(this);
  }
  ~PainterWarnings() {
    std::lock_guard lock(mutex());
    auto& all = counters();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    if (all.empty()) qInstallMessageHandler(original());
  }
  PainterWarnings(const PainterWarnings&) = delete;
  PainterWarnings& operator=(const PainterWarnings&) = delete;

  int count() const { return count_; }
  // Starts counting again (after a warning caused on purpose).
  void forget() { count_ = 0; }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<PainterWarnings*>& counters() {
    static std::vector<PainterWarnings*> all;
    return all;
  }
  static QtMessageHandler& original() {
    static QtMessageHandler handler = nullptr;
    return handler;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QtMessageHandler next = nullptr;
    {
      std::lock_guard lock(mutex());
      if (message.contains(QLatin1String("can only be painted by one painter at a time")))
        for (PainterWarnings* counter : counters()) ++counter->count_;
      next = original();
    }
    if (next) next(type, context, message);
  }

  std::atomic<int> count_{0};
};

}  // namespace nimbar::test
