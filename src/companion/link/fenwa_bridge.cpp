#include "companion/link/fenwa_bridge.h"

#include "agents/requests/answer_text.h"
#include "companion/fenwa/fenwa_identity.h"
#include "companion/link/line_reader.h"
#include "core/background.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/owned_thread.h"
#include "core/paths.h"
#include "core/serial_queue.h"
#include "core/fd/unique_fd.h"
#include "core/unix_socket.h"

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace nimbar {

using nlohmann::json;

namespace {

constexpr size_t kReadBuffer = 65536;
// The companion's "agent-session" calls wait on one queue; past this many a
// call is answered at once with an error.
constexpr const char* kSessionQueue = "zarn.nimbar.agent-session";
constexpr std::size_t kSessionCalls = 16;
// The longest line read; a longer one ends the connection.
constexpr size_t kLineLimit = fenwaLineLimit;
// Tasks handed to the main thread and not yet run. Past this many the
// reader stops reading, so the companion's writes wait in the socket.
constexpr size_t kMainBacklog = 64;
constexpr std::string_view kSnapshotPrefix = R"({"t":"snapshot","v":)";
constexpr std::string_view kPluginsPrefix = R"({"t":"plugins","v":)";
const std::set<std::string> kStickyTypes = {"agent-state", "dock"};

// Sends the whole text; a send that times out (the peer stopped reading)
// or fails is a failed write. Interrupted sends are retried.
bool sendLine(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

// The raw value text of a compact {"t":<type>,"v":...} line, or none.
std::optional<std::string_view> fastValue(std::string_view line, std::string_view prefix) {
  if (line.size() <= prefix.size() || !line.starts_with(prefix) || line.back() != '}') return std::nullopt;
  return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

}  // namespace

std::optional<FenwaFastLine> fenwaFastLine(std::string_view line) {
  if (auto value = fastValue(line, kSnapshotPrefix)) return FenwaFastLine{true, *value};
  if (auto value = fastValue(line, kPluginsPrefix)) return FenwaFastLine{false, *value};
  return std::nullopt;
}

std::string fenwaSocketPath(const std::filesystem::path& home) {
  if (const char* path = std::getenv("ZARN_NIMBAR_BRIDGE")) return path;
  return (hooksHome(home) / "fenwa.sock").string();
}

std::string fenwaLineJson(const json& value) {
  if (!value.is_object() && !value.is_array() && !value.is_null()) return "null";
  return agentAnswerText(value).value_or("null");
}

struct FenwaBridge::Impl : std::enable_shared_from_this<FenwaBridge::Impl> {
  FenwaBridgeHooks hooks;
  std::function<std::string()> version;
  std::function<std::string()> socketPath;

  // Write queue state: only touched on `writes`.
  int socket = -1;
  uint64_t generation = 0;
  SerialQueue writes{"zarn.nimbar.bridge.write"};

  // The last line of each sticky type: its own lock, so that storing one
  // never waits behind a write.
  std::mutex stickyLock;
  std::map<std::string, std::string> sticky;

  bool connected = false;  // main thread

  // Reader thread and its stop signal.
  OwnedThread reader;
  std::mutex waitLock;
  std::condition_variable wake;
  bool stopping = false;
  int liveFd = -1;
  std::set<std::string> loggedPeers;
  size_t onMainQueued = 0;  // under waitLock

  // The newest snapshot and plug-in cards not yet handed on: a line that
  // arrives while one waits replaces it (the main thread takes only the
  // latest). A slot that holds a text has its delivery queued.
  std::mutex newestLock;
  std::optional<std::string> newestSnapshot, newestPlugins;

  std::weak_ptr<Impl> weak() { return weak_from_this(); }

  // Queues a line; with a generation, only for that connection.
  void postLine(std::string line, std::optional<uint64_t> onlyFor = std::nullopt) {
    writes.async([this, line = std::move(line), onlyFor] {
      if (socket < 0 || (onlyFor && *onlyFor != generation)) return;
      if (!sendLine(socket, line + "\n")) ::shutdown(socket, SHUT_RDWR);
    });
  }

  // Runs `work` on the main thread while the bridge lives.
  void main(std::function<void(Impl&)> work) {
    {
      std::lock_guard lock(waitLock);
      ++onMainQueued;
    }
    onMain([w = weak(), work = std::move(work)] {
      auto self = w.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->waitLock);
        --self->onMainQueued;
      }
      self->wake.notify_all();
      work(*self);
    });
  }

  // Back-pressure: waits while the main thread has kMainBacklog tasks of
  // ours to run. False when the bridge stops meanwhile.
  bool waitForMain() {
    std::unique_lock lock(waitLock);
    wake.wait(lock, [this] { return stopping || onMainQueued < kMainBacklog; });
    return !stopping;
  }

  // Hands the newest snapshot (or plug-in cards) to the main thread,
  // replacing one that still waits there.
  void handOnNewest(bool snapshot, std::string_view value) {
    {
      std::lock_guard lock(newestLock);
      auto& slot = snapshot ? newestSnapshot : newestPlugins;
      const bool queued = slot.has_value();
      slot = std::string(value);
      if (queued) return;
    }
    main([snapshot](Impl& self) {
      std::optional<std::string> text;
      {
        std::lock_guard lock(self.newestLock);
        text.swap(snapshot ? self.newestSnapshot : self.newestPlugins);
      }
      const auto& hook = snapshot ? self.hooks.update : self.hooks.pluginsUpdate;
      if (text && hook) hook(*text);
    });
  }

  bool pause(double seconds) {
    std::unique_lock lock(waitLock);
    return !wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping; });
  }

  bool stopped() {
    std::lock_guard lock(waitLock);
    return stopping;
  }

  void run();
  std::optional<UniqueFd> open();
  void readLines(int fd, uint64_t gen);
  void receive(std::string_view line, uint64_t gen);
  void answer(uint64_t gen, const json& id, const std::string& method, const json& request);
  void logRefused(const FenwaPeerVerdict& verdict);
  void setLink(bool up);
};

void FenwaBridge::Impl::logRefused(const FenwaPeerVerdict& v) {
  const std::string key = v.reason + "|" + std::to_string(v.pid) + "|" + std::to_string(v.uid) + "|" + v.program;
  if (!loggedPeers.insert(key).second) return;
  logLine(logGeneral(), "companion link refused a peer (" + v.reason + "): pid " + std::to_string(v.pid) + ", uid " +
                            std::to_string(v.uid) + ", program " + (v.program.empty() ? "?" : v.program));
}

// Steps 1-8 of a connection: none when it could not be opened or the peer
// was refused.
std::optional<UniqueFd> FenwaBridge::Impl::open() {
  const std::string path = socketPath ? socketPath() : std::string();
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || path.size() > fenwaSocketPathLimit) return std::nullopt;
  auto address = unixSocketAddress(path);
  if (!address || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&*address), sizeof(sockaddr_un)) != 0)
    return std::nullopt;
  auto peer = socketPeer(fd.get());
  if (!peer) return std::nullopt;
  FenwaPeerVerdict verdict;
  verdict.pid = peer->first;
  verdict.uid = peer->second;
  verdict.reason = "no check";
  if (hooks.checkPeer) verdict = hooks.checkPeer(peer->first, peer->second);
  if (!verdict.trusted) {
    logRefused(verdict);
    return std::nullopt;
  }
  timeval limit{2, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  return fd;
}

void FenwaBridge::Impl::run() {
  while (!stopped()) {
    auto fd = open();
    if (!fd) {
      pause(hooks.pauseAfterFailure);
      continue;
    }
    uint64_t gen = 0;
    writes.sync([&] {
      socket = fd->get();
      gen = ++generation;
    });
    {
      std::lock_guard lock(waitLock);
      liveFd = fd->get();
    }
    postLine(fenwaLineJson({{"t", "hello"}, {"v", {{"protocol", 1}, {"version", version ? version() : std::string("0")}}}}), gen);
    if (!stopped()) readLines(fd->get(), gen);
    writes.sync([&] {
      if (socket == fd->get()) socket = -1;
    });
    {
      std::lock_guard lock(waitLock);
      liveFd = -1;
    }
    fd->reset();
    main([](Impl& self) {
      if (self.connected) self.setLink(false);
    });
    pause(hooks.pauseAfterEnd);
  }
}

void FenwaBridge::Impl::readLines(int fd, uint64_t gen) {
  std::string buffer(kReadBuffer, '\0');
  LineReader lines(kLineLimit);
  for (;;) {
    if (!waitForMain()) return;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const bool within = lines.feed(std::string_view(buffer.data(), size_t(n)),
                                   [&](std::string_view line) { receive(line, gen); });
    if (!within) return;
  }
}

void FenwaBridge::Impl::receive(std::string_view line, uint64_t gen) {
  if (auto fast = fenwaFastLine(line)) {
    handOnNewest(fast->snapshot, fast->value);
    return;
  }
  auto parsed = parseJson(line);
  if (!parsed || !parsed->is_object()) return;
  const auto type = jsonMemberText(*parsed, "t");
  if (!type) return;
  const json* member = jsonMember(*parsed, "v");
  const json value = member ? *member : json();
  if (*type == "welcome") {
    std::vector<std::string> lines;
    {
      std::lock_guard lock(stickyLock);
      for (const auto& [kind, text] : sticky) lines.push_back(text);
    }
    for (auto& text : lines) postLine(std::move(text), gen);
    main([](Impl& self) { self.setLink(true); });
  } else if (*type == "ack" || *type == "open-agent") {
    const bool ack = *type == "ack";
    main([text = fenwaLineJson(value), ack](Impl& self) {
      const auto& hook = ack ? self.hooks.ack : self.hooks.openAgent;
      if (hook) hook(text);
    });
  } else if (*type == "call") {
    const json* id = jsonMember(*parsed, "id");
    answer(gen, id ? *id : json(), jsonMemberText(*parsed, "m").value_or(""), value);
  }
}

void FenwaBridge::Impl::answer(uint64_t gen, const json& id, const std::string& method, const json& request) {
  if (!id.is_number_integer()) return;
  // A reply belongs to the connection that asked: after a reconnection it
  // is dropped, never handed to the next companion connection.
  auto reply = [w = weak(), gen, id](const json& value) {
    if (auto self = w.lock()) self->postLine(fenwaLineJson({{"t", "reply"}, {"id", id}, {"v", value}}), gen);
  };
  if (method == "preferences") {
    main([request, reply](Impl& self) {
      std::optional<std::string> text;
      if (self.hooks.preferences) text = self.hooks.preferences(fenwaLineJson(request));
      auto parsed = text ? parseJson(*text) : std::nullopt;
      reply(parsed && (parsed->is_object() || parsed->is_array()) ? *parsed : json());
    });
  } else if (method == "agent-session" && hooks.agentSession) {
    main([request, reply](Impl& self) {
      auto work = self.hooks.agentSession(request.is_object() ? request : json::object());
      const bool queued = work && background::enqueueBounded(kSessionQueue, kSessionCalls, [work, reply] {
        reply(work());
      });
      if (!queued) reply(json{{"error", "busy"}});
    });
  } else {
    reply(json());
  }
}

void FenwaBridge::Impl::setLink(bool up) {
  connected = up;
  if (hooks.linkChanged) hooks.linkChanged(up);
}

FenwaBridge::FenwaBridge(FenwaBridgeHooks hooks, std::function<std::string()> version, std::function<std::string()> socketPath)
    : impl_(std::make_shared<Impl>()) {
  impl_->hooks = std::move(hooks);
  impl_->version = std::move(version);
  impl_->socketPath = std::move(socketPath);
}

FenwaBridge::~FenwaBridge() {
  {
    std::lock_guard lock(impl_->waitLock);
    impl_->stopping = true;
    if (impl_->liveFd >= 0) ::shutdown(impl_->liveFd, SHUT_RDWR);
  }
  impl_->wake.notify_all();
  impl_->reader.join();
}

void FenwaBridge::start() {
  if (impl_->reader.running()) return;
  impl_->reader = OwnedThread("fenwa.reader", [impl = impl_.get()] { impl->run(); });
}

bool FenwaBridge::connected() const { return impl_->connected; }

void FenwaBridge::outgoing(const std::string& message) {
  auto parsed = parseJson(message);
  if (!parsed || !parsed->is_object()) return;
  const auto action = jsonMemberText(*parsed, "action");
  if (!action) return;
  auto& hooks = impl_->hooks;
  if (*action == "agent-notify") {
    auto sound = jsonMember(*parsed, "sound");
    if (hooks.notify)
      hooks.notify(jsonMemberText(*parsed, "title").value_or(""), jsonMemberText(*parsed, "body").value_or(""),
                   jsonMemberText(*parsed, "session").value_or(""), sound && sound->is_boolean() && sound->get<bool>());
    return;
  }
  if (*action == "open-settings") {
    if (hooks.showSettings) hooks.showSettings();
    return;
  }
  std::string line = fenwaLineJson({{"t", "action"}, {"v", *parsed}});
  if (kStickyTypes.count(*action)) {
    std::lock_guard lock(impl_->stickyLock);
    impl_->sticky[*action] = line;
  }
  if (impl_->connected) {
    impl_->postLine(std::move(line));
    return;
  }
  if (auto request = jsonMemberText(*parsed, "requestId")) {
    impl_->main([text = fenwaLineJson({{"requestId", *request}, {"error", "fenwa unavailable"}, {"code", "fenwa"}})](
                    Impl& self) {
      if (self.hooks.ack) self.hooks.ack(text);
    });
  }
}

void FenwaBridge::plugin(const std::string& message) {
  auto parsed = parseJson(message);
  if (!parsed || !(parsed->is_object() || parsed->is_array())) return;
  impl_->postLine(fenwaLineJson({{"t", "plugin"}, {"v", *parsed}}));
}

}  // namespace nimbar
