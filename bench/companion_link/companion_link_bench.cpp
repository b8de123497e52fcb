// 1 MiB snapshot lines through a Unix socket pair: the link's read path
// (64 KiB reads, line reader with UTF-8 check, fast-path prefix, value
// copied out as the link hands it to the main thread) against a bare reader
// splitting the same bytes into lines.
#include "companion/link/fenwa_bridge.h"
#include "companion/link/line_reader.h"
#include "ratio_reporter.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int kLines = 32;

const std::string& snapshotLine() {
  static const std::string line = [] {
    std::string value = R"({"tasks":[)";
    while (value.size() < (1u << 20)) value += R"({"id":"t-0042","title":"Write the report \/ review","done":false},)";
    value += R"({"id":"end"}]})";
    return R"({"t":"snapshot","v":)" + value + "}\n";
  }();
  return line;
}

// Writes kLines snapshot lines into one end of a socket pair from a thread,
// and runs `read` on the other end until it has seen them all.
template <typename Reader>
void pump(benchmark::State& state, Reader read) {
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) state.SkipWithError("socketpair");
    std::thread writer([fd = fds[1]] {
      for (int i = 0; i < kLines; ++i) {
        const std::string& line = snapshotLine();
        size_t done = 0;
        while (done < line.size()) {
          ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
          if (n <= 0) return;
          done += size_t(n);
        }
      }
      ::shutdown(fd, SHUT_WR);
    });
    size_t seen = read(fds[0]);
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    if (seen != kLines) state.SkipWithError("lines lost");
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kLines * int64_t(snapshotLine().size()));
}

void BM_LinkFastPath(benchmark::State& state) {
  pump(state, [](int fd) {
    std::string buffer(65536, '\0');
    nimbar::LineReader reader(67108864);
    size_t seen = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      reader.feed(std::string_view(buffer.data(), size_t(n)), [&](std::string_view line) {
        if (auto fast = nimbar::fenwaFastLine(line)) {
          std::string value(fast->value);
          benchmark::DoNotOptimize(value.data());
          ++seen;
        }
      });
    }
    return seen;
  });
}

void BM_BareLineSplit(benchmark::State& state) {
  pump(state, [](int fd) {
    std::string buffer(65536, '\0');
    std::string pending;
    size_t seen = 0, scanned = 0;  // bytes of pending known to hold no line feed
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      pending.append(buffer.data(), size_t(n));
      size_t start = 0;
      for (const void* lf; (lf = std::memchr(pending.data() + std::max(start, scanned), '\n',
                                             pending.size() - std::max(start, scanned)));) {
        const size_t end = size_t(static_cast<const char*>(lf) - pending.data());
        std::string line(pending, start, end - start);
        benchmark::DoNotOptimize(line.data());
        ++seen;
        start = end + 1;
      }
      pending.erase(0, start);
      scanned = pending.size();
    }
    return seen;
  });
}

BENCHMARK(BM_LinkFastPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLineSplit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_LinkFastPath", "BM_BareLineSplit", "link fast path / bare line split", RatioReporter::Compare::rate,
        ">= 0.5"}});
}
