#pragma once

#include "browserhost/agent_delivery.h"
#include "browserhost/host_io.h"
#include "browserhost/request_socket.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>

namespace nimbar {

// The native-messaging host: reads the extension's frames on standard input,
// turns chat messages into agent envelopes, relays focus requests from the
// application to the extension, and reports every chat still live as ended
// when the browser closes the connection.
class BrowserHost {
 public:
  // Start-up: paths, origin, browser, request socket, info file, signals.
  // `framesFd` is where frames to the extension go.
  BrowserHost(const std::filesystem::path& home, std::string origin, int framesFd);

  // Reads frames until the input ends (or a length of 0 or over the limit),
  // then cleans up and returns.
  void run(int inputFd);

 private:
  void dispatch(const std::string& body);
  void onChat(const nlohmann::json& chat);
  void onFocusResult(const nlohmann::json& message);
  void onHello(const nlohmann::json& message);
  void writeInfo();
  void cleanup();

  pid_t pid_;
  std::string socketPath_;
  std::string infoPath_;
  std::string origin_;
  std::string bundle_;
  FrameWriter extension_;
  AgentDelivery delivery_;
  BrowserRequestServer requests_;
  nlohmann::json info_;
  std::map<std::string, nlohmann::json> liveSessions_;
};

// The calling extension: the first argument after the program that begins
// with "chrome-extension://", or "".
std::string browserOrigin(int argc, char** argv);

// Removes `socketPath` and `infoPath` and ends the process with status 0 on
// SIGTERM, SIGINT and SIGHUP.
void installBrowserHostSignals(const std::string& socketPath, const std::string& infoPath);

}  // namespace nimbar
