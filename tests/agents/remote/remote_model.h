#pragma once

#include "model/model_agent_remotes.h"
#include "model/nimbar_model.h"
#include "model/scheduler.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace nimbar::test {

// A model with the remote-host services over `home`, a hand-moved clock,
// main-queue work run at once, and background work run at once too unless
// `holdBackground` is set (then it waits in `background`).
struct RemoteModel {
  RemoteModel(const std::filesystem::path& home, const std::string& ssh, const std::filesystem::path& socket);
  ~RemoteModel();

  void setHosts(const std::string& text);
  void setEnabled(bool on);
  std::map<std::string, std::string> status() const { return *model->agentRemoteStatus; }
  // Runs the background work that waits, in order.
  void runBackground();

  ManualScheduler clock;
  std::unique_ptr<NimbarModel> model;
  bool holdBackground = false;
  std::deque<std::function<void()>> background;
};

}  // namespace nimbar::test
