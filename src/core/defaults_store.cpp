#include "core/defaults_store.h"

#include "core/background.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/xdg.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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

struct DefaultsStore::State {
  explicit State(std::filesystem::path f) : file(std::move(f)) {}
  const std::filesystem::path file;
  // One reader or writer of the file at a time (the pool's write, a flush,
  // a reload); taken before `lock`.
  std::mutex fileWork;
  // The fields below; never held over file work.
  mutable std::mutex lock;
  nlohmann::json values = nlohmann::json::object();
  // The changes not on disk yet: the new value, or none for a removal.
  std::map<std::string, std::optional<nlohmann::json>> changes;
  bool blocked = false;  // the unreadable file could not be set aside
  bool unread = false;   // the file is there but could not be opened yet
  bool queued = false;   // a write is queued that will take the changes
};

namespace {

using State = DefaultsStore::State;

struct DiskValues {
  StoredFile::State state = StoredFile::State::missing;
  nlohmann::json values;  // the file's object when it was read
};

// The file's object when it is read, else the state tells why not: it is
// missing, cannot be opened for now (transient), or is there but unreadable
// (no permission, not a regular file, too large, not JSON, nested too deep
// or not an object).
DiskValues readDisk(const State& s) {
  const auto file = readStoredFile(s.file, DefaultsStore::kDefaultsFileLimit);
  if (file.state != StoredFile::State::read) return {file.state, {}};
  auto parsed = parseJson(file.text);
  if (parsed && parsed->is_object()) return {file.state, std::move(*parsed)};
  return {StoredFile::State::unreadable, {}};
}

// Never overwrite a file we could not read: keep it aside first. False
// while it cannot be moved: then nothing is written over it.
bool setAside(const State& s) {
  if (const auto aside = setFileAside(s.file, ".bad")) {
    logLine(logCore(), "defaults file unreadable, kept aside as " + aside->string());
    return true;
  }
  logLine(logCore(), "defaults file unreadable and cannot be moved aside: " + s.file.string());
  return false;
}

void layChangesLocked(State& s) {
  for (const auto& [key, change] : s.changes) {
    if (change) s.values[key] = *change;
    else s.values.erase(key);
  }
}

// Takes in what the file holds: its values with the changes not written
// yet laid over them. A file that cannot be opened for now changes
// nothing; a store that has not read it yet keeps waiting for it.
void takeInLocked(State& s, DiskValues& disk, bool setAsideNow) {
  switch (disk.state) {
    case StoredFile::State::read:
      s.values = std::move(disk.values);
      layChangesLocked(s);
      s.blocked = false;
      s.unread = false;
      return;
    case StoredFile::State::transient:
      logOnce(logCore(), "defaults transient|" + s.file.string(),
              "defaults file cannot be opened for now (out of descriptors or memory, or under a lease), read again "
              "later: " + s.file.string());
      return;
    case StoredFile::State::missing:
      s.blocked = false;
      s.unread = false;
      return;
    case StoredFile::State::unreadable:
      s.blocked = !setAsideNow;
      s.unread = false;
      return;
  }
}

// Reads the file and takes in what it holds; under `fileWork`. A file that
// became unreadable (a hand edit left with a typo) is set aside, and what
// the store holds is written in its place.
void mergeFromDisk(State& s) {
  auto disk = readDisk(s);
  const bool setAsideNow = disk.state == StoredFile::State::unreadable && setAside(s);
  std::lock_guard lock(s.lock);
  takeInLocked(s, disk, setAsideNow);
}

// Writes the changes not on disk yet over what the file holds now (another
// process may have written since we read). True when the file holds them.
bool writeChanges(State& s) {
  std::lock_guard work(s.fileWork);
  {
    std::lock_guard lock(s.lock);
    s.queued = false;
    if (s.changes.empty()) return true;
  }
  mergeFromDisk(s);
  nlohmann::json values;
  std::map<std::string, std::optional<nlohmann::json>> written;
  {
    std::lock_guard lock(s.lock);
    if (s.blocked) {
      logOnce(logCore(), "defaults blocked|" + s.file.string(),
              "defaults not saved while the unreadable file stays: " + s.file.string());
      return false;
    }
    if (s.unread) {
      logOnce(logCore(), "defaults unread|" + s.file.string(), "defaults not saved until the file is read: " + s.file.string());
      return false;
    }
    values = s.values;
    written.swap(s.changes);
  }
  std::error_code ec;
  std::filesystem::create_directories(s.file.parent_path(), ec);
  if (writeFileAtomically(s.file, dumpStoredJson(values) + "\n", 0600)) return true;
  logLine(logCore(), "defaults not saved: cannot write " + s.file.string());
  // Kept for the next write; a change made since stays the newer.
  std::lock_guard lock(s.lock);
  for (auto& [key, change] : written) s.changes.emplace(key, std::move(change));
  return false;
}

// Queues one write on the pool; changes made before it runs go with it.
void queueWriteLocked(const std::shared_ptr<State>& s) {
  if (s->queued) return;
  s->queued = true;
  background::run([s] { writeChanges(*s); });
}

}  // namespace

// The waits for a file that could not be opened yet, and their retry.
struct DefaultsStore::ReadWait {
  QTimer retry;
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> waiting;
};

DefaultsStore::DefaultsStore(std::filesystem::path file) : state_(std::make_shared<State>(std::move(file))) {
  std::lock_guard work(state_->fileWork);
  {
    std::lock_guard lock(state_->lock);
    state_->unread = true;
  }
  mergeFromDisk(*state_);
}

DefaultsStore::~DefaultsStore() { flush(); }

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

const std::filesystem::path& DefaultsStore::path() const { return state_->file; }

bool DefaultsStore::unread() const {
  std::lock_guard lock(state_->lock);
  return state_->unread;
}

bool DefaultsStore::readIfUnread() {
  std::lock_guard work(state_->fileWork);
  {
    std::lock_guard lock(state_->lock);
    if (!state_->unread) return true;
  }
  mergeFromDisk(*state_);
  std::lock_guard lock(state_->lock);
  if (!state_->unread && !state_->changes.empty()) queueWriteLocked(state_);
  return !state_->unread;
}

std::shared_ptr<void> DefaultsStore::whenRead(std::function<void()> then) {
  auto ticket = std::make_shared<bool>(true);
  if (!unread()) {
    then();
    return ticket;
  }
  if (!readWait_) {
    readWait_ = std::make_unique<ReadWait>();
    readWait_->retry.setInterval(kReadRetryMs);
    QObject::connect(&readWait_->retry, &QTimer::timeout, [this] { retryRead(); });
  }
  readWait_->waiting.emplace_back(ticket, std::move(then));
  if (QCoreApplication::instance()) readWait_->retry.start();
  return ticket;
}

void DefaultsStore::retryRead() {
  if (!readIfUnread()) return;
  readWait_->retry.stop();
  const auto waiting = std::move(readWait_->waiting);
  readWait_->waiting.clear();
  for (const auto& [ticket, then] : waiting)
    if (!ticket.expired()) then();
}

void DefaultsStore::reload() {
  std::lock_guard work(state_->fileWork);
  {
    std::lock_guard lock(state_->lock);
    state_->values = nlohmann::json::object();
    layChangesLocked(*state_);
    state_->unread = true;
  }
  mergeFromDisk(*state_);
}

bool DefaultsStore::flush() { return writeChanges(*state_); }

std::optional<nlohmann::json> DefaultsStore::value(const std::string& key) const {
  std::lock_guard lock(state_->lock);
  auto it = state_->values.find(key);
  if (it == state_->values.end()) return std::nullopt;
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
  std::lock_guard lock(state_->lock);
  return state_->values.contains(key);
}

void DefaultsStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(state_->lock);
  state_->values[key] = value;
  state_->changes.insert_or_assign(key, std::move(value));
  queueWriteLocked(state_);
}

void DefaultsStore::addMissing(const nlohmann::json& values) {
  if (!values.is_object()) return;
  std::lock_guard lock(state_->lock);
  bool added = false;
  for (const auto& [key, value] : values.items()) {
    if (state_->values.contains(key)) continue;
    state_->values[key] = value;
    state_->changes.insert_or_assign(key, value);
    added = true;
  }
  if (added) queueWriteLocked(state_);
}

// A removal is written even for a key this store does not hold: another
// store may have written it to the file.
void DefaultsStore::remove(const std::string& key) {
  std::lock_guard lock(state_->lock);
  state_->values.erase(key);
  state_->changes.insert_or_assign(key, std::nullopt);
  queueWriteLocked(state_);
}

}  // namespace nimbar
