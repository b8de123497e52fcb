/*
 * Measures a running application from outside: how long its socket takes to hang up on a short
 * message, and how much memory Linux reports for it.
 */
#include "app_probe.h"

#include "socket_load.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace nimbar::bench {

double answerSeconds(const std::filesystem::path& socket) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = connectTo(socket);
  // The time includes connecting; ending the write side afterwards tells the listener that the
  // message is complete.
  sendAll(fd, "[1]");
  ::shutdown(fd, SHUT_WR);
  readToEnd(fd);
  ::close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double residentMegabytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  // VmRSS is given in kB, so 204800 becomes 200.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

}  // namespace nimbar::bench
