// Costs of the journal renderer against peers measured in the same run:
// 1 MB of mixed journal Markdown rendered and measured against Qt's own
// Markdown import and layout of the same text at the same width; 1 MB of
// hostile inline text (runs of marks, unclosed brackets) against 1 MB of
// prose; one keystroke in the editor with 200 entries shown against none.
#include "model/nimbar_model.h"
#include "ratio_reporter.h"
#include "tabs/journal/journal_render.h"
#include "tabs/journal/journal_tab.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr double kWidth = 420;
constexpr size_t kMegabyte = 1 << 20;

std::string repeated(const std::string& piece) {
  std::string text;
  while (text.size() < kMegabyte) text += piece;
  return text;
}

// One journal day. Its table stands between blank lines: Markdown's own
// rules read a table line right after a quote as more of the quote, and a
// prose line right after a table as one more row; so placed, both sides
// build the same blocks and tables.
std::string day(bool table) {
  return std::string("# Monday\n- [x] shipped **the build** and `ci`\n- item with *emphasis* and ~~old~~ text\n"
                     "1. first [link](https://example.org)\n> a quoted line\n\n") +
         (table ? "| a | b |\n|---|:-:|\n| 1 | 2 |\n\n" : "") +
         "Plain prose that runs on for a while, with words and more words.\n```\ncode line\n```\n";
}

const std::string& mixed() {
  static const std::string text = repeated(day(true));
  return text;
}

// The same days without tables: Qt's import grows far slower than linearly
// with thousands of tables, so this pair shows the cost of the common
// blocks alone.
const std::string& mixedWithoutTables() {
  static const std::string text = repeated(day(false));
  return text;
}

// A pass of a megabyte takes long enough that a run holds a few passes
// only; each side first makes one pass untimed, so the first timed one does
// not pay for the process's heap growing (whichever case runs first would).
void BM_JournalRender(benchmark::State& state, const std::string& text) {
  const nimbar::NimbarNote note{"n", text, "", std::nullopt, std::nullopt};
  const auto pass = [&] {
    auto document = nimbar::journalRenderedText(note, {}, 12.5, false, {});
    benchmark::DoNotOptimize(nimbar::journalRenderedHeight(*document, kWidth));
  };
  pass();
  for (auto _ : state) pass();
}

void BM_QtMarkdown(benchmark::State& state, const std::string& markdown) {
  const QString text = QString::fromStdString(markdown);
  const auto pass = [&] {
    QTextDocument document;
    document.setMarkdown(text);
    document.setTextWidth(kWidth);
    benchmark::DoNotOptimize(document.documentLayout()->documentSize().height());
  };
  pass();
  for (auto _ : state) pass();
}

// A keystroke in the editor while the journal tab shows `count` entries.
void BM_Keystroke(benchmark::State& state) {
  nimbar::ManualScheduler clock;
  nimbar::NimbarModel model{nullptr, {}, &clock};
  nlohmann::json notes = nlohmann::json::array();
  for (int i = 0; i < state.range(0); ++i)
    notes.push_back({{"id", "n" + std::to_string(i)}, {"text", "An entry with **bold** text " + std::to_string(i)},
                     {"at", "2026-03-07T09:00:00.000Z"}});
  model.receive(nlohmann::json{{"revision", 1}, {"tasks", nlohmann::json::array()}, {"notes", notes},
                               {"ideas", nlohmann::json::array()}, {"enabled", true}, {"calendarGranted", false},
                               {"rounds", 0}, {"focusMs", 0}, {"events", nlohmann::json::array()}}
                    .dump());
  nimbar::NimbarJournalTab tab(model);
  tab.resize(520, 360);
  tab.show();
  QApplication::processEvents();
  std::string typed;
  for (auto _ : state) {
    typed += 'a';
    if (typed.size() > 200) typed.clear();
    model.journal = typed;
    QApplication::processEvents();
  }
}

BENCHMARK_CAPTURE(BM_JournalRender, mixed, mixed())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JournalRender, hostile, repeated("**_`[[ [a]( <b ~~*_ ` [x] \\"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JournalRender, prose, repeated("Plain prose that runs on for a while, with words and more words. "))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QtMarkdown, mixed, mixed())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JournalRender, blocks, mixedWithoutTables())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QtMarkdown, blocks, mixedWithoutTables())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  using Compare = nimbar::bench::RatioReporter::Compare;
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_JournalRender/mixed", "BM_QtMarkdown/mixed", "render and height of 1 MB: journal / Qt Markdown",
        Compare::cost, "<= 2"},
       {"BM_JournalRender/blocks", "BM_QtMarkdown/blocks", "the same without tables: journal / Qt Markdown",
        Compare::cost, "<= 2"},
       {"BM_JournalRender/hostile", "BM_JournalRender/prose", "1 MB hostile inline text / prose", Compare::cost, "<= 3"},
       {"BM_Keystroke/200", "BM_Keystroke/0", "keystroke with 200 entries / none", Compare::cost, "<= 1.5"}});
}
