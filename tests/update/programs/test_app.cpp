// Stands in for ZarnNimbar in an installed test tree: appends "<version>
// <pid>" (the version from the bundle file beside it) to $HOME/starts.log,
// then waits until it is sent SIGTERM, at most a minute.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main() {
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string tree = n > 0 ? std::string(exe, n) : std::string();
  tree = tree.substr(0, tree.rfind('/'));
  std::ifstream bundle(tree + "/nimbar-bundle.json");
  std::stringstream text;
  text << bundle.rdbuf();
  const std::string all = text.str();
  const std::string key = "\"version\": \"";
  std::string version = "unknown";
  if (const auto at = all.find(key); at != std::string::npos)
    version = all.substr(at + key.size(), all.find('"', at + key.size()) - at - key.size());
  const char* home = std::getenv("HOME");
  {
    std::ofstream log(std::string(home ? home : "/nonexistent") + "/starts.log", std::ios::app);
    log << version << " " << ::getpid() << "\n";
  }
  for (int i = 0; i < 600; ++i) ::usleep(100000);
  return 0;
}
