/*
 * Holds the Chinese and English sentence banks to one shape and checks the persona names and
 * descriptions built on the same keys. The first test walks persona by phase and compares the two
 * banks line by line, so a sentence added or reordered in one language alone shows up as a size or
 * placeholder mismatch. The second drives the language switch through setNimbarEnglish and leaves
 * it off when it ends.
 */
#include "model/sentence_banks.h"

#include "core/language.h"

#include <gtest/gtest.h>

#include <string>

using namespace nimbar;

namespace {

// Searching resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count(const std::string& line, const std::string& needle) {
  int n = 0;
  for (auto at = line.find(needle); at != std::string::npos; at = line.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

// The two banks are one table in two languages: same personas, phases and
// sizes, and the same placeholders at the same place, each set in the
// language's own quotes.
TEST(SentenceBanks, BothLanguagesHoldTheSameSentencesWithTheSamePlaceholders) {
  const std::vector<std::string> phases{"pick", "ready", "focus", "pause", "break", "end"};
  int total = 0;
  ASSERT_EQ(sentenceBank().size(), 3u);
  ASSERT_EQ(sentenceBankEn().size(), 3u);
  for (const auto& persona : personaKeys()) {
    const auto& zh = sentenceBank().at(persona);
    const auto& en = sentenceBankEn().at(persona);
    ASSERT_EQ(zh.size(), phases.size()) << persona;
    for (const auto& phase : phases) {
      const auto& zhLines = zh.at(phase);
      const auto& enLines = en.at(phase);
      const size_t expected = persona == "thalen" && phase == "pick" ? 4 : 3;
      ASSERT_EQ(zhLines.size(), expected) << persona << "/" << phase;
      // Both sizes are asserted before the index loop, because enLines[i] is read with an index
      // bounded by zhLines alone.
      ASSERT_EQ(enLines.size(), expected) << persona << "/" << phase;
      for (size_t i = 0; i < zhLines.size(); ++i) {
        for (const char* placeholder : {"{t}", "{s}"}) {
          EXPECT_EQ(count(zhLines[i], placeholder), count(enLines[i], placeholder)) << persona << phase << i;
          // Equal counts mean no placeholder stands bare: a line with an unquoted {t} would give 0
          // quoted against 1 in total.
          EXPECT_EQ(count(zhLines[i], std::string("「") + placeholder + "」"), count(zhLines[i], placeholder));
          EXPECT_EQ(count(enLines[i], std::string("“") + placeholder + "”"), count(enLines[i], placeholder));
        }
      }
      total += static_cast<int>(zhLines.size());
    }
  }
  // 3 personas times 6 phases times 3 lines is 54, plus the fourth "pick" line of thalen.
  EXPECT_EQ(total, 55);
  EXPECT_EQ(sentenceBankEn().at("friend").at("end").back(), "Want a break, or another round? Your call.");
}

TEST(SentenceBanks, PersonaTextsFallBackToThalenForUnknownKeys) {
  setNimbarEnglish(true);
  EXPECT_EQ(personaKeys(), (std::vector<std::string>{"thalen", "psych", "friend"}));
  EXPECT_EQ(personaName("psych"), "Psychology");
  EXPECT_EQ(personaDescription("friend"), "Simply keeping you company");
  // Lookup is by exact key, so an empty, miscased or unknown key gets the same texts as "thalen"
  // itself.
  for (const char* key : {"thalen", "", "Thalen", "cat"}) {
    EXPECT_EQ(personaName(key), "Thalen") << key;
    EXPECT_EQ(personaDescription(key), "Clear-eyed, but gentle · original lines") << key;
  }
  setNimbarEnglish(false);
  EXPECT_EQ(personaName("friend"), "朋友");
  EXPECT_EQ(personaDescription("nobody"), "清醒，但温柔 · 原创短句");
}
