#include "panel/login_item.h"
#include "platform/login_item_fake.h"
#include "platform/login_item_linux.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

void pump() { test::waitUntil([] { return false; }, 100); }

// A switch over a fake login item, with every published value recorded.
struct Switch {
  FakeLoginItem* fake = new FakeLoginItem();
  NimbarLoginItem item{std::unique_ptr<LoginItem>(fake), "/opt/zarn/ZarnNimbar"};
  std::vector<bool> shown;

  Switch() {
    QObject::connect(&item, &NimbarLoginItem::changed, [this] { shown.push_back(item.enabled()); });
  }
  // Waits for the login item to have seen `calls` requests, then lets the
  // answers reach the main thread.
  bool settle(size_t calls) {
    const bool seen = test::waitUntil([&] { return fake->calls().size() >= calls; });
    pump();
    return seen;
  }
};

TEST(NimbarLoginItem, EndsWithWhatTheLoginItemReports) {
  struct Case {
    const char* name;
    std::function<void(FakeLoginItem&)> script;
    bool on;
    bool enabled;
    std::string error;
  };
  const Case cases[] = {
      {"registered", [](FakeLoginItem&) {}, true, true, ""},
      {"registered but not approved", [](FakeLoginItem& f) { f.reportAfterEnable(false); }, true, false, ""},
      {"registration refused", [](FakeLoginItem& f) { f.failNext("refused"); }, true, false, "refused"},
      {"unregistration refused",
       [](FakeLoginItem& f) {
         f.setEnabled(true);
         f.failNext("busy");
       },
       false, true, "busy"},
  };
  for (const auto& c : cases) {
    Switch s;
    c.script(*s.fake);
    s.item.set(c.on);
    EXPECT_EQ(s.item.enabled(), c.on) << c.name << ": the switch follows the click at once";
    ASSERT_TRUE(s.settle(1)) << c.name;
    EXPECT_EQ(s.item.enabled(), c.enabled) << c.name;
    EXPECT_EQ(s.item.error(), c.error) << c.name;
  }
}

TEST(NimbarLoginItem, TwoQuickClicksRunInOrderWithoutTheSwitchFlickering) {
  Switch s;
  s.item.set(true);
  s.item.set(false);
  ASSERT_TRUE(s.settle(2));
  EXPECT_EQ(s.fake->calls(), (std::vector<std::string>{"enable /opt/zarn/ZarnNimbar", "disable"}));
  EXPECT_FALSE(s.item.enabled());
  // The first answer ("on") came after the second click: it does not move the switch.
  EXPECT_EQ(s.shown, (std::vector<bool>{true, false}));
}

TEST(NimbarLoginItem, RefreshReadsTheStateAndAnErrorStaysUntilTheNextSet) {
  Switch s;
  s.fake->failNext("refused");
  s.item.set(true);
  ASSERT_TRUE(s.settle(1));
  EXPECT_EQ(s.item.error(), "refused");

  s.fake->setEnabled(true);  // turned on elsewhere
  s.item.refresh();
  ASSERT_TRUE(test::waitUntil([&] { return s.item.enabled(); }));
  EXPECT_EQ(s.item.error(), "refused");

  s.item.set(false);
  ASSERT_TRUE(s.settle(2));
  EXPECT_EQ(s.item.error(), "");
  EXPECT_FALSE(s.item.enabled());
}

// The real autostart entry in a configuration folder whose path has a space.
TEST(NimbarLoginItem, QuickTogglesOfTheAutostartEntry) {
  test::TempHome home;
  LinuxLoginItem* entry = new LinuxLoginItem(home / "my config");
  NimbarLoginItem item(std::unique_ptr<LoginItem>(entry), home / "Zarn Nimbar" / "ZarnNimbar");
  item.set(true);
  item.set(false);
  item.set(true);
  EXPECT_TRUE(item.enabled());
  ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(entry->entry()); }));
  item.set(false);
  ASSERT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(entry->entry()); }));
  pump();
  EXPECT_FALSE(item.enabled());
  EXPECT_EQ(item.error(), "");
}

}  // namespace
}  // namespace nimbar
