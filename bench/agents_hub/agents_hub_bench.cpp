// Throughput and guard round trip of the agent socket hub, each against a
// bare AF_UNIX server measured in the same run. Prints the ratios at the end.
//
//   envelopes: 64 concurrent clients each send 1 KiB "send" envelopes, one
//              connection each; the hub's figure counts them on the main
//              thread, the bare server only accepts, reads to the end and
//              closes.
//   guard:     one client connects, sends a dangerous PreToolUse in mode
//              "guard" and reads the verdict; the bare server echoes the line.

#include "agents/hub/agent_hub.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace nimbar;
namespace fs = std::filesystem;

constexpr int kClients = 64;
constexpr int kPerClient = 16;

sockaddr_un addressOf(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

int connectTo(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = addressOf(path);
  while (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EAGAIN && errno != EINTR) std::abort();
  }
  return fd;
}

void sendAll(int fd, const std::string& data) {
  for (size_t at = 0; at < data.size();) {
    ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

std::string readToEnd(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  return out;
}

// A "send" envelope of exactly 1 KiB with its newline.
std::string sendEnvelope() {
  std::string head = R"({"v":2,"mode":"send","source":"claude","payload":{"hook_event_name":"PostToolUse","session_id":"bench","pad":")";
  std::string tail = "\"}}\n";
  return head + std::string(1024 - head.size() - tail.size(), 'x') + tail;
}

const std::string kGuard =
    R"({"v":2,"mode":"guard","source":"claude","payload":{"hook_event_name":"PreToolUse","session_id":"b","tool_name":"Bash","tool_input":{"command":"rm -rf ~/work"}}})"
    "\n";

void runClients(const fs::path& socket, const std::string& envelope) {
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      for (int i = 0; i < kPerClient; ++i) {
        int fd = connectTo(socket);
        sendAll(fd, envelope);
        ::shutdown(fd, SHUT_WR);
        readToEnd(fd);  // until the server closes
        ::close(fd);
      }
    });
  }
  for (auto& t : clients) t.join();
}

// A bare single-threaded AF_UNIX server; `serve` handles one connection.
class BareServer {
 public:
  BareServer(const fs::path& path, std::function<void(int)> serve) : path_(path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = addressOf(path);
    ::unlink(path.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0)
      std::abort();
    thread_ = std::thread([this, serve = std::move(serve)] {
      for (;;) {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        if (stopping_) {
          ::close(fd);
          return;
        }
        serve(fd);
        ::close(fd);
      }
    });
  }
  ~BareServer() {
    stopping_ = true;
    ::close(connectTo(path_));
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }

 private:
  fs::path path_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct HubUnderTest {
  HubUnderTest() : home(bench::scratchFolder("nimbar-bench")), hub(AgentHub::create(home)) {
    hub->onEvent = [this](const AgentHub::Envelope&) { ++events; };
    hub->start();
    if (!hub->listening()) std::abort();
  }
  ~HubUnderTest() {
    hub->stop();
    hub.reset();
    fs::remove_all(home);
  }
  void awaitEvents(long target) {
    while (events < target) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  fs::path home;
  std::shared_ptr<AgentHub> hub;
  long events = 0;
};

void BM_HubEnvelopes(benchmark::State& state) {
  HubUnderTest hub;
  const std::string envelope = sendEnvelope();
  for (auto _ : state) {
    const long target = hub.events + kClients * kPerClient;
    runClients(hub.hub->socketPath(), envelope);
    hub.awaitEvents(target);
  }
  state.SetItemsProcessed(state.iterations() * kClients * kPerClient);
}

void BM_BareEnvelopes(benchmark::State& state) {
  fs::path home = bench::scratchFolder("nimbar-bench");
  {
    BareServer server(home / "bare.sock", [](int fd) { readToEnd(fd); });
    const std::string envelope = sendEnvelope();
    for (auto _ : state) runClients(home / "bare.sock", envelope);
    state.SetItemsProcessed(state.iterations() * kClients * kPerClient);
  }
  fs::remove_all(home);
}

std::string roundTrip(const fs::path& socket) {
  int fd = connectTo(socket);
  sendAll(fd, kGuard);
  std::string verdict = readToEnd(fd);
  ::close(fd);
  return verdict;
}

void BM_HubGuardRoundTrip(benchmark::State& state) {
  HubUnderTest hub;
  if (roundTrip(hub.hub->socketPath()).find("\"ask\"") == std::string::npos) {
    state.SkipWithError("no verdict");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(roundTrip(hub.hub->socketPath()));
  // The guard events wait on the main queue; let them through.
  QCoreApplication::processEvents();
}

void BM_BareEchoRoundTrip(benchmark::State& state) {
  fs::path home = bench::scratchFolder("nimbar-bench");
  {
    BareServer server(home / "echo.sock", [](int fd) {
      std::string line;
      char buffer[4096];
      while (line.find('\n') == std::string::npos) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        line.append(buffer, static_cast<size_t>(n));
      }
      sendAll(fd, line);
    });
    for (auto _ : state) benchmark::DoNotOptimize(roundTrip(home / "echo.sock"));
  }
  fs::remove_all(home);
}

BENCHMARK(BM_HubEnvelopes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEnvelopes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HubGuardRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareEchoRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  QCoreApplication app(argc, argv);
  return nimbar::bench::runWithRatios(
      argc, argv,
      {{"BM_HubEnvelopes", "BM_BareEnvelopes", "hub envelope throughput / bare", RatioReporter::Compare::rate, ">= 0.5"},
       {"BM_HubGuardRoundTrip", "BM_BareEchoRoundTrip", "hub guard round trip / bare echo",
        RatioReporter::Compare::cost, "<= 3"}});
}
