#pragma once

#include "keepawake/awake_decision.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace nimbar {

// The power source as keep-awake reads it.
struct NimbarPowerState {
  bool onBattery = false;
  std::optional<int> percent;
  bool operator==(const NimbarPowerState&) const = default;
};

// Reads /sys/class/power_supply (or `root`): on battery when no mains supply
// is online and a battery discharges; the percent from energy_now /
// energy_full, else charge_now / charge_full, else capacity, truncated; with
// several batteries the last by name wins. Nothing readable: not on
// battery, no percent.
NimbarPowerState nimbarPowerState(const std::filesystem::path& root = "/sys/class/power_supply");

// The processes of user `uid` (this user by default) under `proc`, by
// process id: the executable's base name (else the command name) and the
// desktop-file id of GIO_LAUNCHED_DESKTOP_FILE from its environment. Each
// process's environment is read only once per process id and executable
// (it does not change after the program started).
class NimbarRunningAppsReader {
 public:
  explicit NimbarRunningAppsReader(std::filesystem::path proc = "/proc", uid_t uid = static_cast<uid_t>(-1));
  std::vector<NimbarRunningApp> read();

 private:
  std::filesystem::path proc_;
  uid_t uid_;
  std::map<long, NimbarRunningApp> known_;
};

}  // namespace nimbar
