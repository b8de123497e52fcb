// Redrawing a request card into an image: a Write over a 500,000-byte file,
// and a Bash command of 4,000,000 characters, against a one-line Bash
// command, all measured in the same run. Building
// a card for a tool call with 480 long parameters (plain, and Markdown)
// and for the 4,000,000-character command, against building the one-line
// Bash card.
#include "agents/requests/pending_request.h"
#include "agents/requests/tool_parameters.h"
#include "model/nimbar_model.h"
#include "panel/agents/approval_card.h"
#include "panel/agents/card_blocks.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using json = nlohmann::json;

constexpr int kCardWidth = 560;

// A file of `bytes` bytes in lines of 50, and the same text with every 100th
// line changed, as an agent's rewrite of it.
struct BigFile {
  std::filesystem::path path;
  std::string rewrite;

  explicit BigFile(std::size_t bytes) {
    const auto folder = nimbar::bench::scratchFolder("panel_cards");
    path = folder / "big.txt";
    std::ofstream out(path, std::ios::binary);
    std::string text;
    for (int i = 0; text.size() + 50 <= bytes; ++i) {
      std::string line = "line " + std::to_string(i) + " of the big file, padded";
      line.resize(49, '.');
      text += line + "\n";
      rewrite += (i % 100 == 0 ? "changed " + line.substr(8) : line) + "\n";
    }
    text.resize(bytes, '.');
    out << text;
  }
  ~BigFile() { std::filesystem::remove_all(path.parent_path()); }
};

// A request from Claude Code for `tool` with `input`, made 42 s ago.
std::shared_ptr<nimbar::AgentPendingRequest> makeRequest(const nimbar::ManualScheduler& clock, const std::string& tool,
                                                         const json& input) {
  auto request = std::make_shared<nimbar::AgentPendingRequest>();
  request->id = nimbar::agentNewRequestId();
  request->sessionId = "s1";
  request->source = "claude";
  request->tool = tool;
  request->input = input;
  request->created = std::chrono::system_clock::time_point(std::chrono::milliseconds(int64_t(clock.nowMs()))) -
                     std::chrono::seconds(42);
  return request;
}

// One card on top of the agents tab, laid out at the tab's width.
struct ShownCard {
  nimbar::ManualScheduler clock;
  nimbar::NimbarModel model{nullptr, {}, &clock};
  std::unique_ptr<nimbar::AgentApprovalCard> card;
  QImage image;

  ShownCard(const std::string& tool, const json& input)
      : ShownCard(makeRequest(nimbar::ManualScheduler{}, tool, input)) {}
  // The request as the hub hands it over: parsed once, shared with the card.
  explicit ShownCard(std::shared_ptr<nimbar::AgentPendingRequest> request) {
    card = std::make_unique<nimbar::AgentApprovalCard>(model, std::move(request), false);
    card->setFixedWidth(kCardWidth);
    card->resize(kCardWidth, card->heightForWidth(kCardWidth) > 0 ? card->heightForWidth(kCardWidth)
                                                                   : card->sizeHint().height());
    card->ensurePolished();
    image = QImage(card->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
  }
  void redraw() {
    image.fill(QColor(0x1E, 0x1E, 0x20));  // the dark panel's background
    card->render(&image, {}, {}, QWidget::DrawChildren);
  }
};

// NIMBAR_BENCH_DUMP names a folder that gets the last image of each card.
void redrawLoop(benchmark::State& state, ShownCard& shown, const char* name) {
  shown.redraw();  // first layout and caches
  for (auto _ : state) {
    shown.redraw();
    benchmark::DoNotOptimize(shown.image.constBits());
  }
  state.counters["height"] = shown.card->height();
  if (const char* dump = std::getenv("NIMBAR_BENCH_DUMP")) shown.image.save(QString(dump) + "/" + name + ".png");
}

void BM_RedrawWriteCard(benchmark::State& state) {
  const BigFile file(500'000);
  ShownCard shown("Write", {{"file_path", file.path.string()}, {"content", file.rewrite}});
  redrawLoop(state, shown, "write");
}

void BM_RedrawBashCard(benchmark::State& state) {
  ShownCard shown("Bash", {{"command", "npm test"}});
  redrawLoop(state, shown, "bash");
}

// 480 keys of 20,000 characters each; `suffix` "_prompt" makes them Markdown.
json manyParameters(const std::string& suffix) {
  json input = json::object();
  for (int i = 0; i < 480; ++i) input["k" + std::to_string(1000 + i) + suffix] = std::string(20'000, char('a' + i % 26));
  return input;
}

void buildLoop(benchmark::State& state, const std::string& tool, const json& input) {
  const nimbar::ManualScheduler clock;
  const auto request = makeRequest(clock, tool, input);
  for (auto _ : state) {
    ShownCard shown(request);
    benchmark::DoNotOptimize(shown.card.get());
  }
}

void BM_BuildBashCard(benchmark::State& state) { buildLoop(state, "Bash", {{"command", "npm test"}}); }

// A Bash command of 4,000,000 characters on one line.
std::string hugeCommand() {
  std::string command;
  while (command.size() < 4'000'000) command += "abcdefghij";
  return command;
}

void BM_BuildHugeBashCard(benchmark::State& state) { buildLoop(state, "Bash", {{"command", hugeCommand()}}); }

// The command block alone, made, measured and drawn at the card's width.
void commandBlockLoop(benchmark::State& state, const std::string& command) {
  nimbar::ManualScheduler clock;
  nimbar::NimbarModel model{nullptr, {}, &clock};
  QImage image(kCardWidth, 400, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    nimbar::AgentCommandBlock block(model, command, std::nullopt, QColor(0xFF, 0x9F, 0x0A), true, std::nullopt, false,
                                    false, [] {});
    block.setFixedWidth(kCardWidth);
    block.resize(kCardWidth, block.heightForWidth(kCardWidth));
    block.ensurePolished();
    block.render(&image, {}, {}, QWidget::DrawChildren);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_CommandBlock(benchmark::State& state) { commandBlockLoop(state, "npm test"); }
void BM_HugeCommandBlock(benchmark::State& state) { commandBlockLoop(state, hugeCommand()); }
void BM_RedrawHugeBashCard(benchmark::State& state) {
  ShownCard shown("Bash", {{"command", hugeCommand()}});
  redrawLoop(state, shown, "bash-huge");
}
void BM_BuildManyParametersCard(benchmark::State& state) {
  buildLoop(state, "mcp__big__tool", manyParameters("_value"));
}
void BM_BuildManyMarkdownParametersCard(benchmark::State& state) {
  buildLoop(state, "mcp__big__tool", manyParameters("_prompt"));
}
// 480 keys of 20,000 characters each, with one-word values.
void BM_BuildManyLongKeysCard(benchmark::State& state) {
  json input = json::object();
  for (int i = 0; i < 480; ++i) input[std::to_string(1000 + i) + std::string(20'000, char('a' + i % 26))] = "yes";
  buildLoop(state, "mcp__big__tool", input);
}

BENCHMARK(BM_BuildBashCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildManyParametersCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildManyMarkdownParametersCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildManyLongKeysCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildHugeBashCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeCommandBlock)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RedrawWriteCard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawBashCard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawHugeBashCard)->Unit(benchmark::kMicrosecond);

// A tool parameter's inline Markdown: unclosed marks against plain prose of
// the same length, at two lengths (a linear reader keeps both ratios near 1
// and the time growing with the length, not its square).
std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string out;
  while (out.size() + piece.size() <= bytes) out += piece;
  return out;
}

void BM_InlineMarkdown(benchmark::State& state, const std::string& piece) {
  const std::string text = repeated(piece, std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(nimbar::agentToolParameterInline(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK_CAPTURE(BM_InlineMarkdown, prose, std::string("plain words "))->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineMarkdown, unclosed, std::string("*a _a [a `a ~~a "))->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

// A card of any size builds within 100 ms; the one-line Bash card builds
// in about 1.25 ms on the 2-core machine here, so 100 ms is 80 of it.
constexpr const char* kBuildGoal = "<= 80";

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_RedrawWriteCard", "BM_RedrawBashCard",
                                        "Write card over a 500,000-byte file / one-line Bash card",
                                        nimbar::bench::RatioReporter::Compare::cost, "<= 2"},
                                       {"BM_BuildManyParametersCard", "BM_BuildBashCard",
                                        "Card of 480 long parameters / one-line Bash card, built",
                                        nimbar::bench::RatioReporter::Compare::cost, kBuildGoal},
                                       {"BM_BuildManyMarkdownParametersCard", "BM_BuildBashCard",
                                        "Card of 480 long Markdown parameters / one-line Bash card, built",
                                        nimbar::bench::RatioReporter::Compare::cost, kBuildGoal},
                                       {"BM_BuildManyLongKeysCard", "BM_BuildBashCard",
                                        "Card of 480 long keys / one-line Bash card, built",
                                        nimbar::bench::RatioReporter::Compare::cost, kBuildGoal},
                                       {"BM_BuildHugeBashCard", "BM_BuildBashCard",
                                        "Bash card of a 4,000,000-character command / one-line Bash card, built",
                                        nimbar::bench::RatioReporter::Compare::cost, kBuildGoal},
                                       {"BM_HugeCommandBlock", "BM_CommandBlock",
                                        "Command block of a 4,000,000-character command / of a one-line command",
                                        nimbar::bench::RatioReporter::Compare::cost, kBuildGoal},
                                       {"BM_RedrawHugeBashCard", "BM_RedrawBashCard",
                                        "Bash card of a 4,000,000-character command / one-line Bash card, redrawn",
                                        nimbar::bench::RatioReporter::Compare::cost, "<= 2"}});
}
