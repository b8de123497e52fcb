#include "core/defaults_store.h"

#include "core/files.h"
#include "core/log.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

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
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home ? home : ".") / ".config";
  }
  return base / "zarn-nimbar" / "defaults.json";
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

void DefaultsStore::loadLocked() {
  values_ = nlohmann::json::object();
  auto text = readFile(file_);
  if (!text) return;
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_object()) {
    values_ = std::move(parsed);
    return;
  }
  // Never overwrite a file we could not read: keep it aside first.
  if (const auto aside = setFileAside(file_, ".bad"))
    logLine(logCore(), "defaults file unreadable, kept aside as " + aside->string());
  else
    logLine(logCore(), "defaults file unreadable and cannot be moved aside: " + file_.string());
}

// Another process on the same file (a preview instance runs beside the
// ordinary one) may have written since we read: take its keys before
// writing ours, so neither loses the other's. A file that cannot be read now
// keeps what we hold.
void DefaultsStore::mergeFromDiskLocked() {
  auto text = readFile(file_);
  if (!text) return;
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_object()) values_ = std::move(parsed);
}

bool DefaultsStore::saveLocked() {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  return writeFileAtomically(file_, values_.dump(2) + "\n", 0600);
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

bool DefaultsStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  mergeFromDiskLocked();
  if (values_.erase(key) == 0) return true;
  return saveLocked();
}

}  // namespace nimbar
