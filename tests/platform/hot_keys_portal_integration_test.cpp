// The global shortcut through a stand-in GlobalShortcuts portal on a private
// session bus, as on a Wayland desktop.
#include "platform/hot_keys_fake.h"
#include "platform/hot_keys_portal.h"
#include "platform/key_layer.h"
#include "private_bus.h"
#include "stand_in_portal.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <vector>

namespace nimbar {
namespace {

constexpr uint32_t kKeyG = 5, kKeyComma = 43, kKeyF1 = 0x7A;

TEST(PortalTrigger, NamesTheKeyInThePortalsTriggerFormat) {
  struct Row {
    uint32_t keyCode, modifiers;
    std::string trigger;
  };
  const std::vector<Row> rows = {
      {kKeySpace, hotKeyOption, "ALT+space"},
      {kKeyG, hotKeyCommand | hotKeyShift, "CTRL+SHIFT+g"},
      {kKeyComma, hotKeyControl, "LOGO+comma"},
      {kKeyF1, hotKeyOption | hotKeyCommand, "CTRL+ALT+F1"},
      {kKeyEscape, 0, "Escape"},
      {200, hotKeyOption, ""},  // no key has this code
  };
  for (const auto& row : rows) EXPECT_EQ(nimbarPortalTrigger(row.keyCode, row.modifiers), row.trigger) << row.trigger;
}

class PortalHotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = test::missingTools({"dbus-daemon"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    ASSERT_TRUE(test::usePrivateSessionBus());
    portal = std::make_unique<test::StandInPortal>();
    ASSERT_TRUE(portal->start());
    auto fake = std::make_unique<FakeHotKeys>();
    passing = fake.get();
    keys = std::make_unique<PortalHotKeys>(std::move(fake));
    keys->setHandler([this](uint32_t id) { pressed.push_back(id); });
    keys->setRefusedHandler([this](uint32_t id) { refused.push_back(id); });
  }
  void TearDown() override {
    keys.reset();
    portal.reset();
  }

  bool bindingsReach(size_t count) {
    return test::waitUntil([&] { return portal->bindings().size() >= count; }, 10000) &&
           portal->bindings().size() == count;
  }

  std::unique_ptr<test::StandInPortal> portal;
  FakeHotKeys* passing = nullptr;
  std::unique_ptr<PortalHotKeys> keys;
  std::vector<uint32_t> pressed, refused;
};

// The recorded key is the preferred trigger; Activated presses it.
TEST_F(PortalHotKeysTest, BindsTheKeyAndPressesItOnActivation) {
  ASSERT_TRUE(keys->available());
  ASSERT_TRUE(keys->registerShortcut(1, kKeySpace, hotKeyOption, "Open or close Zarn Nimbar"));
  EXPECT_TRUE(keys->registered(1));
  ASSERT_TRUE(bindingsReach(1));
  const auto binding = portal->bindings().front();
  ASSERT_EQ(binding.shortcuts.size(), 1u);
  EXPECT_EQ(binding.shortcuts[0].name, "hot-key-1");
  EXPECT_EQ(binding.shortcuts[0].preferredTrigger, "ALT+space");
  EXPECT_EQ(binding.shortcuts[0].description, "Open or close Zarn Nimbar");

  ASSERT_TRUE(portal->activate("hot-key-1"));
  ASSERT_TRUE(test::waitUntil([&] { return !pressed.empty(); }, 10000));
  ASSERT_TRUE(portal->activate("hot-key-1"));
  ASSERT_TRUE(test::waitUntil([&] { return pressed.size() == 2; }, 10000));
  EXPECT_EQ(pressed, (std::vector<uint32_t>{1, 1}));
  EXPECT_TRUE(refused.empty());
}

// Taking the same key again (as every preferences change does) asks the
// portal nothing; a newly recorded key closes the session and binds anew at
// once, and only the new session's activations count.
TEST_F(PortalHotKeysTest, ANewKeyIsBoundAgainAtOnce) {
  ASSERT_TRUE(keys->registerShortcut(1, kKeySpace, hotKeyOption, "Open"));
  ASSERT_TRUE(bindingsReach(1));
  const QString first = portal->bindings().front().session;

  keys->unregisterKey(1);
  ASSERT_TRUE(keys->registerShortcut(1, kKeySpace, hotKeyOption, "Open"));
  keys->unregisterKey(1);
  ASSERT_TRUE(keys->registerShortcut(1, kKeyG, hotKeyCommand | hotKeyShift, "Open"));
  ASSERT_TRUE(bindingsReach(2));
  EXPECT_EQ(portal->sessionsCreated(), 2);
  EXPECT_EQ(portal->closedSessions(), QStringList{first});
  const auto second = portal->bindings().back();
  EXPECT_NE(second.session, first);
  ASSERT_EQ(second.shortcuts.size(), 1u);
  EXPECT_EQ(second.shortcuts[0].preferredTrigger, "CTRL+SHIFT+g");

  ASSERT_TRUE(portal->activate("hot-key-1"));
  ASSERT_TRUE(test::waitUntil([&] { return !pressed.empty(); }, 10000));

  // Releasing it ends the session: the desktop holds no key of ours.
  keys->unregisterKey(1);
  EXPECT_FALSE(keys->registered(1));
  ASSERT_TRUE(test::waitUntil([&] { return portal->closedSessions().size() == 2; }, 10000));
  EXPECT_EQ(portal->closedSessions().back(), second.session);
}

// The user turns the binding down in the desktop's dialog: the refusal
// reaches the handler, and the key stays registered so unrelated changes
// do not ask again; another key asks again.
TEST_F(PortalHotKeysTest, ATurnedDownBindingIsReported) {
  portal->turnDownBindings(true);
  ASSERT_TRUE(keys->registerShortcut(1, kKeySpace, hotKeyOption, "Open"));
  ASSERT_TRUE(test::waitUntil([&] { return !refused.empty(); }, 10000));
  EXPECT_EQ(refused, std::vector<uint32_t>{1});
  EXPECT_TRUE(keys->registered(1));

  portal->turnDownBindings(false);
  keys->unregisterKey(1);
  ASSERT_TRUE(keys->registerShortcut(1, kKeySpace, hotKeyOption, "Open"));
  ASSERT_TRUE(keys->registerShortcut(1, kKeyComma, hotKeyCommand, "Open"));
  ASSERT_TRUE(bindingsReach(2));
  EXPECT_EQ(portal->bindings().back().shortcuts.at(0).preferredTrigger, "CTRL+comma");
  EXPECT_EQ(refused.size(), 1u);
}

// The passing keys (Escape for a pop-up, Ctrl+, over the panel) never go to
// the portal: each would ask the user.
TEST_F(PortalHotKeysTest, PassingKeysStayOffThePortal) {
  ASSERT_TRUE(keys->registerKey(4, kKeyComma, hotKeyCommand));
  EXPECT_TRUE(keys->registered(4));
  EXPECT_EQ(passing->keys.at(4), (FakeHotKeys::Key{kKeyComma, static_cast<uint32_t>(hotKeyCommand)}));
  passing->press(4);
  EXPECT_EQ(pressed, std::vector<uint32_t>{4});
  keys->unregisterKey(4);
  EXPECT_FALSE(passing->registered(4));
  ASSERT_TRUE(keys->registerShortcut(1, kKeySpace, hotKeyOption, "Open"));
  ASSERT_TRUE(bindingsReach(1));
  EXPECT_EQ(portal->bindings().front().shortcuts.size(), 1u);
}

// Without the portal's global shortcuts nothing is available, and the
// desktop is not asked.
TEST(PortalHotKeysAbsent, NothingIsAvailable) {
  if (auto missing = test::missingTools({"dbus-daemon"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  ASSERT_TRUE(test::usePrivateSessionBus());
  PortalHotKeys keys(std::make_unique<FakeHotKeys>(), "org.example.NoPortalHere");
  EXPECT_FALSE(keys.available());
  EXPECT_FALSE(keys.registerShortcut(1, kKeySpace, hotKeyOption, "Open"));
  EXPECT_FALSE(keys.registered(1));
}

}  // namespace
}  // namespace nimbar
