#pragma once

#include <memory>
#include <set>
#include <string>

namespace nimbar {

// What the transcript watch learns from the file system between its ticks:
// which watched files changed, so that an unchanged one costs no system
// call. A file that can't be watched (watch limit, a file system without
// events) or whose watch is lost (deleted, renamed over) is the caller's to
// stat each tick and to add again. Main thread only.
class AgentFileWatch {
 public:
  virtual ~AgentFileWatch() = default;
  // Starts watching `path`; false when it can't be watched.
  virtual bool add(const std::string& path) = 0;
  virtual void remove(const std::string& path) = 0;
  virtual bool watching(const std::string& path) const = 0;
  // The watched paths that changed since the last call (lost ones included;
  // those are no longer watched).
  virtual std::set<std::string> takeChanged() = 0;
};

// The inotify-backed watch (QFileSystemWatcher).
std::unique_ptr<AgentFileWatch> makeAgentFileWatch();

}  // namespace nimbar
