#pragma once

#include "core/files.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace nimbar {

// The user-defaults store: "ZarnNimbar.*" keys kept in one JSON file,
// written atomically (temporary file and rename) on every change. A file
// that is there but cannot be read (no permission, not a regular file,
// above 16 MiB, not a JSON object, nested deeper than nimbarJsonMaxNesting)
// is renamed to "defaults.json.bad[.N]" once before anything is written;
// while it cannot be moved, writes fail and leave it alone. A file that
// cannot be opened for a passing reason (out of descriptors or memory) is
// kept: each write and reload reads it again, and until the store has read
// it once, writes fail and leave it alone.
// Thread-safe: reads and writes take one lock.
class DefaultsStore {
 public:
  explicit DefaultsStore(std::filesystem::path file);

  // The store of this process: $XDG_CONFIG_HOME/zarn-nimbar/defaults.json
  // (or ~/.config/...). Tests replace it with setShared().
  static DefaultsStore& shared();
  static void setShared(std::filesystem::path file);
  static std::filesystem::path defaultPath();

  const std::filesystem::path& path() const { return file_; }

  // The largest defaults file read; a larger one counts as unreadable.
  static constexpr std::uint64_t kDefaultsFileLimit = 16ull << 20;

  std::optional<nlohmann::json> value(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  bool contains(const std::string& key) const;

  // Each write takes in what another store wrote to the file meanwhile,
  // then saves the file at once; false when it could not be saved.
  bool set(const std::string& key, nlohmann::json value);
  bool remove(const std::string& key);
  // Sets each member of the object `values` whose key is not set yet, all in
  // one write; the keys already set keep their values. False when it could
  // not be saved.
  bool addMissing(const nlohmann::json& values);

  // Reloads the file from disk (for tests and other processes' writes).
  void reload();
  // True while the file is there but could not be opened yet (the process
  // was out of descriptors or memory).
  bool unread() const;
  // Tries again to read a file that could not be opened yet; true once the
  // store has read it (or found it missing or set it aside).
  bool readIfUnread();

 private:
  std::optional<nlohmann::json> readLocked(StoredFile::State& state) const;
  void setAsideLocked();
  void loadLocked();
  void mergeFromDiskLocked();
  bool saveLocked();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  bool blocked_ = false;
  bool unread_ = false;  // the file is there but could not be read yet
};

}  // namespace nimbar
