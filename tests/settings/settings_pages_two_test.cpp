// Value helpers of the plug-in, agent and companion pages and the colour wheel.
#include "core/language.h"
#include "core/preferences.h"
#include "settings/settings_color_wheel.h"
#include "settings/settings_kit.h"
#include "settings/settings_pages_two.h"
#include "settings/settings_plugin_header.h"
#include "settings/settings_state.h"
#include "settings/settings_status_colors.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>

using namespace nimbar;

namespace {

TEST(ColorWheel, PointAndValueAtTheNamedPlaces) {
  // The disc has radius r and its centre at (r, r), with y growing downwards. Hue is a fraction of
  // a full turn, counted anticlockwise from the right, so the top (84, 0) is 0.25. Saturation is
  // the distance from the centre divided by r: the point (126, 84) lies 42 away and gives 0.5.
  const double r = 84;
  struct Case {
    QPointF at;
    double hue, saturation;
  };
  // The centre has no direction, so its hue is fixed at 0.
  const Case cases[] = {{{r, r}, 0, 0}, {{2 * r, r}, 0, 1}, {{r, 0}, 0.25, 1}, {{0, r}, 0.5, 1},
                        {{r, 2 * r}, 0.75, 1}, {{r + r / 2, r}, 0, 0.5}};
  for (const auto& c : cases) {
    const auto [hue, saturation] = nimbarWheelValue(c.at, r);
    EXPECT_NEAR(hue, c.hue, 1e-9) << c.at.x() << "," << c.at.y();
    EXPECT_NEAR(saturation, c.saturation, 1e-9) << c.at.x() << "," << c.at.y();
  }
  // Beyond the rim: its own hue at full saturation.
  const auto [hue, saturation] = nimbarWheelValue({r, -50}, r);
  EXPECT_NEAR(hue, 0.25, 1e-9);
  // The point lies 134 from the centre, which would be about 1.6; the value is clamped, hence the
  // exact comparison.
  EXPECT_EQ(saturation, 1);

  const QPointF top = nimbarWheelPoint(0.25, 1, 84);
  EXPECT_NEAR(top.x(), 84, 1e-9);
  EXPECT_NEAR(top.y(), 0, 1e-9);
  // Without saturation every hue lands on the centre. The hue is lost there, which is why the
  // round trip below starts at 0.2.
  for (double h : {0.0, 0.3, 0.77}) EXPECT_EQ(nimbarWheelPoint(h, 0, 84), QPointF(84, 84));
  // The two are inverse inside the disc.
  for (double h : {0.1, 0.45, 0.9})
    for (double s : {0.2, 0.6, 1.0}) {
      const auto [h2, s2] = nimbarWheelValue(nimbarWheelPoint(h, s, r), r);
      EXPECT_NEAR(h2, h, 1e-9);
      EXPECT_NEAR(s2, s, 1e-9);
    }
}

TEST(StatusColors, ReadTolerantlyWriteCanonically) {
  struct Case {
    std::string text;
    std::string written;
  };
  // A bad entry is skipped without losing its neighbours: in the fourth case an unknown name, a
  // word, five digits and seven digits all go, and "ready" remains. The third case shows the fixed
  // order on writing, with "working" before "idle", and that an empty entry between commas does no
  // harm.
  const Case cases[] = {
      {"", ""},
      {"ready=#4A8DFF", "ready=#4a8dff"},
      {" Idle = #010203 ,, working=#aabbcc", "working=#aabbcc,idle=#010203"},
      {"mood=#ffffff,failed=red,question=#12345,waiting=#1234567,ready=#00ff00", "ready=#00ff00"},
      {"ready=#111111,ready=#222222", "ready=#222222"},
      {"ready", ""},
      {"ready=#111111=x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nimbarStatusColorsText(nimbarStatusColors(c.text)), c.written) << c.text;
  // Changing one colour rewrites the whole text, so the stored part is normalised and the unknown
  // name disappears with it.
  EXPECT_EQ(nimbarStatusColorsWith(" Ready=#ABCDEF, bogus=1", "failed", "#000000"), "ready=#abcdef,failed=#000000");
  EXPECT_EQ(nimbarStatusDefaultColor("waiting"), "#ff9233");
  // An unknown status gets a grey instead of an error.
  EXPECT_EQ(nimbarStatusDefaultColor("nope"), "#8e8e93");
  EXPECT_EQ(nimbarHexString(QColor(0x8e, 0x8e, 0x93)), "#8e8e93");
  EXPECT_EQ(nimbarHexString(QColor()), std::nullopt);
}

TEST(SettingsPageTexts, ToolsSSHAndWeekdays) {
  setNimbarEnglish(true);
  EXPECT_EQ(nimbarConnectedToolsText({"claude", "codex"}), "Claude Code, Codex");
  EXPECT_EQ(nimbarConnectedToolsText({"gemini"}), "Gemini CLI");
  // Hosts come out in name order and their states are passed through untranslated. The full-width
  // punctuation is the same in both languages.
  EXPECT_EQ(nimbarSSHDeployNote({{"zeta", "ok"}, {"alpha", "failed"}}), "alpha：failed；zeta：ok");
  // With no host to report on, the note explains the feature instead.
  EXPECT_EQ(nimbarSSHDeployNote({}),
            "Installs the hook for Claude Code and Codex on these hosts and keeps an SSH tunnel open.");
  const auto days = nimbarWeekdays();
  ASSERT_EQ(days.size(), 7u);
  // The number is the weekday's value, not its place in the list: the week starts on Monday with
  // 1, and Sunday comes last with 0.
  EXPECT_EQ(days.front(), (std::pair<int, QString>{1, "Monday"}));
  EXPECT_EQ(days.back(), (std::pair<int, QString>{0, "Sunday"}));
  setNimbarEnglish(false);
  EXPECT_EQ(nimbarConnectedToolsText({"claude", "codex"}), "Claude Code、Codex");
  EXPECT_EQ(nimbarSSHDeployNote({{"b", "完成"}, {"a", "部署中"}}), "a：部署中；b：完成");
  setNimbarEnglish(true);

  // ssh takes an argument with a leading dash as an option, so a host entry must not begin with
  // one. Entries after a comma or a tab are checked too; a dash inside a name, as in "host-1:22",
  // is accepted.
  for (const char* unsafe : {"-oProxyCommand=touch /tmp/x", "devbox, -F/etc/passwd", "a\t-x"})
    EXPECT_TRUE(nimbarSSHHostsUnsafe(unsafe)) << unsafe;
  for (const char* fine : {"", "devbox, user@server", "a-b,host-1:22"}) EXPECT_FALSE(nimbarSSHHostsUnsafe(fine)) << fine;

  // The arguments are the first hour and the number of entries, so the last entry is count - 1
  // half hours later: 13 entries from 06:00 end at 12:00, and 14 from 17:00 end at 23:30.
  const auto morning = nimbarHalfHours(6, 13), evening = nimbarHalfHours(17, 14), weekly = nimbarHalfHours(6, 33);
  EXPECT_EQ(morning.front(), "06:00");
  EXPECT_EQ(morning.back(), "12:00");
  EXPECT_EQ(evening.back(), "23:30");
  EXPECT_EQ(weekly.back(), "22:00");

  // Lines are trimmed and blank ones dropped, while the characters of an entry, such as the final
  // dash or slash, stay.
  EXPECT_EQ(nimbarSettingsMultiLineValue("  scratch- \n\n /tmp/ \n   \n"), "scratch-\n/tmp/");
}

TEST(PluginPlacing, SidesFillUpToThreeShownTabs) {
  NimbarPreferences pref;
  pref.showMap = pref.showFocus = pref.showJournal = true;
  pref.showGit = true;
  pref.layoutCompactLeft = "map,focus,journal";
  pref.layoutCompactRight = "git";
  EXPECT_EQ(nimbarLayoutSide(pref, "git"), "right");
  // Three shown tabs already sit on the left: refused.
  EXPECT_EQ(nimbarLayoutPlacingPatch(pref, "git", "left"), std::nullopt);
  // One of them hidden: the hidden one makes room.
  pref.showJournal = false;
  auto patch = nimbarLayoutPlacingPatch(pref, "git", "left");
  ASSERT_TRUE(patch);
  // The hidden "journal" leaves the list itself, so the wing again holds three names.
  EXPECT_EQ((*patch)["layoutCompactLeft"], "map,focus,git");
  EXPECT_EQ((*patch)["layoutCompactRight"], "");
  // Hidden: out of both lists.
  patch = nimbarLayoutPlacingPatch(pref, "git", "none");
  EXPECT_EQ((*patch)["layoutCompactRight"], "");
  // Taking a tab away needs no room on the left, so the hidden "journal" keeps its place there.
  EXPECT_EQ((*patch)["layoutCompactLeft"], "map,focus,journal");
  // Already there: unchanged.
  patch = nimbarLayoutPlacingPatch(pref, "git", "right");
  EXPECT_EQ((*patch)["layoutCompactRight"], "git");
}

}  // namespace
