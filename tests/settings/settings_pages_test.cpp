// The pure rules behind the Appearance, Sound, About and companion rows.
#include "core/language.h"
#include "core/preferences.h"
#include "settings/settings_appearance_page.h"
#include "settings/settings_color_scheme.h"
#include "settings/settings_color_wheel.h"
#include "settings/settings_fenwa_rows.h"
#include "settings/settings_layout.h"
#include "settings/settings_links.h"
#include "settings/settings_sound_page.h"
#include "settings/settings_status_colors.h"
#include "temp_home.h"

#include <QColor>
#include <QDBusVariant>

#include <gtest/gtest.h>

using namespace nimbar;
using Names = std::vector<std::string>;

namespace {

// Fills in just the two wing lists, as comma-separated tab names where an empty string means no
// tabs. The extras and the row keep their defaults, so a draft built from the result differs from
// the default one in its wings alone.
NimbarPreferences layoutPref(const std::string& left, const std::string& right) {
  NimbarPreferences pref;
  pref.layoutCompactLeft = left;
  pref.layoutCompactRight = right;
  return pref;
}

TEST(LayoutDraft, ReadsAndPlacesTabs) {
  const NimbarPreferences defaults;
  const NimbarLayoutDraft fresh(defaults);
  EXPECT_EQ(fresh.left, Names{});
  // A default-constructed preference still yields a usable layout: these lists are also the
  // starting point for the placing and patch checks further down.
  EXPECT_EQ(fresh.right, (Names{"coffee", "git"}));
  EXPECT_EQ(fresh.extras, (Names{"count", "awake"}));
  EXPECT_EQ(fresh.row, (Names{"task", "app", "time", "archive"}));

  // Reading cleans the stored text: the second "git" is dropped as a duplicate and "foo" as an
  // unknown name, while the order of the rest is kept.
  EXPECT_EQ(NimbarLayoutDraft(layoutPref("git,git,foo,map", "")).left, (Names{"git", "map"}));
  // A tab named in both wings stays on the left, so it can never show twice.
  EXPECT_EQ(NimbarLayoutDraft(layoutPref("git", "git,coffee")).right, Names{"coffee"});

  // The hidden map gives way on a full wing.
  auto pref = layoutPref("map,git,coffee", "");
  pref.showMap = false;
  pref.showGit = pref.showCoffee = pref.showCat = true;
  // Captures pref by reference, so switching showMap below changes the answers without building
  // the draft again.
  const auto shown = [&](const std::string& n) { return nimbarLayoutTabShown(pref, n); };
  const NimbarLayoutDraft wing(pref);
  // The wing lists three names but shows two, so "cat" fits. The hidden "map" is removed from the
  // list, not kept as a fourth name.
  EXPECT_EQ(wing.placing("cat", "left", shown)->left, (Names{"git", "coffee", "cat"}));
  pref.showMap = true;
  EXPECT_FALSE(wing.placing("cat", "left", shown)) << "three shown tabs fill the wing";
  // Staying on the same side needs no free place, so a full wing does not refuse it and the draft
  // comes back equal.
  EXPECT_EQ(wing.placing("git", "left", shown), wing) << "already there";

  // Moving a tab takes it off its old side: "git" leaves the right wing as it joins the left. The
  // predicate counts every tab as shown.
  const auto moved = fresh.placing("git", "left", [](const std::string&) { return true; });
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->left, Names{"git"});
  EXPECT_EQ(moved->right, Names{"coffee"});
  // The patch carries four keys even though the extras and the row did not change, with each list
  // joined by commas as the preferences store it.
  EXPECT_EQ(moved->patch(), (nlohmann::json{{"layoutCompactLeft", "git"},
                                            {"layoutCompactRight", "coffee"},
                                            {"layoutCompactExtras", "count,awake"},
                                            {"layoutRowItems", "task,app,time,archive"}}));
  // "none" is not a third list: the tab leaves both wings, and side() answers "none" for a tab
  // found in neither.
  const auto hidden = fresh.placing("git", "none", shown);
  EXPECT_EQ(hidden->side("git"), "none");
  EXPECT_EQ(fresh.side("coffee"), "right");
}

TEST(LayoutLists, RowsMovesAndToggles) {
  using Rows = std::vector<std::pair<int, std::string>>;
  // Listed names come first, numbered in their own order, so "time" is 0 although the second list
  // starts with "task". Names missing from the first list follow with -1.
  EXPECT_EQ(nimbarLayoutRows({"time", "task"}, {"task", "mode", "time"}),
            (Rows{{0, "time"}, {1, "task"}, {-1, "mode"}}));
  const Names row = {"task", "app", "archive"};
  // A name switched on is inserted before "archive", which keeps the last place. Without "archive"
  // in the list, as in the "awake" case below, it goes at the end.
  EXPECT_EQ(nimbarLayoutToggle(row, "mode"), (Names{"task", "app", "mode", "archive"}));
  EXPECT_EQ(nimbarLayoutToggle(row, "app"), (Names{"task", "archive"}));
  EXPECT_EQ(nimbarLayoutToggle({"awake"}, "count"), (Names{"awake", "count"}));
  // Name, step and expected list. A move that is not possible returns the row unchanged, and so
  // does a name that is not in it.
  const std::vector<std::tuple<std::string, int, Names>> moves = {
      {"app", -1, {"app", "task", "archive"}},
      {"app", 1, row},       // archive stays last
      {"archive", -1, row},  // and never moves
      {"task", -1, row},     // nothing before the first
      {"gone", 1, row},
  };
  for (const auto& [name, by, expected] : moves) EXPECT_EQ(nimbarLayoutMove(row, name, by), expected) << name;
}

TEST(StatusColors, ParseWriteAndHex) {
  // Names and colours are trimmed and lowercased. The last three entries are dropped one by one:
  // "foo" is no known status, "red" is not a # and six digits, and "#4a8dff=x" has a second equals
  // sign.
  const auto colors = nimbarStatusColors("Working = #E6E6E6 , idle=#8e8e93,foo=#123456,failed=red,ready=#4a8dff=x");
  EXPECT_EQ(colors, (std::map<std::string, std::string>{{"working", "#e6e6e6"}, {"idle", "#8e8e93"}}));
  // Writing follows a fixed status order, not the map's alphabetical one, which would put "idle"
  // first.
  EXPECT_EQ(nimbarStatusColorsText(colors), "working=#e6e6e6,idle=#8e8e93");
  EXPECT_EQ(nimbarStatusColors("ready=#000000,ready=#ffffff").at("ready"), "#ffffff");
  // Unknown names are also filtered on writing, so a map filled by other means cannot store them.
  EXPECT_EQ(nimbarStatusColorsText({{"other", "#000000"}}), "");
  EXPECT_EQ(nimbarStatusDefaultColor("failed"), "#ff6246");

  EXPECT_EQ(nimbarHexString(QColor(0x4a, 0x8d, 0xff)), "#4a8dff");
  EXPECT_EQ(nimbarHexString(QColor::fromHsv(0, 255, 255)), "#ff0000");
  // Extended-range channels are held to 0-255, never three digits.
  EXPECT_EQ(nimbarHexString(QColor::fromRgbF(1.3f, -0.2f, 0.5f)), "#ff0080");
  // An invalid colour gives no text at all, not black.
  EXPECT_FALSE(nimbarHexString(QColor()));
}

TEST(CollapsedWidth, ValueTexts) {
  setNimbarEnglish(true);
  // The automatic flag decides first and shows the fourth argument, here 180, instead of the
  // stored 200. Without it, a width equal to the third argument reads "Narrowest". The last case
  // meets both conditions and still reads "Auto".
  EXPECT_EQ(nimbarCollapsedWidthText(200, true, 200, 180), "Auto · 180pt");
  EXPECT_EQ(nimbarCollapsedWidthText(250, false, 200, 180), "250pt");
  EXPECT_EQ(nimbarCollapsedWidthText(200, false, 200, 180), "Narrowest");
  EXPECT_EQ(nimbarCollapsedWidthText(246, true, 246, 246), "Auto · 246pt");
}

TEST(About, VersionTextsAndLinks) {
  NimbarSettingsLinks links;
  links.website = "https://nimbar.test";
  links.companionSite = "https://fenwa.test";
  links.email = "help@nimbar.test";
  for (bool english : {true, false}) {
    setNimbarEnglish(english);
    // The build number is left out when it is empty or repeats the version.
    EXPECT_EQ(nimbarAboutVersionText("1.4.0", "1.4.0"), "1.4.0");
    EXPECT_EQ(nimbarAboutVersionText("1.4.0", ""), "1.4.0");
    EXPECT_EQ(nimbarAboutVersionText("1.4.0", "212"), english ? "1.4.0 (212)" : "1.4.0（212）");
    // The two links mark the language in opposite ways: inner pages add "/en" for English, while
    // the website adds "/zh" for Chinese.
    EXPECT_EQ(nimbarAboutPage(links, "/privacy").path(), english ? "/en/privacy" : "/privacy");
    EXPECT_EQ(nimbarAboutWebsite(links).toString(), english ? "https://nimbar.test/" : "https://nimbar.test/zh");
  }
  const QUrl mail = nimbarAboutFeedback(links, "1.4.0");
  EXPECT_EQ(mail.scheme(), "mailto");
  EXPECT_EQ(mail.path(), "help@nimbar.test");
  // The query is decoded before comparing, because spaces and the middle dot may be
  // percent-encoded in the link.
  EXPECT_TRUE(mail.query(QUrl::FullyDecoded).startsWith("subject=Zarn Nimbar 1.4.0 · ")) << mail.toString().toStdString();
  EXPECT_TRUE(nimbarAboutCopyText("1.4.0").startsWith("Zarn Nimbar 1.4.0 · "));
  // The language is shared by the whole process, and the loop leaves it on Chinese.
  setNimbarEnglish(true);
}

TEST(SoundPage, LabelsOverFolderFixtures) {
  setNimbarEnglish(true);
  test::TempHome home;
  const auto dir = home / "sounds";
  std::filesystem::create_directories(dir);
  using E = AgentSoundEvent;
  // The folder is looked at on each call, so the files written halfway through change the later
  // answers.
  auto label = [&](E e, const std::string& tone = "pixel") { return nimbarSoundSource(e, dir, tone); };
  // This event has no built-in cue: without a file of its own it is off and unavailable, whereas
  // "done" falls back to a tone set.
  EXPECT_EQ(label(E::start).label, "Off");
  EXPECT_FALSE(label(E::start).available);
  EXPECT_EQ(label(E::done).label, "Pixel");
  EXPECT_EQ(label(E::done, "classic").label, "Classic");
  EXPECT_EQ(label(E::done, "soft").label, "Pixel") << "cues have two sets";
  // The content is not real audio; the label depends on the file's name being there.
  test::writeText(dir / "start.mp3", "x");
  test::writeText(dir / "attention.wav", "x");
  EXPECT_EQ(label(E::start).label, "Custom");
  EXPECT_EQ(label(E::start).file, "start.mp3");
  EXPECT_TRUE(label(E::start).available);
  EXPECT_EQ(label(E::question).file, "attention.wav") << "a question borrows the attention file";
  // The attention file is not lent to this event, which keeps its built-in cue.
  EXPECT_EQ(label(E::danger).label, "Pixel");
  EXPECT_EQ(nimbarTimerToneLabel("soft"), "Soft");
  // Timer tones have their own sets: "soft" exists here but not for cues, and "classic" falls back
  // to Pixel.
  EXPECT_EQ(nimbarTimerToneLabel("classic"), "Pixel");
}

TEST(FenwaRows, StatusText) {
  setNimbarEnglish(true);
  auto status = [](bool installed, bool running) {
    CompanionStatus s;
    s.installed = installed;
    s.running = running;
    return s;
  };
  NimbarFenwaState fenwa;
  EXPECT_TRUE(nimbarFenwaStatusText(fenwa).startsWith("Not installed."));
  fenwa.set(status(true, true), false, false, "");
  // Installed and running but with no connection yet, the second argument being false, counts as
  // connecting.
  EXPECT_EQ(nimbarFenwaStatusText(fenwa), "Connecting…");
  fenwa.set(status(true, false), false, false, "");
  EXPECT_EQ(nimbarFenwaStatusText(fenwa), "Installed, not running");
  fenwa.set(status(true, true), true, false, "");
  EXPECT_TRUE(nimbarFenwaStatusText(fenwa).startsWith("Connected:"));
  fenwa.set(status(true, true), true, false, "Install failed");
  // An error text wins over the connected state, which is otherwise the same as in the step
  // before.
  EXPECT_EQ(nimbarFenwaStatusText(fenwa), "Install failed");
}

TEST(ColorScheme, PortalValues) {
  // In the desktop portal's color-scheme setting 1 prefers dark, 2 prefers light and 0 states no
  // preference, which gives no answer here.
  EXPECT_EQ(nimbarColorSchemeDark(QVariant::fromValue(QDBusVariant(QVariant(1u)))), true);
  EXPECT_EQ(nimbarColorSchemeDark(QVariant(2u)), false);
  EXPECT_EQ(nimbarColorSchemeDark(QVariant(0u)), std::nullopt);
  EXPECT_EQ(nimbarColorSchemeDark(QVariant("dark")), std::nullopt);
  // The portal's Read call can wrap its value in two variants, so unwrapping must go on until the
  // number is reached.
  const QVariant nested = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
  EXPECT_EQ(nimbarColorSchemeDark(nested), true);
}

}  // namespace
