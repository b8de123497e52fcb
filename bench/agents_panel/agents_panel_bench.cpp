// Costs of the agents tab against the same tab with fewer sessions, all
// measured in the same run: once the list's viewport is full, more sessions
// should cost (almost) nothing more, since only the rows around the
// viewport are built and painted.
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using nimbar::AgentSession;
using nimbar::AgentStatus;

constexpr int kWidth = 622;

AgentSession session(int i) {
  static const char* sources[] = {"claude", "codex", "gemini", "kimi", "gajae", "opencode", "vibe", "unknown"};
  static const AgentStatus statuses[] = {AgentStatus::working, AgentStatus::waiting, AgentStatus::ready,
                                         AgentStatus::failed, AgentStatus::idle, AgentStatus::question,
                                         AgentStatus::compacting, AgentStatus::ended};
  const std::string id = "s" + std::to_string(i);
  auto s = nimbar::agentNewSession(id, sources[i % 8], "/home/me/project" + std::to_string(i), statuses[i % 8],
                                   1'699'999'000 - i, 1'699'999'000 - i);
  s.prompt = "Make the build green " + std::to_string(i);
  if (i % 3 == 0) s.reply = "All tests pass now.";
  if (nimbar::agentBusy(s.status)) s.tool = "Bash", s.detail = "cmake --build build";
  s.terminal = i % 2 ? "tmux" : "kitty";
  return s;
}

// A model holding `count` sessions, with hooks installed.
struct Sessions {
  nimbar::ManualScheduler clock;
  nimbar::NimbarModel model{nullptr, {}, &clock};

  explicit Sessions(int count) {
    model.agentHooksInstalled = true;
    nimbar::AgentSessionTable table;
    for (int i = 0; i < count; ++i) table["s" + std::to_string(i)] = session(i);
    model.setAgents(table);
    clock.advance(1);
  }
};

void layOut(nimbar::AgentPanel& panel) {
  panel.setFixedWidth(kWidth);
  panel.adjustSize();
}

// A new tab built, laid out and painted into an image.
void BM_BuildAndPaint(benchmark::State& state) {
  Sessions sessions(static_cast<int>(state.range(0)));
  QImage image(kWidth, 600, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    nimbar::AgentPanel panel(sessions.model);
    layOut(panel);
    image.fill(Qt::transparent);
    panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(image.constBits());
  }
}

// A shown tab: one session's new prompt arrives, the tab rebuilds what
// changed and the window repaints what was marked dirty.
void BM_RedrawAfterEvent(benchmark::State& state) {
  Sessions sessions(static_cast<int>(state.range(0)));
  nimbar::AgentPanel panel(sessions.model);
  layOut(panel);
  panel.show();
  QApplication::processEvents();
  AgentSession changed = sessions.model.agents().at("s1");
  int round = 0;
  for (auto _ : state) {
    changed.prompt = "Next step " + std::to_string(++round);
    sessions.model.setAgent(changed);
    QApplication::sendPostedEvents();
    QApplication::processEvents();  // the planned refresh, then the paint
    QApplication::processEvents();
  }
}

BENCHMARK(BM_BuildAndPaint)->Arg(2)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawAfterEvent)->Arg(2)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  using Compare = nimbar::bench::RatioReporter::Compare;
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_BuildAndPaint/200", "BM_BuildAndPaint/20", "build and paint: 200 sessions / 20", Compare::cost, "<= 1.5"},
       {"BM_BuildAndPaint/200", "BM_BuildAndPaint/2", "build and paint: 200 sessions / 2", Compare::cost, "<= 10"},
       {"BM_RedrawAfterEvent/200", "BM_RedrawAfterEvent/2", "redraw after one event: 200 rows / 2", Compare::cost,
        "<= 2"}});
}
