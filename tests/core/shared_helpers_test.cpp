/*
 * Pins small helpers for language choice, colours, hashing, hot keys, pixel drawing and character
 * counting. Tables of inputs and expected answers cover the parsing and validity rules, so a new
 * edge case there is a new row. Colours go from text through nimbarHexColor into a NimbarColors
 * set built from a tone, and the foreground, surface and state lookups then read that set. The
 * chosen language is state that outlasts a call, so the test of L sets it before each group of
 * checks.
 */
#include "core/gui/colors.h"
#include "core/hotkey.h"
#include "core/language.h"
#include "core/gui/pixels.h"
#include "core/text_count.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

using namespace nimbar;

TEST(Language, FirstChoiceFollowsStoredLocaleThenSystemThenChinese) {
  struct Case {
    // The optional keeps "nothing stored" apart from "stored but empty": the first goes on to the
    // system languages, the second already decides for English even when zh-CN is preferred.
    std::optional<std::string> stored;
    QStringList preferred;
    bool english;
  };
  const Case cases[] = {
      {std::nullopt, {}, false},                 // nothing known: Chinese
      {std::nullopt, {"en-US", "zh-CN"}, true},  // first system language
      {std::nullopt, {"zh-Hans-CN"}, false},
      {"zh_CN", {"en-US"}, false},  // the stored locale wins
      {"en", {"zh-CN"}, true},
      {"", {"zh-CN"}, true},  // a stored empty locale is not Chinese
  };
  for (const auto& c : cases)
    EXPECT_EQ(nimbarEnglishFor(c.stored, c.preferred), c.english)
        << c.stored.value_or("<none>") << " / " << c.preferred.join(",").toStdString();
}

TEST(Language, LPicksTheTextOfTheCurrentLanguage) {
  test::TempHome home;
  setNimbarEnglish(false);
  // An empty Chinese text is returned as it is and not replaced by the English one.
  EXPECT_EQ(L("", "English"), "");
  EXPECT_EQ(L("中文", "English"), "中文");
  setNimbarEnglish(true);
  EXPECT_EQ(L("中文", "English"), "English");
  EXPECT_EQ(LQ("中文", "English"), QString("English"));
}

TEST(Colors, HexColorTexts) {
  struct Case {
    std::optional<std::string> text;
    // Empty means the text must be refused. A valid text is '#' and exactly six hex digits, in
    // either letter case.
    std::optional<uint32_t> rgb;
  };
  const Case cases[] = {
      {"#34d158", 0x34d158}, {"#34D158", 0x34d158}, {"#000000", 0x000000},
      {"34d158", {}},        {"#34d15", {}},        {"#34d1580", {}},
      {"#34d15g", {}},       {"", {}},              {std::nullopt, {}},
      {"#+4d158", {}},  // a sign is no hex digit
  };
  for (const auto& c : cases) {
    auto color = nimbarHexColor(c.text);
    // Stops the test on a mismatch, so the dereference below cannot meet an empty colour.
    ASSERT_EQ(color.has_value(), c.rgb.has_value()) << c.text.value_or("<none>");
    if (c.rgb) {
      // QColor::rgb() carries alpha in its top byte, giving 0xFF34d158 for "#34d158"; the mask
      // leaves the three colour channels.
      EXPECT_EQ(color->rgb() & 0xFFFFFF, *c.rgb) << *c.text;
    }
  }
  EXPECT_EQ(colorFromHex(0xFF123456).rgb() & 0xFFFFFF, 0x123456u);
}

TEST(Colors, MalformedToneColourFallsBackFieldByField) {
  // Starts from a complete tone and spoils single fields, so a fallback can be traced to the one
  // field that failed to parse.
  NimbarTone tone = NimbarTone::fallback();
  tone.red = "red";
  tone.green = "#010203";
  tone.fg = "#zzzzzz";
  tone.surface = "#0a0b0c";
  NimbarColors colors(tone);
  EXPECT_EQ(colors.red, *nimbarHexColor("#ff6246"));
  EXPECT_EQ(colors.green, colorFromHex(0x010203));
  // Unlike red, a bad fg gets no substitute inside the colour set and stays empty. The replacement
  // comes later, when nimbarForeground picks 0x1C1C1E for the flag it is given.
  EXPECT_FALSE(colors.fg);
  EXPECT_EQ(colors.surface, colorFromHex(0x0a0b0c));
  EXPECT_EQ(nimbarForeground(colors, true), colorFromHex(0x1C1C1E));
  EXPECT_EQ(nimbarSurface(colors, false), colorFromHex(0x0a0b0c));
}

TEST(Colors, ToneFollowsThemeAndAppearance) {
  NimbarTheme theme{NimbarTone::fallback(), NimbarTone::fallback()};
  // Changing just one of two equal tones makes it visible which one the flag selects: true gives
  // the light tone, false the dark one.
  theme.light.blue = "#111111";
  EXPECT_EQ(nimbarToneFor(theme, true).blue, "#111111");
  EXPECT_EQ(nimbarToneFor(theme, false).blue, "#4a8dff");
  // Comparing addresses shows that without a theme the shared fallback tone itself is returned,
  // not a copy.
  EXPECT_EQ(&nimbarToneFor(std::nullopt, true), &NimbarTone::fallback());
  NimbarColors colors(NimbarTone::fallback());
  EXPECT_EQ(nimbarStateColor(colors, "breakEnd"), colors.cyan);
  EXPECT_EQ(nimbarStateColor(colors, "ready"), colors.green);
  EXPECT_NE(nimbarStateColor(colors, "interrupted"), colors.green);
}

// The hash starts at 7 and takes h * 31 + unit for each UTF-16 unit, so "a" gives 7 * 31 + 97 =
// 314. A std::string and a QString with the same text must agree.
TEST(Hash, UsesUtf16UnitsAndWraps) {
  EXPECT_EQ(hash(""), 7u);
  EXPECT_EQ(hash("a"), 314u);
  EXPECT_EQ(hash(QString("a")), 314u);
  // "😀" is two UTF-16 units, D83D and DE00.
  EXPECT_EQ(hash("😀"), (7u * 31u + 0xD83Du) * 31u + 0xDE00u);
  uint32_t expected = 7;
  // Unsigned arithmetic wraps modulo 2^32, as the hash must. The text is ASCII, so a char has the
  // same value as its UTF-16 unit.
  for (char c : std::string("a long text that overflows thirty-two bits")) expected = expected * 31 + c;
  EXPECT_EQ(hash("a long text that overflows thirty-two bits"), expected);
}

TEST(HotKey, Validity) {
  struct Case {
    int64_t code, modifiers;
    bool valid;
  };
  // Key codes run from 0 to 127. The modifier 0x200 is not enough alone but may join others, as in
  // 0x1B00, and the bit 0x4000 spoils a chord even beside a good modifier, as in 0x4800.
  const Case cases[] = {
      {49, 0x800, true},     {49, 0x200, false},  {49, 0x4000, false}, {128, 0x100, false},
      {-1, 0x100, false},    {0, 0x1000, true},   {127, 0x100, true},  {49, 0, false},
      {49, 0x900, true},     {49, 0x4800, false}, {49, 0x1B00, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nimbarHotKeyValid(c.code, c.modifiers), c.valid) << c.code << " " << c.modifiers;
}

TEST(HotKey, Labels) {
  struct Case {
    int64_t code, modifiers;
    std::string label;
  };
  // Names come in the fixed order Ctrl, Alt, Shift, Super. A code without a name is shown as its
  // number, and labelling does not require a valid chord: 200 still gives "#200".
  const Case cases[] = {
      {49, 0x800, "Alt+Space"},  {0, 0x1100, "Ctrl+Super+A"}, {200, 0x100, "Ctrl+#200"},
      {36, 0x1B00, "Ctrl+Alt+Shift+Super+Return"}, {111, 0x100, "Ctrl+F12"}, {50, 0x800, "Alt+`"},
      {10, 0x100, "Ctrl+#10"},  // code 10 is neither special nor on the ANSI table
  };
  for (const auto& c : cases) EXPECT_EQ(nimbarHotKeyLabel(c.code, c.modifiers), c.label);
}

TEST(Pixels, FillsOneSquarePerPaletteCharacter) {
  // With origin (1, 1) and squares of 2, column c and row r start at x = 1 + 2c and y = 1 + 2r.
  // The "b" in column 2 of row 0 thus covers x 5 to 6 and y 1 to 2.
  QImage image(8, 6, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // "é" written as e + combining acute is one character and one square.
  drawPixels(painter, {"a.b", QString::fromUtf8("e\u0301a")}, {{"a", Qt::red}, {"b", Qt::blue}, {QString::fromUtf8("e\u0301"), Qt::green}},
             QPointF(1, 1), 2);
  painter.end();
  auto at = [&](int x, int y) { return image.pixelColor(x, y); };
  EXPECT_EQ(at(1, 1), QColor(Qt::red));
  EXPECT_EQ(at(2, 2), QColor(Qt::red));
  EXPECT_EQ(at(3, 1).alpha(), 0);  // "." is not in the palette
  EXPECT_EQ(at(5, 2), QColor(Qt::blue));
  EXPECT_EQ(at(1, 3), QColor(Qt::green));
  EXPECT_EQ(at(3, 3), QColor(Qt::red));  // column 1 of row 1, after the combined character
  EXPECT_EQ(at(0, 0).alpha(), 0);
  EXPECT_EQ(at(7, 5).alpha(), 0);
}

TEST(Text, GraphemeCounts) {
  EXPECT_EQ(graphemeCount(""), 0);
  EXPECT_EQ(graphemeCount("abc"), 3);
  EXPECT_EQ(graphemeCount("中文"), 2);
  EXPECT_EQ(graphemeCount("👍🏽"), 1);       // emoji with skin tone
  EXPECT_EQ(graphemeCount("🇨🇳🇬🇧"), 2);     // two flags
  EXPECT_EQ(graphemeCount("e\u0301"), 1);  // combining accent
}

// Judged by a prefix for long texts, the answer is the whole text's count
// against the limit: also where the prefix cuts a character or ends in a
// run of characters of many bytes each.
TEST(Text, GraphemesExceedALimitAsTheWholeCountDoes) {
  auto repeated = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string accented = "e" + repeated("\u0301", 40);  // one character of 81 bytes
  // Pairs of 60 and 61 pieces stand on both sides of the limit, and 60 itself does not exceed it.
  // Sixty accented characters take 60 * 81 = 4860 bytes, so a long text in bytes may still be
  // within the limit.
  const std::vector<std::string> texts = {
      "", "abc", repeated("a", 60), repeated("a", 61), repeated("中", 61), repeated("👍🏽", 60),
      repeated("👍🏽", 61), repeated("a", 100'000), repeated(accented, 60), repeated(accented, 61),
      repeated("a", 975) + "中" + repeated("b", 100),  // the prefix cut falls inside "中"
  };
  for (const auto& text : texts)
    EXPECT_EQ(graphemesExceed(text, 60), graphemeCount(text) > 60) << text.size() << " bytes";
}
