#pragma once

#include "companion/sessions/session_seams.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The four caches of the request API. Each access is one lookup, store or
// removal under the lock; no other work runs while it is held.
struct AgentBridgeCaches {
  struct Path {
    std::optional<std::string> path;
    std::string source;
    double at = 0;
  };
  struct Record {
    std::optional<bridgeseam::ClaudeDesktopRecord> record;
    double at = 0;
  };
  struct Route {
    bridgeseam::AgentInputRoute route;
    double at = 0;
  };
  struct Items {
    std::string stamp;
    std::vector<bridgeseam::AgentTranscriptItem> items;
  };
  std::mutex lock;
  std::map<std::string, Path> archivedPaths;
  std::map<std::string, Record> desktopRecords;
  std::map<std::string, Route> routes;
  std::map<std::string, Items> transcripts;

  template <typename F>
  auto with(F&& f) {
    std::lock_guard guard(lock);
    return f(*this);
  }
};

}  // namespace nimbar
