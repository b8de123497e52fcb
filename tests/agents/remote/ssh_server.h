#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace nimbar::test {

// A real sshd on a free loopback port, run as a child, everything it needs
// in `folder`: host key, client key, known_hosts, its configuration. Every
// session runs with HOME = remoteHome() (PATH as set by setRemotePath) and
// then $SSH_ORIGINAL_COMMAND under /bin/sh. The client is sshProgram(): ssh
// with "-F" and a configuration where "devbox" is this server and
// "stranger" is this server under a key nobody knows.
class SSHServer {
 public:
  explicit SSHServer(const std::filesystem::path& folder);
  ~SSHServer();
  SSHServer(const SSHServer&) = delete;
  SSHServer& operator=(const SSHServer&) = delete;

  // Empty when the server runs; else why it could not start.
  const std::string& failure() const { return failure_; }
  std::string sshProgram() const { return (folder_ / "ssh").string(); }
  const std::filesystem::path& remoteHome() const { return remoteHome_; }
  // The PATH of remote sessions (empty: sshd's own).
  void setRemotePath(const std::string& path);

 private:
  bool prepare();
  bool start();

  std::filesystem::path folder_;
  std::filesystem::path remoteHome_;
  std::string failure_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The children of this process whose command line (arguments joined by
// spaces) holds `needle`, by process id.
std::vector<pid_t> childProcesses(const std::string& needle);

}  // namespace nimbar::test
