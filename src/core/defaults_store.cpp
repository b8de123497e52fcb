#include "core/defaults_store.h"

#include "core/files.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/xdg.h"

#include <cstdlib>
#include <memory>

namespace nimbar {

namespace {

std::unique_ptr<DefaultsStore>& sharedSlot() {
  static std::unique_ptr<DefaultsStore> slot;
  return slot;
}

std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

DefaultsStore::DefaultsStore(std::filesystem::path file) : file_(std::move(file)) {
  std::lock_guard lock(mutex_);
  loadLocked();
}

std::filesystem::path DefaultsStore::defaultPath() {
  return xdgConfigHome(userHome()) / "zarn-nimbar" / "defaults.json";
}

DefaultsStore& DefaultsStore::shared() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_unique<DefaultsStore>(defaultPath());
  return *slot;
}

void DefaultsStore::setShared(std::filesystem::path file) {
  std::lock_guard lock(sharedMutex());
  sharedSlot() = std::make_unique<DefaultsStore>(std::move(file));
}

// The file's object, or none with `state` telling why: the file is
// missing, cannot be opened for now (transient), or is there but unreadable
// (no permission, not a regular file, too large, not JSON, nested too deep
// or not an object).
std::optional<nlohmann::json> DefaultsStore::readLocked(StoredFile::State& state) const {
  const auto file = readStoredFile(file_, kDefaultsFileLimit);
  state = file.state;
  if (file.state != StoredFile::State::read) return std::nullopt;
  auto parsed = parseJson(file.text);
  if (parsed && parsed->is_object()) return parsed;
  state = StoredFile::State::unreadable;
  return std::nullopt;
}

// Never overwrite a file we could not read: keep it aside first. While it
// cannot be moved, nothing is written over it.
void DefaultsStore::setAsideLocked() {
  if (const auto aside = setFileAside(file_, ".bad")) {
    logLine(logCore(), "defaults file unreadable, kept aside as " + aside->string());
    blocked_ = false;
  } else {
    logLine(logCore(), "defaults file unreadable and cannot be moved aside: " + file_.string());
    blocked_ = true;
  }
}

void DefaultsStore::loadLocked() {
  values_ = nlohmann::json::object();
  unread_ = true;
  mergeFromDiskLocked();
}

// Another process on the same file (a preview instance runs beside the
// ordinary one) may have written since we read: take its keys before
// writing ours, so neither loses the other's. A file that became unreadable
// meanwhile (a hand edit left with a typo) is set aside, and what we hold
// is written in its place. A file that cannot be opened for now (the
// process is out of descriptors) is neither: what we hold stays, and a
// store that has not read the file yet writes nothing.
void DefaultsStore::mergeFromDiskLocked() {
  StoredFile::State state = StoredFile::State::missing;
  if (auto parsed = readLocked(state)) {
    values_ = std::move(*parsed);
    blocked_ = false;
    unread_ = false;
    return;
  }
  if (state == StoredFile::State::transient) {
    logOnce(logCore(), "defaults transient|" + file_.string(),
            "defaults file cannot be opened for now (out of descriptors or memory), read again later: " +
                file_.string());
    return;
  }
  unread_ = false;
  if (state == StoredFile::State::unreadable) setAsideLocked();
}

bool DefaultsStore::unread() const {
  std::lock_guard lock(mutex_);
  return unread_;
}

bool DefaultsStore::readIfUnread() {
  std::lock_guard lock(mutex_);
  if (unread_) mergeFromDiskLocked();
  return !unread_;
}

bool DefaultsStore::saveLocked() {
  if (blocked_) {
    logOnce(logCore(), "defaults blocked|" + file_.string(), "defaults not saved while the unreadable file stays: " + file_.string());
    return false;
  }
  if (unread_) {
    logOnce(logCore(), "defaults unread|" + file_.string(), "defaults not saved until the file is read: " + file_.string());
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (writeFileAtomically(file_, dumpStoredJson(values_) + "\n", 0600)) return true;
  logLine(logCore(), "defaults not saved: cannot write " + file_.string());
  return false;
}

void DefaultsStore::reload() {
  std::lock_guard lock(mutex_);
  loadLocked();
}

std::optional<nlohmann::json> DefaultsStore::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> DefaultsStore::string(const std::string& key) const {
  auto v = value(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> DefaultsStore::boolean(const std::string& key) const {
  auto v = value(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

bool DefaultsStore::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

bool DefaultsStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  mergeFromDiskLocked();
  values_[key] = std::move(value);
  return saveLocked();
}

bool DefaultsStore::addMissing(const nlohmann::json& values) {
  if (!values.is_object()) return true;
  std::lock_guard lock(mutex_);
  mergeFromDiskLocked();
  bool added = false;
  for (const auto& [key, value] : values.items()) {
    if (values_.contains(key)) continue;
    values_[key] = value;
    added = true;
  }
  return !added || saveLocked();
}

bool DefaultsStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  mergeFromDiskLocked();
  if (values_.erase(key) == 0) return true;
  return saveLocked();
}

}  // namespace nimbar
