#pragma once

#include "core/files.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nimbar {

// The user-defaults store: "ZarnNimbar.*" keys kept in one JSON file.
// A change takes effect in memory at once; the file is written off the
// calling thread, on the background helper's pool, through a temporary file
// and a rename: changes that come in while a write waits go into that
// write. Each write first takes in what another store wrote to the file
// meanwhile (a preview instance runs beside the ordinary one) and lays the
// changes not written yet over it.
//
// A file that is there but cannot be read (no permission, not a regular
// file, above 16 MiB, not a JSON object, nested deeper than
// nimbarJsonMaxNesting) is renamed to "defaults.json.bad[.N]" once before
// anything is written; while it cannot be moved, nothing is written over
// it. A file that cannot be opened for a passing reason (out of descriptors
// or memory, a lease another program holds) is kept: until the store has
// read it once nothing is written, and the changes made meanwhile are laid
// over its values when it reads.
// Thread-safe: the values take one lock, held only in memory.
class DefaultsStore {
 public:
  explicit DefaultsStore(std::filesystem::path file);
  // Writes the changes not on disk yet (see flush).
  ~DefaultsStore();
  DefaultsStore(const DefaultsStore&) = delete;
  DefaultsStore& operator=(const DefaultsStore&) = delete;

  // The store of this process: $XDG_CONFIG_HOME/zarn-nimbar/defaults.json
  // (or ~/.config/...). Tests replace it with setShared().
  static DefaultsStore& shared();
  static void setShared(std::filesystem::path file);
  static std::filesystem::path defaultPath();

  const std::filesystem::path& path() const;

  // The largest defaults file read; a larger one counts as unreadable.
  static constexpr std::uint64_t kDefaultsFileLimit = 16ull << 20;

  std::optional<nlohmann::json> value(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  bool contains(const std::string& key) const;

  // Changes take effect at once and are written soon after, off the
  // calling thread.
  void set(const std::string& key, nlohmann::json value);
  void remove(const std::string& key);
  // Sets each member of the object `values` whose key is not set yet; the
  // keys already set keep their values.
  void addMissing(const nlohmann::json& values);

  // Writes the changes not on disk yet now, on the calling thread, once a
  // write under way has ended (one local file: a bounded wait). True when
  // the file holds every change; false while the file cannot be read or
  // set aside, or when the write failed (the changes stay for the next).
  bool flush();

  // Reloads the file from disk (for tests and other processes' writes);
  // changes not written yet stay over it.
  void reload();
  // True while the file is there but could not be opened yet (the process
  // was out of descriptors or memory).
  bool unread() const;
  // Tries again to read a file that could not be opened yet; true once the
  // store has read it (or found it missing or set it aside).
  bool readIfUnread();

  // Runs `then` once the store has read its file (or found it missing or
  // set it aside): at once when it has, else when a later try, every half
  // second on the main thread's event loop, finds the file readable. Waits
  // run in the order they were asked for, each only while its ticket is
  // kept. Main thread only.
  [[nodiscard]] std::shared_ptr<void> whenRead(std::function<void()> then);
  static constexpr int kReadRetryMs = 500;

  struct State;
  struct ReadWait;

 private:
  void retryRead();

  std::shared_ptr<State> state_;
  std::unique_ptr<ReadWait> readWait_;
};

}  // namespace nimbar
