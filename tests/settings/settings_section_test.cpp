/*
 * Checks the fixed tables behind the settings sidebar: section ids, titles, search, symbols and
 * outline, and how the preference keys are divided. The lookups take no language argument and read
 * a process-wide setting, so a test that depends on it sets the language first. Search is checked
 * through a helper that asks each section in turn and gathers those that match. The last test
 * builds its list of preferences from the field macro, so a new preference also has to be placed
 * in one of the two key sets.
 */
#include "settings/settings_section.h"

#include "core/language.h"
#include "core/preferences.h"
#include "settings/settings_state.h"
#include "panel/glyphs/symbols.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace nimbar;
using S = NimbarSettingsSection;

namespace {

// Holds English for one test. The destructor sets Chinese, not the earlier value, and also runs
// when an ASSERT leaves the test early.
struct English {
  English() { setNimbarEnglish(true); }
  ~English() { setNimbarEnglish(false); }
};

std::set<S> matching(const QString& query) {
  std::set<S> out;
  for (S s : nimbarSettingsSections())
    if (nimbarSettingsSectionMatches(s, query)) out.insert(s);
  return out;
}

}  // namespace

TEST(SettingsSection, RawValuesRoundTripAndAreCaseSensitive) {
  ASSERT_EQ(nimbarSettingsSections().size(), 12u);
  for (S s : nimbarSettingsSections()) EXPECT_EQ(nimbarSettingsSectionFrom(nimbarSettingsSectionId(s)), s);
  EXPECT_FALSE(nimbarSettingsSectionFrom("General"));
  EXPECT_FALSE(nimbarSettingsSectionFrom(""));
  size_t grouped = 0;
  for (const auto& g : nimbarSettingsGroups()) grouped += g.size();
  EXPECT_EQ(grouped, 12u);
  EXPECT_EQ(nimbarSettingsGroups().size(), 4u);
}

TEST(SettingsSection, TitlesFollowTheLanguageAndTheTabNames) {
  English english;
  EXPECT_EQ(nimbarSettingsSectionTitle(S::general), "General");
  EXPECT_EQ(nimbarSettingsSectionTitle(S::coffee), "Keep awake");
  EXPECT_EQ(nimbarSettingsSectionTitle(S::git), "Git repositories");
  EXPECT_EQ(nimbarSettingsSectionKeywords(S::appearance).size(), 13);
  // The same calls now answer in Chinese, so the texts are chosen at each call and not kept from
  // the first one.
  setNimbarEnglish(false);
  EXPECT_EQ(nimbarSettingsSectionTitle(S::general), "通用");
  EXPECT_EQ(nimbarSettingsSectionTitle(S::coffee), "保持唤醒");
  EXPECT_EQ(nimbarSettingsSectionOutline(S::appearance).at(2), "收起时 · 刘海两侧");
  EXPECT_TRUE(nimbarSettingsSectionSummary(S::about).isEmpty());
}

TEST(SettingsSection, SearchTable) {
  English english;
  // The whole trimmed query has to match: "Sound pack extra" finds nothing although "volume" finds
  // Sound. With English on, the Chinese word for notch finds nothing, yet "中文" still finds
  // General, where a reader stuck in the wrong language needs to go.
  const std::vector<std::pair<QString, std::set<S>>> cases = {
      {"notch", {S::appearance}},
      {"esc", {S::shortcuts}},
      {"hooks", {S::integrations}},
      {"ssh", {S::ssh}},
      {"  volume  ", {S::sound}},
      {"\tvolume\t", {S::sound}},
      {"Sound pack extra", {}},
      {"刘海", {}},
      {"中文", {S::general}},
      {"NOTCH", {S::appearance}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(matching(query), expected) << query.toStdString();
  // Only membership is checked, so other sections may match "git" as well.
  EXPECT_TRUE(matching("git").count(S::git));
  EXPECT_EQ(matching("").size(), 12u);
  EXPECT_EQ(matching(" \t ").size(), 12u);
  EXPECT_TRUE(matching("\nvolume").empty()) << "line breaks are not trimmed";
  setNimbarEnglish(false);
  EXPECT_EQ(matching("刘海"), std::set<S>{S::appearance});
}

// The sidebar and the page heads draw each section's symbol, never a
// stand-in letter: the symbol art holds every one of them.
TEST(SettingsSection, EverySectionSymbolIsDrawn) {
  for (S s : nimbarSettingsSections()) {
    const std::string symbol = nimbarSettingsSectionSymbol(s).toStdString();
    EXPECT_TRUE(nimbarSymbolSize(symbol, 13)) << symbol;
  }
}

TEST(SettingsSection, OutlineOnlyUnderSelectedAppearanceWithoutSearch) {
  EXPECT_TRUE(nimbarSettingsOutlineShown(S::appearance, S::appearance, ""));
  EXPECT_TRUE(nimbarSettingsOutlineShown(S::appearance, S::appearance, "  "));
  EXPECT_FALSE(nimbarSettingsOutlineShown(S::appearance, S::appearance, "x"));
  EXPECT_FALSE(nimbarSettingsOutlineShown(S::appearance, S::general, ""));
  EXPECT_FALSE(nimbarSettingsOutlineShown(S::general, S::general, ""));
}

TEST(SettingsSection, LaterAnchorReportWins) {
  NimbarSettingsAnchors value{{"A", 1}, {"B", 2}};
  // B is in both lists and takes the later 5 instead of 2, while A keeps 1 and C is added.
  nimbarSettingsReduceAnchors(value, {{"B", 5}, {"C", 3}});
  EXPECT_EQ(value, (NimbarSettingsAnchors{{"A", 1}, {"B", 5}, {"C", 3}}));
}

TEST(SettingsKeys, WindowAndInternalKeysSplitEveryPreference) {
  std::set<std::string> fields;
// Turns each entry of the field list into its name as a string; the type and the other arguments
// are dropped.
#define NIMBAR_FIELD_NAME(type, name, ...) fields.insert(#name);
  NIMBAR_PREFERENCE_FIELDS(NIMBAR_FIELD_NAME)
#undef NIMBAR_FIELD_NAME
  ASSERT_EQ(fields.size(), 97u);
  const auto& window = nimbarSettingsWindowKeys();
  const auto& internal = nimbarSettingsInternalKeys();
  EXPECT_EQ(window.size(), 69u);
  EXPECT_EQ(internal.size(), 28u);
  std::set<std::string> all(window.begin(), window.end());
  // A failed insert means the key is already in the window set. With no overlap 69 and 28 give 97,
  // and the comparison below then catches a misspelt or forgotten name.
  for (const auto& k : internal) EXPECT_TRUE(all.insert(k).second) << k << " in both sets";
  EXPECT_EQ(all, fields);
}
