/*
 * Checks how a keep-awake session is stored and read back. In memory its times are milliseconds
 * since 1970, in JSON they are seconds since 2001, and each kind of end has its own key under
 * "until". Encoding and decoding are tested first, then the forms that decoding refuses, and last
 * the way through the defaults store, where loading may also delete a value.
 */
#include "keepawake/coffee_session.h"

#include "core/defaults_store.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// 2001-01-01 00:00:00 UTC plus `seconds`, in ms since 1970.
double at2001(double seconds) { return (seconds + nimbarSeconds1970To2001) * 1000; }

// Each case goes both ways: the session must encode to the JSON, and that JSON must decode to an
// equal session. Comparing parsed JSON makes key order and spacing irrelevant. The end at
// 800000000.5 shows that half seconds survive, and "event" is written only for a session that has
// one.
TEST(CoffeeSession, JsonFormPerCase) {
  struct Case {
    NimbarCoffeeSession session;
    const char* json;
  } cases[] = {
      {{NimbarCoffeeUntil::time(at2001(800000000.5)), at2001(799990000), std::nullopt},
       R"({"started":799990000.0,"until":{"time":{"_0":800000000.5}}})"},
      {{NimbarCoffeeUntil::untilStopped(), at2001(10), std::nullopt}, R"({"started":10.0,"until":{"forever":{}}})"},
      {{NimbarCoffeeUntil::focusEnd(), at2001(10), std::nullopt}, R"({"started":10.0,"until":{"focusEnd":{}}})"},
      {{NimbarCoffeeUntil::agentsDone(), at2001(10), std::nullopt}, R"({"started":10.0,"until":{"agentsDone":{}}})"},
      {{NimbarCoffeeUntil::time(at2001(20)), at2001(10), std::string("Stand-up")},
       R"({"event":"Stand-up","started":10.0,"until":{"time":{"_0":20.0}}})"},
  };
  for (const auto& c : cases) {
    const auto json = nimbarCoffeeJson(c.session);
    EXPECT_EQ(json, nlohmann::json::parse(c.json)) << c.json;
    const auto back = decodeNimbarCoffee(json);
    ASSERT_TRUE(back.session) << back.error;
    EXPECT_EQ(*back.session, c.session) << c.json;
  }
}

TEST(CoffeeSession, RefusesWhatIsNotTheStoredForm) {
  // Names that are known count, and exactly one is needed: an empty "until" and one with just
  // "other" have none, "time" with "forever" has two.
  const std::string count = "Invalid number of keys found, expected one.";
  struct Case {
    const char* json;
    std::string error;  // empty: any refusal
  } cases[] = {
      {R"({"until":{},"started":1})", count},
      {R"({"until":{"other":{}},"started":1})", count},
      {R"({"until":{"time":{"_0":5},"forever":{}},"started":1})", count},
      {R"({"until":{"forever":{}}})", ""},
      {R"({"started":1})", ""},
      {R"({"until":{"forever":{}},"started":true})", ""},
      {R"({"until":{"forever":{}},"started":"1"})", ""},
      {R"({"until":{"time":{}},"started":1})", ""},
      {R"({"until":{"time":{"_0":"x"}},"started":1})", ""},
      {R"({"until":{"forever":1},"started":1})", ""},
      {R"({"until":{"forever":{}},"started":1,"event":3})", ""},
      {R"([1])", ""},
  };
  // A refusal must give a reason as well, even where the exact text is left open.
  for (const auto& c : cases) {
    const auto d = decodeNimbarCoffee(nlohmann::json::parse(c.json));
    EXPECT_FALSE(d.session) << c.json;
    EXPECT_FALSE(d.error.empty()) << c.json;
    if (!c.error.empty()) {
      EXPECT_EQ(d.error, c.error) << c.json;
    }
  }
  // Other names beside one case are ignored; a null event is no event.
  auto d = decodeNimbarCoffee(nlohmann::json::parse(R"({"until":{"forever":{},"x":1},"started":1,"event":null})"));
  ASSERT_TRUE(d.session);
  EXPECT_FALSE(d.session->event);
}

TEST(CoffeeSession, LoadDropsOnlyFinishedTimeSessions) {
  test::TempHome home;
  auto& store = DefaultsStore::shared();
  const double now = at2001(1000);

  // An end equal to now is already over, so loading returns nothing and deletes the stored value.
  saveNimbarCoffee(NimbarCoffeeSession{NimbarCoffeeUntil::time(now), now - 5000, std::nullopt}, store);
  EXPECT_FALSE(loadNimbarCoffee(store, now));
  EXPECT_FALSE(store.contains(nimbarCoffeeKey));

  const NimbarCoffeeSession later{NimbarCoffeeUntil::time(now + 1000), now - 5000, std::nullopt};
  saveNimbarCoffee(later, store);
  EXPECT_EQ(loadNimbarCoffee(store, now), later);

  // Started a week ago (7 × 86400e3 ms) and still valid: age alone does not end a session that has
  // no end time.
  const NimbarCoffeeSession old{NimbarCoffeeUntil::untilStopped(), now - 7 * 86400e3, std::nullopt};
  saveNimbarCoffee(old, store);
  EXPECT_EQ(loadNimbarCoffee(store, now), old);

  // Not decodable: nothing loads and the stored value stays.
  const auto bad = nlohmann::json::parse(R"({"until":{"time":{"_0":5},"forever":{}},"started":1})");
  store.set(nimbarCoffeeKey, bad);
  EXPECT_FALSE(loadNimbarCoffee(store, now));
  EXPECT_EQ(store.value(nimbarCoffeeKey), bad);

  // An agentsDone session without an event saves again without "event".
  store.set(nimbarCoffeeKey, nlohmann::json::parse(R"({"until":{"agentsDone":{}},"started":1})"));
  auto loaded = loadNimbarCoffee(store, now);
  ASSERT_TRUE(loaded);
  // "event" has to be absent altogether, not present as null.
  saveNimbarCoffee(loaded, store);
  EXPECT_FALSE(store.value(nimbarCoffeeKey)->contains("event"));

  saveNimbarCoffee(std::nullopt, store);
  EXPECT_FALSE(store.contains(nimbarCoffeeKey));
  // Clearing a session that is already gone must leave the file's text as it is.
  const auto before = test::readText(store.path());
  saveNimbarCoffee(std::nullopt, store);
  EXPECT_EQ(test::readText(store.path()), before);
}

}  // namespace
}  // namespace nimbar
