/*
 * Checks the navigation state of the settings window and the small rules beside it, without
 * building a window. A section change moves through a back and a forward list, while opening at an
 * anchor also sets the highlight and raises a scroll counter that a view can follow. Signals are
 * counted to prove that a repeated value is not published, except for the language revision. The
 * remaining tests cover the pure functions that pick the current anchor, find the last shown
 * plugin, lock settings and list half hours.
 */
#include "settings/settings_state.h"

#include "core/preferences.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace nimbar;
using S = NimbarSettingsSection;
using Sections = std::vector<S>;

TEST(SettingsState, FreshStateAndHistory) {
  NimbarSettingsState state;
  EXPECT_EQ(state.section(), S::general);
  EXPECT_TRUE(state.back().empty());
  EXPECT_TRUE(state.forward().empty());
  // With both lists empty a step either way does nothing.
  state.goBack();
  state.goForward();
  EXPECT_EQ(state.section(), S::general);

  state.go(S::sound);
  state.go(S::appearance);
  state.goBack();
  EXPECT_EQ(state.section(), S::sound);
  state.goBack();
  EXPECT_EQ(state.section(), S::general);
  // The nearest step is kept last: after going back from appearance and then from sound, forward
  // is {appearance, sound}, and goForward takes sound from the end.
  EXPECT_EQ(state.forward(), (Sections{S::appearance, S::sound}));
  state.goForward();
  EXPECT_EQ(state.section(), S::sound);
  EXPECT_EQ(state.back(), (Sections{S::general}));
  // A new visit pushes the section being left onto back and drops forward, so appearance can no
  // longer be reached with goForward.
  state.go(S::usage);
  EXPECT_TRUE(state.forward().empty());
  EXPECT_EQ(state.back(), (Sections{S::general, S::sound}));
}

// Each language change raises the revision by one and publishes it, also
// when nothing changed, so every settings view rebuilds its texts.
TEST(SettingsState, EachLanguageChangeRaisesTheRevision) {
  NimbarSettingsState state;
  int published = 0;
  QObject::connect(&state, &NimbarSettingsState::languageRevisionChanged, [&] { ++published; });
  EXPECT_EQ(state.languageRevision(), 0);
  state.bumpLanguageRevision();
  state.bumpLanguageRevision();
  EXPECT_EQ(state.languageRevision(), 2);
  EXPECT_EQ(published, 2);
}

TEST(SettingsState, GoingToTheShownSectionChangesNothing) {
  NimbarSettingsState state;
  // These four steps end on general with appearance in forward, so a visit that wrongly cleared
  // the forward list would show.
  state.go(S::appearance);
  state.goBack();
  state.goForward();
  state.goBack();
  state.setCurrent(QString("Panel"));
  int changes = 0;
  QObject::connect(&state, &NimbarSettingsState::sectionChanged, [&] { ++changes; });
  state.go(S::general);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(state.forward(), (Sections{S::appearance}));
  EXPECT_EQ(state.current(), QString("Panel"));
}

TEST(SettingsState, OpenAtAnchorHighlightsAtOnceAndRequestsOneScroll) {
  NimbarSettingsState state;
  state.open(S::appearance, "Panel");
  EXPECT_EQ(state.back(), (Sections{S::general}));
  EXPECT_EQ(state.current(), QString("Panel"));
  EXPECT_EQ(state.target(), QString("Panel"));
  EXPECT_EQ(state.scrollRequest(), 1);

  // Appearance is already shown, so back gains no second entry. The top anchor clears the
  // highlight but still counts as a scroll request, from 1 to 2.
  state.open(S::appearance, nimbarSettingsTopAnchor);
  EXPECT_EQ(state.back(), (Sections{S::general}));
  EXPECT_FALSE(state.current());
  EXPECT_EQ(state.scrollRequest(), 2);

  state.setCurrent(QString("Cat"));
  state.go(S::sound);
  EXPECT_FALSE(state.current()) << "a section change clears the highlight";
}

TEST(SettingsState, OutlineFocusPublishesOnlyRealChanges) {
  NimbarSettingsOutlineFocus focus;
  int changes = 0;
  QObject::connect(&focus, &NimbarSettingsOutlineFocus::currentChanged, [&] { ++changes; });
  // The focus starts empty, so this publishes nothing. The two counted changes are empty to A and
  // A to empty.
  focus.setCurrent(std::nullopt);
  focus.setCurrent(QString("A"));
  focus.setCurrent(QString("A"));
  focus.setCurrent(std::nullopt);
  EXPECT_EQ(changes, 2);
}

TEST(SettingsState, CurrentAnchorTable) {
  // The current group is the one furthest down among those at 60 or less. With A at -120, B at 40
  // and C at 61, C is one too low and B wins; a group at exactly 60 counts, and with none in reach
  // there is no highlight.
  const std::vector<std::pair<NimbarSettingsAnchors, std::optional<QString>>> cases = {
      {{{"A", -120}, {"B", 40}, {"C", 61}}, QString("B")},
      {{{"A", 61}}, std::nullopt},
      {{}, std::nullopt},
      {{{"A", 60}}, QString("A")},
      {{{"A", -300}, {"B", -10}}, QString("B")},
  };
  for (const auto& [positions, expected] : cases) EXPECT_EQ(nimbarSettingsCurrentAnchor(positions), expected);
}

TEST(SettingsState, PluginAndLockPredicates) {
  NimbarPreferences pref;
  pref.showAgents = false;
  pref.showCoffee = false;
  pref.showGit = true;
  // Git is the last plugin because it is on while agents and coffee are off. A plugin that is off
  // is not the last one, nor is a key such as hover that names no plugin.
  EXPECT_TRUE(nimbarLastPlugin(pref, "showGit"));
  EXPECT_FALSE(nimbarLastPlugin(pref, "showAgents"));
  EXPECT_FALSE(nimbarLastPlugin(pref, "hover"));
  EXPECT_TRUE(nimbarPluginShown(pref, "showGit"));
  EXPECT_FALSE(nimbarPluginShown(pref, "hover"));
  pref.showAgents = true;
  EXPECT_FALSE(nimbarLastPlugin(pref, "showGit"));
  EXPECT_FALSE(nimbarLastPlugin(pref, "showAgents"));

  // A setting is locked only if it is one of the lockable ones and the flag is false. An unknown
  // tab name counts as not locked.
  EXPECT_TRUE(nimbarSettingLocked("agentMorningBrief", false));
  EXPECT_FALSE(nimbarSettingLocked("agentMorningBrief", true));
  EXPECT_FALSE(nimbarSettingLocked("hover", false));
  EXPECT_TRUE(nimbarSettingTabLocked("map", false));
  EXPECT_TRUE(nimbarSettingTabLocked("calendar", false));
  EXPECT_FALSE(nimbarSettingTabLocked("map", true));
  EXPECT_FALSE(nimbarSettingTabLocked("agents", false));
  EXPECT_FALSE(nimbarSettingTabLocked("nonsense", false));
}

TEST(SettingsState, HalfHours) {
  // The arguments are the first hour and the number of entries, not the last hour. Thirteen
  // entries from 6 end twelve half hours later, at 12:00; fourteen from 17 end at 23:30.
  const auto morning = nimbarHalfHours(6, 13);
  ASSERT_EQ(morning.size(), 13u);
  EXPECT_EQ(morning.front(), "06:00");
  EXPECT_EQ(morning[1], "06:30");
  EXPECT_EQ(morning.back(), "12:00");
  EXPECT_EQ(nimbarHalfHours(17, 14).back(), "23:30");
  EXPECT_EQ(nimbarHalfHours(6, 33).back(), "22:00");
  EXPECT_TRUE(nimbarHalfHours(6, 0).empty());
  EXPECT_THROW(nimbarHalfHours(6, -1), std::invalid_argument);
}
