// Reduce motion is the preference or the desktop's own setting, read by the
// controller from the desktop settings service: a session row's avatar and
// the keep-awake panel's cup move only with pixel animation on and neither
// asking for stillness.
#include "agents/list/agent_list_metrics.h"
#include "core/defaults_store.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_row.h"
#include "panel/nimbar_controller.h"
#include "platform/desktop_settings_fake.h"
#include "platform/power_assertions_fake.h"
#include "stand_in_desktop.h"
#include "tabs/keepawake/coffee_cup.h"
#include "tabs/keepawake/coffee_panel.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace nimbar {
namespace {

void hostSink(const char*) {}

TEST(ReduceMotion, RowsAndTheCupFollowThePreferenceAndTheDesktop) {
  test::TempHome home;
  DefaultsStore::setShared(home.configHome() / "defaults.json");
  ManualScheduler clock;
  NimbarControllerServices services = test::standInDesktop();
  auto desktop = std::make_unique<FakeDesktopSettings>();
  FakeDesktopSettings* settings = desktop.get();
  services.desktopSettings = std::move(desktop);
  services.power = std::make_unique<FakePowerAssertions>();
  services.scheduler = &clock;
  services.pointerLocation = [] { return QPointF(10, 700); };
  auto controller = std::make_unique<NimbarController>(hostSink, std::move(services));
  NimbarModel& model = controller->nimbarModel();
  setManualAwake(model, std::numeric_limits<double>::infinity());

  const AgentSession session = agentNewSession("s1", "claude", home.path().string(), AgentStatus::working, 0, 1);
  auto row = std::make_unique<AgentRow>(model, session);
  auto panel = std::make_unique<CoffeePanel>(model);
  auto* cup = panel->findChild<NimbarCoffeeCup*>();
  ASSERT_TRUE(cup);

  const std::optional<bool> desktopWishes[] = {false, true, std::nullopt};
  for (bool preference : {false, true})
    for (const auto& wish : desktopWishes)
      for (bool pixelAnim : {false, true}) {
        SCOPED_TRACE(testing::Message() << "reduceMotion " << preference << ", desktop "
                                        << (wish ? (*wish ? "on" : "off") : "unknown") << ", pixelAnim " << pixelAnim);
        NimbarPreferences p = *model.pref;
        p.reduceMotion = preference;
        p.pixelAnim = pixelAnim;
        model.pref = p;
        settings->change(wish);
        row->setSession(session);
        const bool moves = pixelAnim && !preference && !wish.value_or(false);
        EXPECT_EQ(model.rm(), preference || wish.value_or(false));
        EXPECT_EQ(row->presentation().animated, moves);
        EXPECT_EQ(row->frameInterval() < agentRestFrame, moves);
        EXPECT_EQ(cup->animated(), moves);
      }
  // The views go before the model, the keep-awake services before the store
  // they write to.
  row.reset();
  panel.reset();
  controller->stop();
  controller.reset();
  DefaultsStore::setShared({});
}

}  // namespace
}  // namespace nimbar
