#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace nimbar {

// The user-defaults store: "ZarnNimbar.*" keys kept in one JSON file,
// written atomically (temporary file and rename) on every change.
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

  std::optional<nlohmann::json> value(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  bool contains(const std::string& key) const;

  // Each write takes in what another store wrote to the file meanwhile,
  // then saves the file at once; false when it could not be saved.
  bool set(const std::string& key, nlohmann::json value);
  bool remove(const std::string& key);

  // Reloads the file from disk (for tests and other processes' writes).
  void reload();

 private:
  void loadLocked();
  void mergeFromDiskLocked();
  bool saveLocked();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace nimbar
