// The host program links core and the panel library side by side, as
// ZarnNimbar does: both must reach one core, so a change made on either
// side is seen by the other at once (one defaults store, one language).
#include "core/defaults_store.h"
#include "core/language.h"
#include "core/language_override.h"
#include "temp_home.h"
#include "zarn_nimbar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace nimbar {
namespace {

std::string snapshot(int revision) {
  return R"({"revision":)" + std::to_string(revision) +
         R"(,"tasks":[],"notes":[],"ideas":[],"enabled":true,"calendarGranted":false,"rounds":0,)"
         R"("focusMs":0,"events":[],"locale":"en_GB"})";
}

TEST(OneCore, TheHostAndThePanelShareTheStoreAndTheLanguage) {
  test::TempHome home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", home.configHome().c_str(), 1);
  auto& store = DefaultsStore::shared();  // the host's, read before the panel writes
  ASSERT_FALSE(store.string(nimbarLastLocaleKey));
  setNimbarEnglish(false);
  zarn_nimbar_install([](const char*) {});

  // The panel takes the snapshot's locale: the host sees the language and
  // the stored locale without reading the file again.
  zarn_nimbar_update(snapshot(1).c_str());
  EXPECT_TRUE(test::waitUntil([] { return nimbarEnglish(); }));
  EXPECT_EQ(store.string(nimbarLastLocaleKey), "en_GB");

  // The host stores a language override: the panel's next snapshot follows
  // it, and the host sees the panel's choice.
  store.set(nimbarLanguageKey, "zh");
  zarn_nimbar_update(snapshot(2).c_str());
  EXPECT_TRUE(test::waitUntil([] { return !nimbarEnglish(); }));

  zarn_nimbar_destroy();
}

}  // namespace
}  // namespace nimbar
