/*
 * Checks the text helpers against tables of inputs: quoting for a POSIX shell, UTF-8 validation
 * and repair, trimming and splitting. The quoting cases are judged twice, against the exact word
 * expected and by what a real /bin/sh prints for it. Repaired text is compared with the expected
 * bytes and then fed back to the validator.
 */
#include "core/process_run.h"
#include "core/text.h"

#include <gtest/gtest.h>


namespace nimbar {
namespace {

TEST(ShellQuoted, TheShellReadsBackEveryTextAsItWas) {
  struct Case {
    std::string text;
    std::string word;
  };
  // A single quote cannot stand inside single quotes, so each one closes the word, adds \' and
  // opens it again: it's becomes 'it'\''s'.
  const Case cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"two words", "'two words'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"line one\nline two", "'line one\nline two'"},
      {"$HOME `id` \\ \"x\" *", "'$HOME `id` \\ \"x\" *'"},
      {"-n", "'-n'"},
      {"中文 ✓", "'中文 ✓'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shellQuoted(c.text), c.word) << c.text;
    ProcessRunRequest echo;
    echo.executable = "/bin/sh";
    // printf %s adds no newline, so the output can equal the text exactly. Keeping the format
    // apart from the text also stops printf from interpreting backslashes or a leading dash in it.
    echo.arguments = {"-c", "printf %s " + shellQuoted(c.text)};
    const auto ran = processRun(echo);
    ASSERT_TRUE(ran.started);
    EXPECT_EQ(ran.out, c.text);
  }
  EXPECT_EQ(shellCommandLine({"echo", "it's", ""}), "'echo' 'it'\\''s' ''");
  EXPECT_EQ(shellCommandLine({}), "");
}

TEST(Utf8, ValidationAndRepair) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;  // when not valid
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // Each rejected byte gets a U+FFFD of its own: the cut-off E4 B8 gives two, the surrogate ED A0
  // 80 gives three.
  const Case cases[] = {
      {"", true, ""},
      {"ascii only, longer than eight bytes", true, ""},
      {"中文 é 🐈", true, ""},
      {std::string("nul\0inside", 10), true, ""},
      {"\xC3", false, fffd},                            // cut off
      {"abcdefgh\xE4\xB8", false, "abcdefgh" + fffd + fffd},  // cut off after a fast ASCII block
      {"\xC0\xAF", false, fffd + fffd},                 // overlong "/"
      {"\xED\xA0\x80", false, fffd + fffd + fffd},      // surrogate
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"a\x80z", false, "a" + fffd + "z"},              // lone continuation
      {"\xFF", false, fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8Valid(c.bytes), c.valid) << c.bytes;
    const std::string repaired = utf8Repaired(c.bytes);
    EXPECT_EQ(repaired, c.valid ? c.bytes : c.repaired) << c.bytes;
    EXPECT_TRUE(utf8Valid(repaired)) << c.bytes;
  }
}

TEST(Text, TrimmingAndSplitting) {
  EXPECT_EQ(trimmedView(" \t\r\n\v\fa b\n "), "a b");
  EXPECT_EQ(trimmedView(" \t\n "), "");
  EXPECT_EQ(trimmedView(""), "");
  // Only the characters in the given set are trimmed, so the newline at the end stays.
  EXPECT_EQ(trimmedText(" \ta b\n", spacesAndTabs), "a b\n");
  EXPECT_EQ(trimmedText("\"'quoted'\"", "\"'"), "quoted");

  using Pieces = std::vector<std::string>;
  EXPECT_EQ(splitText("a,,b", ','), (Pieces{"a", "", "b"}));
  // The pieces number one more than the separators, so empty text gives one empty piece, not none.
  EXPECT_EQ(splitText("", ','), (Pieces{""}));
  EXPECT_EQ(splitText("a,", ','), (Pieces{"a", ""}));
}

}  // namespace
}  // namespace nimbar
