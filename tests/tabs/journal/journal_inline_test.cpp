/*
 * Checks how journalInlineRuns splits a line of Markdown into styled runs. The runs are flattened
 * into one bracketed string, so a single table row can state text, marks and link together. A
 * second test feeds it a very long line of marks that find no partner, which must come back as
 * plain text.
 */
#include "tabs/journal/journal_inline.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// A compact picture of the runs: each run in brackets with its marks
// (i italic, b strong, c code, s struck, ->url).
std::string shape(const QString& markdown) {
  std::string out;
  for (const auto& run : journalInlineRuns(markdown)) {
    // Marks are added in a fixed order, with the link last, so a run both strong and emphasised
    // reads "ib" however it was nested.
    std::string marks;
    if (run.emphasis) marks += 'i';
    if (run.strong) marks += 'b';
    if (run.code) marks += 'c';
    if (run.strike) marks += 's';
    if (!run.link.isEmpty()) marks += "->" + run.link.toStdString();
    out += "[" + run.text.toStdString() + (marks.empty() ? "" : "|" + marks) + "]";
  }
  return out;
}

TEST(JournalInline, ReadsEachKindOfRunAndKeepsUnmatchedMarksLiteral) {
  const struct {
    const char* markdown;
    const char* runs;
  } cases[] = {
      {"plain  text ", "[plain  text ]"},
      {"*em* and _em_", "[em|i][ and ][em|i]"},
      {"**strong** __too__", "[strong|b][ ][too|b]"},
      {"***both***", "[both|ib]"},
      {"`a * b`", "[a * b|c]"},
      {"``code ` tick``", "[code ` tick|c]"},
      {"~gone~ ~~also~~", "[gone|s][ ][also|s]"},
      {"~~~three~~~", "[~~~three~~~]"},
      {"[site](https://x.org/a)", "[site|->https://x.org/a]"},
      {"[mail](mailto:a@b.c)", "[mail|->mailto:a@b.c]"},
      {"<https://x.org>", "[https://x.org|->https://x.org]"},
      {"\\*not em\\*", "[*not em*]"},
      {"\\q stays", "[\\q stays]"},
      {"2 * 3 * 4", "[2 * 3 * 4]"},
      {"snake_case_name", "[snake_case_name]"},
      {"**open only", "[**open only]"},
      {"`open only", "[`open only]"},
      {"[open only", "[[open only]"},
      {"[text] (no link)", "[[text] (no link)]"},
      {"< not a link>", "[< not a link>]"},
      {"1. not a list", "[1. not a list]"},
      {"# not a heading", "[# not a heading]"},
      {"**a *b* c**", "[a |b][b|ib][ c|b]"},
      {"*a **b** c*", "[a |i][b|ib][ c|i]"},
      {"**a*", "[*][a|i]"},
  };
  // In "**a*" the lone closing star pairs with the inner opening one, and the outer star stays
  // literal in a run of its own.
  for (const auto& c : cases) EXPECT_EQ(shape(QString::fromUtf8(c.markdown)), c.runs) << c.markdown;
}

TEST(JournalInline, UnclosedMarksInBulkStayLiteralText) {
  // 5000 repeats of 15 characters make 75,000. Expecting a single run also means that literal
  // pieces are joined, not returned one per failed mark.
  QString hostile;
  for (int i = 0; i < 5000; ++i) hostile += QStringLiteral("[[note <x ** _ ");
  const auto runs = journalInlineRuns(hostile);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, hostile);
}

}  // namespace
}  // namespace nimbar
