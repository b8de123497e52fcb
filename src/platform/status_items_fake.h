#pragma once

#include "platform/status_items.h"

#include <map>
#include <set>

namespace nimbar {

// Status items a test scripts: a watcher's list (none: no watcher), each
// entry's properties, entries that never answer. Answers at once; records
// every call.
class FakeStatusItems : public StatusItems {
 public:
  std::optional<std::vector<std::string>> watcher;
  std::map<std::string, StatusItemProperties> answers;
  std::set<std::string> silent;
  StatusCallResult activateResult = StatusCallResult::done;
  std::optional<StatusMenuEntry> menuLayout;
  std::vector<std::string> calls;

  void registered(std::function<void(std::optional<std::vector<std::string>>)> done) override {
    calls.push_back("registered");
    done(watcher);
  }
  void properties(const std::string& entry, std::function<void(std::optional<StatusItemProperties>)> done) override {
    calls.push_back("properties " + entry);
    const auto it = answers.find(entry);
    if (silent.count(entry)) return waiting_.push_back(std::move(done));
    done(it == answers.end() ? std::nullopt : std::optional(it->second));
  }
  void activate(const std::string& entry, int x, int y, std::function<void(StatusCallResult)> done) override {
    calls.push_back("activate " + entry + " " + std::to_string(x) + " " + std::to_string(y));
    done(activateResult);
  }
  void contextMenu(const std::string& entry, int x, int y) override {
    calls.push_back("contextMenu " + entry + " " + std::to_string(x) + " " + std::to_string(y));
  }
  void menu(const std::string& entry, const std::string& path,
            std::function<void(std::optional<StatusMenuEntry>)> done) override {
    calls.push_back("menu " + entry + " " + path);
    done(menuLayout);
  }
  void menuEvent(const std::string& entry, const std::string& path, int id) override {
    calls.push_back("event " + entry + " " + path + " " + std::to_string(id));
  }
  void setChanged(std::function<void(const std::string&)> changed) override { changed_ = std::move(changed); }
  // The entry says its icon, status, title or tool tip changed.
  void change(const std::string& entry) {
    if (changed_) changed_(entry);
  }
  // The silent entries' calls reach their time limit: no answer.
  void timeOut() {
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& done : waiting) done(std::nullopt);
  }
  // The properties calls since the last look.
  int takeReads() {
    int n = 0;
    for (const auto& c : calls) n += c.starts_with("properties ");
    calls.clear();
    return n;
  }

 private:
  std::function<void(const std::string&)> changed_;
  std::vector<std::function<void(std::optional<StatusItemProperties>)>> waiting_;
};

}  // namespace nimbar
