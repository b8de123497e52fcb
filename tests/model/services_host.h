#pragma once

#include "agents/hub/agent_file_watch.h"
#include "model/model_services.h"
#include "model_host.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace nimbar::test {

// A file watch the test drives: it reports what the test marks changed and
// refuses every file while `refuse` is set.
class FakeFileWatch : public AgentFileWatch {
 public:
  bool refuse = false;
  std::set<std::string> files;
  std::set<std::string> changed;
  int adds = 0;

  bool add(const std::string& path) override;
  void remove(const std::string& path) override { files.erase(path); }
  bool watching(const std::string& path) const override { return files.count(path) > 0; }
  std::set<std::string> takeChanged() override;
};

// A model with the agent services installed on a temporary home, every seam
// recording into `trace`, the title queue held until drain() and every other
// queue inline.
struct ServicesHost {
  ModelHost host;
  NimbarModel& model;
  std::vector<std::string> trace;
  std::deque<std::function<void()>> titleJobs;
  int titleReads = 0;
  FakeFileWatch* watch = nullptr;

  ServicesHost();
  void drain();
  int count(const std::string& entry) const;
  bool has(const std::string& entry) const { return count(entry) > 0; }
  void receive(const std::string& event, nlohmann::json payload = nlohmann::json::object(),
               const std::string& source = "claude");
  AgentSession add(const std::string& id, const std::string& source, AgentStatus status);
  const AgentSession* session(const std::string& id) const;
  AgentDate now() const { return host.clock.nowMs() / 1000; }
  void setPref(const std::function<void(NimbarPreferences&)>& change);
};

}  // namespace nimbar::test
