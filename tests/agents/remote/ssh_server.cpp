/*
 * Runs a private sshd for tests, writes the client setup that reaches it, and finds children of
 * the test process by their command line. The constructor calls prepare(), which makes keys,
 * configurations and scripts in the folder, and calls start() only if that succeeded. start()
 * launches sshd and waits until it accepts a connection. Both steps leave their reason in failure_
 * when they return false, and both rely on the port chosen in prepare().
 */
#include "ssh_server.h"

#include "core/process_run.h"
#include "spawn_process.h"
#include "temp_home.h"

#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace nimbar::test {

namespace fs = std::filesystem;

namespace {

// Binding to port 0 lets the kernel pick a port, which getsockname then reads back. The socket is
// closed because sshd has to bind the port itself. The result is 0 if either call fails.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

bool keygen(const fs::path& key) {
  ProcessRunRequest request;
  request.executable = "/usr/bin/ssh-keygen";
  request.arguments = {"-q", "-t", "ed25519", "-N", "", "-C", "nimbar-test", "-f", key.string()};
  request.environment = processEnvironment();
  return processRun(request).code == 0;
}

// The execute bits are needed because ssh and force.sh are started by their path, not handed to a
// shell as an argument.
void script(const fs::path& path, const std::string& text) {
  writeText(path, "#!/bin/sh\n" + text);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

std::string userName() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry ? entry->pw_name : "root";
}

}  // namespace

SSHServer::SSHServer(const fs::path& folder) : folder_(folder), remoteHome_(folder / "remote") {
  if (prepare()) start();
}

SSHServer::~SSHServer() {
  // Without a running child there is nothing to end, and kill with -1 would signal every process
  // this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

// force.sh reads this file at the start of each session, so a change applies from the next session
// on without restarting sshd.
void SSHServer::setRemotePath(const std::string& path) { writeText(folder_ / "remote-path", path); }

bool SSHServer::prepare() {
  for (const char* tool : {"/usr/sbin/sshd", "/usr/bin/ssh", "/usr/bin/ssh-keygen"}) {
    if (::access(tool, X_OK) != 0) {
      failure_ = std::string(tool) + " is not installed";
      return false;
    }
  }
  fs::create_directories(remoteHome_);
  if (!keygen(folder_ / "host_key") || !keygen(folder_ / "id_ed25519")) {
    failure_ = "ssh-keygen failed";
    return false;
  }
  // As root sshd wants its privilege-separation folder.
  if (::geteuid() == 0 && !fs::exists("/run/sshd")) ::mkdir("/run/sshd", 0755);
  port_ = freePort();
  const std::string f = folder_.string();
  writeText(folder_ / "authorized_keys", readText(folder_ / "id_ed25519.pub"));
  // The entry is filed under the HostKeyAlias of ssh_config, so the lookup does not depend on the
  // address or on the port, which differs between runs.
  writeText(folder_ / "known_hosts", "nimbar-test-sshd " + readText(folder_ / "host_key.pub"));
  writeText(folder_ / "stranger_known_hosts", "");
  // Replaces whatever the client asked for: it sets HOME and the optional PATH, enters the remote
  // home, and then runs the client's command from SSH_ORIGINAL_COMMAND.
  script(folder_ / "force.sh", "HOME='" + remoteHome_.string() + "'\nexport HOME\n" +
                                   "if [ -f '" + f + "/remote-path' ]; then PATH=$(cat '" + f +
                                   "/remote-path'); export PATH; fi\ncd \"$HOME\"\n"
                                   "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n");
  // StrictModes is off because sshd would otherwise check owner and modes of the key file and its
  // folders. Key login for root stays allowed so that the tests also work as root, and
  // stream-local forwarding is what lets a tunnel carry a Unix socket.
  writeText(folder_ / "sshd_config",
            "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " + f + "/host_key\n" +
                "PidFile " + f + "/sshd.pid\nAuthorizedKeysFile " + f + "/authorized_keys\n" +
                "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\nAllowTcpForwarding yes\n"
                "AllowStreamLocalForwarding yes\nLogLevel VERBOSE\nForceCommand " + f + "/force.sh\n"
                // The session starts in the remote home: the shell sshd starts
                // reads no start-up file of the account running the tests.
                "SetEnv HOME=" + remoteHome_.string() + "\n");
  const std::string common = "  HostName 127.0.0.1\n  Port " + std::to_string(port_) + "\n  User " + userName() +
                             "\n  IdentityFile " + f + "/id_ed25519\n  IdentitiesOnly yes\n"
                             "  HostKeyAlias nimbar-test-sshd\n  GlobalKnownHostsFile /dev/null\n  LogLevel ERROR\n";
  // ssh keeps the first value it finds for an option, so the "stranger" block must come before
  // "Host *"; the other way round, its own known_hosts file would be ignored.
  writeText(folder_ / "ssh_config", "Host stranger\n  UserKnownHostsFile " + f + "/stranger_known_hosts\n" + common +
                                        "Host *\n  UserKnownHostsFile " + f + "/known_hosts\n" + common);
  // With exec the wrapper's process becomes ssh itself, so a signal sent to the child's id reaches
  // ssh.
  script(folder_ / "ssh", "exec /usr/bin/ssh -F '" + f + "/ssh_config' \"$@\"\n");
  return true;
}

bool SSHServer::start() {
  const fs::path log = folder_ / "sshd.log";
  // -D keeps sshd in the foreground, so pid_ stays the server's own id; -e sends its log to
  // stderr, and so into the file that the failure texts quote.
  pid_ = spawnProcess({"/usr/sbin/sshd", "-D", "-e", "-f", (folder_ / "sshd_config").string()},
                      {{"PATH", "/usr/sbin:/usr/bin:/bin"}}, {.stdoutFd = -1, .stderrFile = log});
  if (pid_ <= 0) {
    failure_ = "sshd could not be started";
    return false;
  }
  // 500 rounds with a 10 ms pause give sshd about five seconds.
  for (int i = 0; i < 500; ++i) {
    if (accepts(port_)) return true;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // waitpid has already reaped this child, so its id is forgotten and the destructor will not
      // signal a process that may have taken the number over.
      pid_ = -1;
      failure_ = "sshd ended: " + readText(log);
      return false;
    }
    QThread::msleep(10);
  }
  failure_ = "sshd did not listen: " + readText(log);
  return false;
}

std::vector<pid_t> childProcesses(const std::string& needle) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may itself hold spaces or a ')', so the last one counts: "42 (a) b)
    // S 17" leaves "S 17", which is state S and parent 17.
    const auto close = line.rfind(')');
    // A process that ended since the folder was listed gives an empty line and is passed over.
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != ::getpid()) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    // The arguments are separated by NUL bytes in /proc; spaces let a needle span several of them.
    // A killed child not yet reaped has an empty command line, so it no longer matches.
    std::replace(args.begin(), args.end(), '\0', ' ');
    if (args.find(needle) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace nimbar::test
