/*
 * Checks strict decoding of plug-in cards, the shared model that holds them, the countdown text
 * and the sleep notices. Card updates enter as JSON text and presses leave as JSON through an
 * installed callback. The callbacks are plain functions, so they record into variables at
 * namespace level, and the card test uninstalls its own at the end because the model is shared.
 */
#include "companion/plugins/plugin_surfaces.h"

#include "platform/session_watch_fake.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nimbar {
namespace {

// The epoch is 2^64 - 1, which a double would round to 2^64. The unknown key "extra" must not make
// the card invalid.
const char* kCard = R"({"id":"t1","instance":"i","workspaceEpoch":18446744073709551615,"revision":3,
  "projection":{"surface":"nimbar","title":"Focus","text":"25 min","deadline":1000.5,
  "actions":[{"command":"stop","label":"Stop"},{"command":"skip","label":"Skip"}]},"extra":true})";

// `revision` is pasted in as raw JSON, so a caller can pass a string, a boolean or null as well as
// a number.
std::string withRevision(const std::string& revision) {
  return R"([{"id":"a","instance":"i","workspaceEpoch":1,"revision":)" + revision +
         R"(,"projection":{"surface":"nimbar","title":"T","text":"x","actions":[]}}])";
}

TEST(PluginCards, DecodesStrictly) {
  auto cards = decodePluginCards(std::string("[") + kCard + "]");
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->size(), 1u);
  const auto& c = (*cards)[0];
  EXPECT_EQ(c.workspaceEpoch, 18446744073709551615ull);  // exact: never through a double
  EXPECT_EQ(c.key(), "t1:nimbar");
  EXPECT_EQ(c.projection.deadline, 1000.5);
  EXPECT_EQ(c.projection.actions.size(), 2u);
  EXPECT_TRUE(decodePluginCards("[]"));
  EXPECT_TRUE(decodePluginCards(withRevision("0")));
  auto noDeadline = decodePluginCards(withRevision("0"));
  EXPECT_FALSE((*noDeadline)[0].projection.deadline);
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit revision can hold.
  for (const std::string bad : {"-1", "1.5", "\"1\"", "18446744073709551616", "true", "null"})
    EXPECT_FALSE(decodePluginCards(withRevision(bad))) << bad;
  for (const std::string bad : {"[", "{}", "[1]", R"([{"id":"a"}])", ""})
    EXPECT_FALSE(decodePluginCards(bad)) << bad;
}

void recordPress(const char* json);
std::vector<std::string> presses;
void recordPress(const char* json) { presses.emplace_back(json); }

TEST(PluginCards, UpdateReplacesOrKeepsAndPressSendsSixKeys) {
  int changes = 0;
  setPluginSurfacesChanged([&] { ++changes; });
  auto& model = PluginSurfaceModel::shared();
  pluginSurfacesUpdate((std::string("[") + kCard + "]").c_str());
  ASSERT_EQ(model.cards().size(), 1u);
  pluginSurfacesUpdate("[{\"id\":");  // malformed: the cards stay
  pluginSurfacesUpdate(withRevision("-1").c_str());
  EXPECT_EQ(model.cards().size(), 1u);
  // Only the first update counted: the two rejected ones neither touch the cards nor announce a
  // change.
  EXPECT_EQ(changes, 1);

  model.send(model.cards()[0], "stop");  // no callback: dropped
  pluginSurfacesInstall(recordPress);
  model.send(model.cards()[0], "stop");
  ASSERT_EQ(presses.size(), 1u);
  auto sent = nlohmann::json::parse(presses[0]);
  EXPECT_EQ(sent, nlohmann::json::parse(R"({"id":"t1","instance":"i","workspaceEpoch":18446744073709551615,
    "revision":3,"surface":"nimbar","command":"stop"})"));
  // The comparison above would also accept a floating-point epoch, because the library converts
  // mixed number types before comparing, so the type is checked separately.
  EXPECT_TRUE(sent["workspaceEpoch"].is_number_unsigned());

  pluginSurfacesUpdate("[]");
  EXPECT_TRUE(model.cards().empty());
  EXPECT_EQ(changes, 2);
  setPluginSurfacesChanged({});
  pluginSurfacesInstall(nullptr);
}

TEST(PluginCards, CountdownText) {
  const double now = 1'700'000'000'000.0;
  struct Case { double deadline; const char* text; };
  // Times are in milliseconds and part seconds round up: 90500 is 90.5 s, shown as 91 s or
  // "01:31". Past deadlines stop at zero, and minutes run on past 59 without hours.
  for (const auto& c : {Case{now - 5000, "00:00"}, Case{now + 90500, "01:31"}, Case{now + 1, "00:01"},
                        Case{now + 7200000, "120:00"}, Case{now, "00:00"}})
    EXPECT_EQ(pluginCountdownText(c.deadline, now), c.text) << c.deadline - now;
}

std::vector<bool> power;
void recordPower(bool sleeping) { power.push_back(sleeping); }
// Adds two entries, so a single call would spoil the expected sequence.
void otherPower(bool) { power.push_back(true); power.push_back(true); }

TEST(PluginPower, FirstInstallWins) {
  FakeSessionWatch* watch = nullptr;
  pluginPowerInstall(recordPower, [&] {
    auto w = std::make_unique<FakeSessionWatch>();
    watch = w.get();
    return w;
  });
  ASSERT_TRUE(watch && watch->started());
  bool madeSecond = false;
  pluginPowerInstall(otherPower, [&] {
    madeSecond = true;
    return std::make_unique<FakeSessionWatch>();
  });
  EXPECT_FALSE(madeSecond);
  // The raw pointer is still used after ownership passed to the installer, so the first watch has
  // to stay alive.
  watch->sleep();
  watch->wake();
  EXPECT_EQ(power, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace nimbar
