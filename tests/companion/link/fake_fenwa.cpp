// A stand-in companion app for the link tests: listens on a Unix socket,
// records every byte it reads, and writes what the test drops into its
// control folder.
//
//   fake_fenwa <socket path> <control folder>
//
// Control folder: "out" (bytes to write to the current connection, removed
// once written), "cmd" (one word: "close" ends the connection, "stop"
// stops reading, "go" reads again; removed once done). It appends the bytes
// it reads to "read.log" and one line per accepted connection to "accepts".
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void append(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out << bytes;
}

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

// Serves one connection until it ends or the test closes it.
void serve(int fd, const fs::path& control) {
  bool reading = true;
  char buffer[65536];
  for (;;) {
    pollfd p{fd, short(reading ? POLLIN : 0), 0};
    ::poll(&p, 1, 10);
    if (!reading && (p.revents & POLLHUP)) return;
    if (reading && (p.revents & (POLLIN | POLLHUP))) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      append(control / "read.log", std::string(buffer, size_t(n)));
    }
    if (fs::exists(control / "cmd")) {
      std::string cmd = slurp(control / "cmd");
      fs::remove(control / "cmd");
      if (cmd.rfind("close", 0) == 0) return;
      reading = cmd.rfind("stop", 0) != 0;
    }
    if (fs::exists(control / "out")) {
      std::string bytes = slurp(control / "out");
      writeAll(fd, bytes);
      fs::remove(control / "out");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string path = argv[1];
  const fs::path control = argv[2];
  int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ::unlink(path.c_str());
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(server, 4) != 0)
    return 1;
  append(control / "ready", "1");
  for (;;) {
    int fd = ::accept(server, nullptr, nullptr);
    if (fd < 0) continue;
    append(control / "accepts", "1\n");
    serve(fd, control);
    ::close(fd);
  }
}
