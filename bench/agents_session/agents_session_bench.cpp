// Costs of an opened session, each against a peer measured in the same
// run: only the newest 4 MiB of a transcript are read and the token count
// runs beside the rows, so opening a 100 MB transcript should cost about
// what a 1 MB one does; only the rows in view are built and painted, so
// scrolling 121 items should cost about what 12 do.
#include "agents/session/transcript_blocks.h"
#include "agents/session/transcript_load.h"
#include "agents/sources/transcript_read.h"
#include "model/nimbar_model.h"
#include "panel/agents/approval_card.h"
#include "panel/agents/session_expanded.h"
#include "panel/agents/transcript_list.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using nimbar::AgentSession;
using nimbar::AgentTranscriptItem;

constexpr int kWidth = 602;

std::string userLine(int i) {
  return R"({"type":"user","message":{"role":"user","content":"Question )" + std::to_string(i) +
         R"(: please look at the parser and tell me what breaks."}})" "\n";
}
std::string replyLine(int i) {
  return R"({"type":"assistant","message":{"id":"m)" + std::to_string(i) +
         R"(","role":"assistant","content":[{"type":"text","text":"Reply )" + std::to_string(i) +
         R"(: the tokenizer reads numbers twice; **fixed** in `parse_number()`, and the tests pass."}],)"
         R"("usage":{"input_tokens":120,"output_tokens":40,"cache_read_input_tokens":3000,"cache_creation_input_tokens":10}}})"
         "\n";
}

// A transcript of about `mb` megabytes, made once per run.
fs::path transcript(int mb) {
  static const fs::path folder = nimbar::bench::scratchFolder("agents-session-bench");
  static std::map<int, fs::path> made;
  if (auto it = made.find(mb); it != made.end()) return it->second;
  const fs::path path = folder / ("t" + std::to_string(mb) + ".jsonl");
  std::ofstream out(path, std::ios::binary);
  const uint64_t want = static_cast<uint64_t>(mb) << 20;
  uint64_t size = 0;
  for (int i = 0; size < want; ++i) {
    const std::string line = i % 2 ? replyLine(i) : userLine(i);
    out << line;
    size += line.size();
  }
  made[mb] = path;
  return path;
}

struct Model {
  nimbar::ManualScheduler clock;
  nimbar::NimbarModel model{nullptr, {}, &clock};
  nimbar::AgentRequestCards cards{model};  // the agents tab's, where the view takes its requests' cards
  AgentSession session;

  explicit Model(const fs::path& path) {
    session = nimbar::agentNewSession("bench", "claude", "/home/me/app", nimbar::AgentStatus::idle, 1000, 1000);
    session.transcript = path.string();
    model.setAgent(session);
  }
};

void spinUntil(const std::function<bool()>& done) {
  while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void paint(QWidget& widget, QImage& image) {
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  benchmark::DoNotOptimize(image.constBits());
}

// A new view of a session never opened before, until its rows are painted.
void BM_Open(benchmark::State& state) {
  Model m(transcript(static_cast<int>(state.range(0))));
  QImage image(kWidth, 600, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    nimbar::agentTranscriptCache().clear();
    nimbar::AgentSessionExpanded view(m.model, m.session, m.cards);
    view.resize(kWidth, 500);
    view.show();
    spinUntil([&] { return !view.items().empty(); });
    paint(view, image);
  }
}

// An open view: one line appended, until the new row is read and painted.
void BM_RereadAfterAppend(benchmark::State& state) {
  const fs::path path = transcript(static_cast<int>(state.range(0)));
  Model m(path);
  QImage image(kWidth, 600, QImage::Format_ARGB32_Premultiplied);
  nimbar::AgentSessionExpanded view(m.model, m.session, m.cards);
  view.resize(kWidth, 500);
  view.show();
  spinUntil([&] { return !view.items().empty(); });
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::ofstream out(path, std::ios::app | std::ios::binary);
      out << userLine(1'000'000 + ++round);
    }
    const std::string want = "Question " + std::to_string(1'000'000 + round);
    state.ResumeTiming();
    view.load();
    spinUntil([&] { return view.items().back().text.starts_with(want); });
    paint(view, image);
  }
}

// The read alone, without the view.
void BM_ReadItems(benchmark::State& state) {
  const fs::path path = transcript(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(nimbar::agentTranscriptItems(path.string(), 120, false));
}

// Scrolling a list of `range` items from top to bottom, one step a frame.
void BM_ScrollFrame(benchmark::State& state) {
  Model m(transcript(1));
  std::vector<AgentTranscriptItem> items;
  for (int i = 0; i < state.range(0); ++i) {
    AgentTranscriptItem item;
    item.id = i;
    item.role = i % 2 ? AgentTranscriptItem::Role::assistant : AgentTranscriptItem::Role::user;
    item.text = i % 2 ? "Reply " + std::to_string(i) + ": the tokenizer reads numbers twice; **fixed**."
                      : "Question " + std::to_string(i);
    items.push_back(item);
  }
  nimbar::AgentTranscriptList list(m.model, m.session);
  list.setRowWidth(kWidth - 20);
  list.resize(kWidth, 260);
  list.show();
  list.setItems(items, true);
  QApplication::processEvents();
  QImage image(kWidth, 260, QImage::Format_ARGB32_Premultiplied);
  QScrollBar* bar = list.verticalScrollBar();
  int value = 0;
  for (auto _ : state) {
    value = value >= bar->maximum() ? 0 : value + 40;
    bar->setValue(value);
    paint(list, image);
  }
}

BENCHMARK(BM_Open)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RereadAfterAppend)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadItems)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrame)->Arg(12)->Arg(121)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  using Compare = nimbar::bench::RatioReporter::Compare;
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_Open/100", "BM_Open/1", "open until painted: 100 MB / 1 MB", Compare::cost, "<= 5"},
       {"BM_RereadAfterAppend/100", "BM_RereadAfterAppend/1", "re-read after one line: 100 MB / 1 MB", Compare::cost,
        "<= 5"},
       {"BM_ScrollFrame/121", "BM_ScrollFrame/12", "scroll frame: 121 items / 12", Compare::cost, "<= 1.2"}});
}
