/*
 * Runs the bridge between a browser extension and the application. The constructor prepares the
 * signal handler, request socket and info file; run() then reads length-prefixed JSON frames until
 * the input ends. dispatch() sorts them: chats become envelopes for delivery_, focus results
 * answer waiting requests in requests_, and a hello updates the info file. liveSessions_ keeps the
 * latest record of each chat that has not ended, so that cleanup() can report those chats as
 * ended.
 */
#include "browserhost/browser_host.h"

#include "browserhost/browser_bridge_names.h"
#include "browserhost/browser_bundle.h"
#include "browserhost/browser_envelope.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/paths.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits.h>

namespace nimbar {

namespace {

using nlohmann::json;

// The paths sit in fixed buffers because a signal handler must not allocate memory or rely on
// std::string objects.
char signalSocketPath[PATH_MAX];
char signalInfoPath[PATH_MAX];

// Uses only unlink and _exit, which POSIX allows inside a signal handler. The process ends here
// without going through cleanup().
void onTerminationSignal(int) {
  ::unlink(signalSocketPath);
  ::unlink(signalInfoPath);
  ::_exit(0);
}

void copyPath(char (&to)[PATH_MAX], const std::string& from) {
  std::strncpy(to, from.c_str(), PATH_MAX - 1);
  // strncpy adds no terminator when the source fills the space it was given.
  to[PATH_MAX - 1] = '\0';
}

double secondsSince1970() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string pathIn(const std::filesystem::path& directory, pid_t pid, const char* suffix) {
  return (directory / (std::to_string(pid) + suffix)).string();
}

// A focus id as the extension echoes it: a whole JSON number (the ids the
// host issues are small positive integers).
std::optional<int64_t> focusId(const json& message) {
  auto id = message.find("id");
  if (id == message.end()) return std::nullopt;
  if (id->is_number_unsigned()) {
    const auto value = id->get<uint64_t>();
    return value <= uint64_t(INT64_MAX) ? std::optional<int64_t>(int64_t(value)) : std::nullopt;
  }
  if (id->is_number_integer()) return id->get<int64_t>();
  if (!id->is_number_float()) return std::nullopt;
  const double value = id->get<double>();
  // 3.0 is accepted as 3, while 3.5 and NaN fail the first test. Up to 9e15, just under 2^53, a
  // double still holds every whole number exactly.
  if (value != std::trunc(value) || std::fabs(value) > 9e15) return std::nullopt;
  return static_cast<int64_t>(value);
}

}  // namespace

std::string browserOrigin(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("chrome-extension://")) return argv[i];
  }
  return "";
}

// The buffers are filled before the handler is installed, so a signal that arrives at once finds
// both paths complete.
void installBrowserHostSignals(const std::string& socketPath, const std::string& infoPath) {
  copyPath(signalSocketPath, socketPath);
  copyPath(signalInfoPath, infoPath);
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// requests_ is built from the pid, paths, bundle and extension_, so those members must be declared
// before it.
BrowserHost::BrowserHost(const std::filesystem::path& home, std::string origin, int framesFd)
    : pid_(::getpid()),
      socketPath_(pathIn(browserBridgeDirectory(home), pid_, ".sock")),
      infoPath_(pathIn(browserBridgeDirectory(home), pid_, ".json")),
      origin_(std::move(origin)),
      bundle_(browserBundle()),
      extension_(framesFd),
      delivery_(agentSocketPath(home).string()),
      requests_(socketPath_,
                json{{"ok", true}, {"pid", pid_}, {"bundle", bundle_}, {"origin", origin_}},
                extension_) {
  // The handler only unlinks these two paths, so it is safe from the start,
  // before either file exists.
  installBrowserHostSignals(socketPath_, infoPath_);
  info_ = json{{"pid", pid_}, {"bundle", bundle_}, {"origin", origin_}, {"started", secondsSince1970()}};
  if (requests_.listen()) {
    writeInfo();
    requests_.startAccepting();
  } else {
    logOnce(logBridge(), "listen", "bridge: request socket not opened at " + socketPath_);
  }
}

void BrowserHost::run(int inputFd) {
  for (;;) {
    const auto header = readExactly(inputFd, sizeof(uint32_t));
    if (!header) break;
    uint32_t length = 0;
    // The length is copied in the machine's own byte order, as browsers send it in native
    // messaging.
    std::memcpy(&length, header->data(), sizeof length);
    // A bad length ends the loop instead of being skipped, since the next header could no longer
    // be located in the stream.
    if (length == 0 || length > browserFrameLimit) break;
    const auto body = readExactly(inputFd, length);
    if (!body) break;
    dispatch(*body);
  }
  cleanup();
}

void BrowserHost::dispatch(const std::string& body) {
  // A frame nested too deep is dropped before it is parsed.
  const auto parsed = parseJson(body);
  // An unusable frame is only ignored: its bytes are already consumed, so run() goes on with the
  // next one.
  if (!parsed || !parsed->is_object()) return;
  const json& message = *parsed;
  auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return;
  if (*type == "chat") {
    onChat(message);
  } else if (*type == "focus_result") {
    onFocusResult(message);
  } else if (*type == "hello") {
    onHello(message);
  }
}

void BrowserHost::onChat(const json& chat) {
  auto envelope = browserEnvelope(chat, pid_, bundle_, socketPath_);
  if (!envelope) return;
  const std::string session = (*envelope)["payload"]["session_id"];
  // The const lookup needs "state" to exist, which the envelope built above has already proved.
  if (chat["state"] == "ended") {
    liveSessions_.erase(session);
  } else {
    // Any other state adds the session or replaces its record, so each session has one entry with
    // its newest title, address and ids.
    liveSessions_[session] = browserChatRecord(chat);
  }
  delivery_.send(*envelope);
}

void BrowserHost::onFocusResult(const json& message) {
  const auto id = focusId(message);
  if (!id) return;
  auto ok = message.find("ok");
  auto how = message.find("how");
  // The reply goes out even when members are missing or of the wrong type: "ok" is then false and
  // "how" empty.
  requests_.replyFocus(*id, json{{"ok", ok != message.end() && ok->is_boolean() && ok->get<bool>()},
                                 {"how", how != message.end() && how->is_string() ? how->get<std::string>() : ""}});
}

void BrowserHost::onHello(const json& message) {
  auto version = message.find("version");
  info_["extension"] = version != message.end() && version->is_string() ? version->get<std::string>() : "";
  writeInfo();
}

void BrowserHost::writeInfo() {
  const auto content = compactJson(info_);
  if (content && !writeFileAtomically(infoPath_, *content, 0600))
    logOnce(logBridge(), "info", "bridge: cannot write " + infoPath_);
}

void BrowserHost::cleanup() {
  for (auto& [session, chat] : liveSessions_) {
    // The record still has the raw session text, so the envelope gets the same session id as the
    // earlier events of that chat.
    json ended = chat;
    ended["state"] = "ended";
    if (auto envelope = browserEnvelope(ended, pid_, bundle_, socketPath_)) delivery_.send(*envelope);
  }
  liveSessions_.clear();
  // send() only queues, so this waits for the final events before the files go.
  delivery_.drain();
  ::unlink(socketPath_.c_str());
  ::unlink(infoPath_.c_str());
}

}  // namespace nimbar
