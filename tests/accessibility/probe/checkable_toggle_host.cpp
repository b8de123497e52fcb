// Hosts the first-run card on its connect step over three agent tools, and
// the settings window on its General page over a real model, for a screen
// reader's Toggle. Logs "pending N" whenever the flow's count of tools to
// connect changes, "connect skipping IDS" for a connect run, and
// "hideInFullscreen on|off" whenever the model's preference changes.
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/onboarding_host.h"
#include "onboarding/views/onboarding_view.h"
#include "settings/settings_window.h"
#include "view_host.h"

#include <QTimer>

#include <memory>

using namespace nimbar;

namespace {

class ToolsHost : public NimbarOnboardingHost {
 public:
  bool hasPanel() override { return true; }
  std::vector<NimbarOnboardingAgent> agentList() override { return agents_; }
  std::string installAgentHooks(const std::set<std::string>& skipping) override {
    std::string ids;
    for (auto& agent : agents_) {
      agent.connected = !skipping.contains(agent.id);
      if (!agent.connected) ids += (ids.empty() ? "" : ",") + agent.id;
    }
    test::hostLog("connect skipping " + ids);
    return {};
  }

 private:
  std::vector<NimbarOnboardingAgent> agents_ = {
      {"claude", "Claude Code", false}, {"codex", "Codex", false}, {"gemini", "Gemini CLI", false}};
};

void logPreference(NimbarModel& model) {
  auto last = std::make_shared<int>(-1);
  auto* timer = new QTimer(&model);
  QObject::connect(timer, &QTimer::timeout, [&model, last] {
    const int now = model.pref->hideInFullscreen ? 1 : 0;
    if (now == *last) return;
    *last = now;
    test::hostLog(std::string("hideInFullscreen ") + (now ? "on" : "off"));
  });
  timer->start(20);
}

}  // namespace

int main(int argc, char** argv) {
  return test::runViewHost(argc, argv, QSize(560, 560), [](const QStringList&) -> QWidget* {
    setNimbarEnglish(true);
    static ToolsHost host;
    static DefaultsStore store(DefaultsStore::defaultPath().parent_path() / "tour.json");
    static NimbarOnboarding flow(host, {&store, &store}, NimbarScheduler::system(), false);
    auto* view = new NimbarOnboardingView(flow);
    auto pending = std::make_shared<int>(-1);
    flow.onChange([view, pending] {
      view->rebuild();
      const int now = static_cast<int>(flow.selectedPending().size());
      if (now != *pending) test::hostLog("pending " + std::to_string(now));
      *pending = now;
    });
    flow.refreshAgents();
    flow.go(NimbarOnboardingStep::connect, false);
    view->rebuild();

    auto* model = new NimbarModel([](const char*) {}, {}, nullptr, view);
    logPreference(*model);
    QTimer::singleShot(0, [model] { NimbarSettingsWindow::show(model, NimbarSettingsSection::general); });
    return view;
  });
}
