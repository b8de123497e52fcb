/*
 * Reads the power state from sysfs and the user's running programs from the process directory.
 * Files that cannot be read lead to defaults or skipped entries, not to errors for the caller. The
 * power reading keeps nothing between calls, while the process reader holds on to its last result
 * to reuse the desktop ids in it.
 */
#include "keepawake/machine_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

// None means the file could not be read or is empty; a blank first line gives an empty string
// instead. Trailing spaces and line ends are cut so that callers can compare the text exactly.
std::optional<std::string> firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// The whole line has to be a decimal number: "87" gives 87, but parsing "87%" stops at the sign
// and gives none.
std::optional<long long> number(const fs::path& file) {
  auto text = firstLine(file);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const long long v = std::strtoll(text->c_str(), &end, 10);
  if (*end) return std::nullopt;
  return v;
}

std::optional<int> ratio(const fs::path& dir, const char* now, const char* full) {
  auto n = number(dir / now), f = number(dir / full);
  if (!n || !f || *f <= 0) return std::nullopt;
  // Multiplying before the integer division keeps the fraction: 45 of 60 gives 4500 / 60 = 75,
  // while 45 / 60 would already be 0.
  return static_cast<int>(*n * 100 / *f);
}

std::optional<int> batteryPercent(const fs::path& dir) {
  if (auto p = ratio(dir, "energy_now", "energy_full")) return p;
  if (auto p = ratio(dir, "charge_now", "charge_full")) return p;
  if (auto c = number(dir / "capacity")) return static_cast<int>(*c);
  return std::nullopt;
}

// Linux appends " (deleted)" to the exe link once the program file was removed or replaced, for
// instance by an update. Without the cut, a program still running from "/usr/bin/foo" would be
// named "foo (deleted)".
std::string baseName(std::string path) {
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return fs::path(path).filename().string();
}

// The desktop-file id the launcher left in the environment, if any.
std::string desktopId(const fs::path& environ) {
  std::ifstream in(environ, std::ios::binary);
  const std::string key = "GIO_LAUNCHED_DESKTOP_FILE=";
  std::string entry;
  // Entries in a process's environ file are separated by NUL bytes, so a value with line breaks in
  // it stays in one piece.
  while (std::getline(in, entry, '\0')) {
    if (!entry.starts_with(key)) continue;
    std::string id = fs::path(entry.substr(key.size())).filename().string();
    // ".desktop" has 8 characters: "/usr/share/applications/foo.desktop" ends up as "foo".
    if (id.size() > 8 && id.ends_with(".desktop")) id.resize(id.size() - 8);
    return id;
  }
  return {};
}

}  // namespace

NimbarPowerState nimbarPowerState(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> supplies;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) supplies.push_back(it->path());
  // Directory order is unspecified; sorting makes the choice among several batteries the same at
  // each call.
  std::sort(supplies.begin(), supplies.end());
  bool mainsOnline = false, discharging = false;
  NimbarPowerState state;
  for (const auto& dir : supplies) {
    const auto type = firstLine(dir / "type").value_or("");
    if (type == "Mains") {
      mainsOnline |= number(dir / "online").value_or(0) == 1;
    } else if (type == "Battery") {
      discharging |= firstLine(dir / "status").value_or("") == "Discharging";
      if (auto p = batteryPercent(dir)) state.percent = p;
    }
  }
  // A battery that discharges while mains is online does not count as running on battery.
  state.onBattery = !mainsOnline && discharging;
  return state;
}

NimbarRunningAppsReader::NimbarRunningAppsReader(fs::path proc, uid_t uid)
    : proc_(std::move(proc)), uid_(uid == static_cast<uid_t>(-1) ? ::getuid() : uid) {}

std::vector<NimbarRunningApp> NimbarRunningAppsReader::read() {
  std::map<long, NimbarRunningApp> now;
  std::error_code ec;
  for (fs::directory_iterator it(proc_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    struct stat st {};
    // A process can end between the listing and this call; it is then skipped like one of another
    // user.
    if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != uid_) continue;
    NimbarRunningApp app;
    std::error_code linkError;
    const auto exe = fs::read_symlink(it->path() / "exe", linkError);
    // The exe link comes first because Linux cuts the name in comm to 15 characters.
    app.name = linkError ? firstLine(it->path() / "comm").value_or("") : baseName(exe.string());
    if (app.name.empty()) continue;
    const long pid = std::strtol(name.c_str(), nullptr, 10);
    auto known = known_.find(pid);
    // A different name under a known id means another program now runs there, so its environment
    // is read afresh.
    app.bundle = known != known_.end() && known->second.name == app.name ? known->second.bundle
                                                                           : desktopId(it->path() / "environ");
    now.emplace(pid, std::move(app));
  }
  // Replacing the map forgets processes that have ended, so it does not grow with each call.
  known_ = std::move(now);
  std::vector<NimbarRunningApp> out;
  out.reserve(known_.size());
  for (const auto& [pid, app] : known_) out.push_back(app);
  return out;
}

}  // namespace nimbar
