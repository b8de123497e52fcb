/*
 * Builds a model whose remote-host services a test can drive step by step: main-queue work runs
 * inline, background work runs inline or waits in a queue, and the scheduler follows the test's
 * own clock. Work that waits runs when the test calls runBackground(). Destroying the object stops
 * its tunnels while the model still exists.
 */
#include "remote_model.h"

#include "core/language.h"

namespace nimbar::test {

RemoteModel::RemoteModel(const std::filesystem::path& home, const std::string& ssh,
                         const std::filesystem::path& socket) {
  setNimbarEnglish(true);
  model = std::make_unique<NimbarModel>([](const char*) {}, NimbarModelHooks{}, &clock);
  auto& seams = model->agentIntake.services;
  seams.home = [home] { return home.string(); };
  seams.toMain = [](std::function<void()> work) { work(); };
  seams.globalQueue = [this](const std::string&, std::function<void()> work) {
    if (holdBackground)
      background.push_back(std::move(work));
    else
      work();
  };
  installAgentRemoteServices(*model, {ssh, socket});
  model->agentHooksInstalled = true;
}

RemoteModel::~RemoteModel() {
  if (model) stopAgentTunnels(*model);
}

void RemoteModel::setHosts(const std::string& text) {
  auto pref = *model->pref;
  pref.agentSSHHosts = text;
  model->pref = pref;
}

void RemoteModel::setEnabled(bool on) {
  auto pref = *model->pref;
  pref.enabled = on;
  model->pref = pref;
}

void RemoteModel::runBackground() {
  while (!background.empty()) {
    // Taken off the queue before it runs, so work queued meanwhile lands behind it and is run by
    // this same loop.
    auto work = std::move(background.front());
    background.pop_front();
    work();
  }
}

}  // namespace nimbar::test
