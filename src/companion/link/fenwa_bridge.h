#pragma once

#include <nlohmann/json_fwd.hpp>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nimbar {

struct FenwaPeerVerdict;

// What the link hands on and asks for. The text hooks and the link hooks run
// on the main thread; `checkPeer` runs on the reader thread. An empty hook does nothing (a call it
// would answer gets null).
struct FenwaBridgeHooks {
  std::function<void(const std::string& json)> update;         // a workspace snapshot
  std::function<void(const std::string& json)> pluginsUpdate;  // plug-in cards
  std::function<void(const std::string& json)> ack;
  std::function<void(const std::string& json)> openAgent;
  std::function<std::optional<std::string>(const std::string& json)> preferences;
  std::function<void(const std::string& title, const std::string& body, const std::string& session, bool sound)>
      notify;
  std::function<void()> showSettings;
  // The link was welcomed (true), or a welcomed connection ended (false).
  std::function<void(bool connected)> linkChanged;
  // An "agent-session" call: runs on the main thread and gives the work
  // that answers it, which runs on a bounded queue of its own.
  std::function<std::function<nlohmann::json()>(const nlohmann::json& request)> agentSession;
  // Decides whether the peer process may talk to us.
  std::function<FenwaPeerVerdict(pid_t pid, uid_t uid)> checkPeer;
  // Pauses before a new attempt (tests shorten them); seconds.
  double pauseAfterEnd = 1.0;
  double pauseAfterFailure = 2.0;
};

// The socket path: $ZARN_NIMBAR_BRIDGE whenever the environment holds that
// key (even empty), else ~/.zarn-nimbar/fenwa.sock under `home`.
std::string fenwaSocketPath(const std::filesystem::path& home);

// The longest line the link reads from the companion, in bytes; a longer
// one ends the connection.
inline constexpr size_t fenwaLineLimit = 64u << 20;

// The longest socket path the link tries, in bytes.
inline constexpr size_t fenwaSocketPathLimit = 103;

// A compact {"t":"snapshot","v":...} or {"t":"plugins","v":...} line: its
// value text, taken verbatim and never parsed; none for any other line
// (which then takes the parsed path).
struct FenwaFastLine {
  bool snapshot = false;  // else "plugins"
  std::string_view value;
};
std::optional<FenwaFastLine> fenwaFastLine(std::string_view line);

// The writer of every line the link sends: compact JSON with "/" written
// "\/"; "null" for anything but an object, an array or null.
std::string fenwaLineJson(const nlohmann::json& value);

// The one client connection to the companion app's socket. A reader thread
// connects, checks the peer before writing a byte, says hello, reads lines
// and reconnects for ever (1 s after a connection ended, 2 s after one that
// could not be opened or whose peer was refused). Lines are read with
// back-pressure: while the main thread has a backlog of the link's work the
// reader stops reading, and of snapshots (and plug-in cards) only the newest
// waits for the main thread. Writes go through one
// serial queue with a 2 s send time-out, so a companion that stops reading
// costs a failed write, never a blocked caller.
class FenwaBridge {
 public:
  FenwaBridge(FenwaBridgeHooks hooks, std::function<std::string()> version, std::function<std::string()> socketPath);
  // Ends the reader thread and the connection (the application never does).
  ~FenwaBridge();
  FenwaBridge(const FenwaBridge&) = delete;
  FenwaBridge& operator=(const FenwaBridge&) = delete;

  // Starts the reader thread; a second call does nothing.
  void start();
  // One outgoing message of the panel core (a JSON object text). Main thread.
  void outgoing(const std::string& message);
  // The action of a pressed plug-in card. Main thread.
  void plugin(const std::string& message);
  // Welcomed and not yet ended. Main thread.
  bool connected() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace nimbar
