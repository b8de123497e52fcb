#include "agents/hub/agent_file_watch.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace nimbar {

namespace {

class SystemFileWatch : public AgentFileWatch {
 public:
  SystemFileWatch() {
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, &watcher_,
                     [this](const QString& path) { changed_.insert(path.toStdString()); });
  }

  bool add(const std::string& path) override {
    if (watched_.count(path)) return true;
    if (!watcher_.addPath(QString::fromStdString(path))) return false;
    watched_.insert(path);
    return true;
  }
  void remove(const std::string& path) override {
    if (watched_.erase(path)) watcher_.removePath(QString::fromStdString(path));
  }
  // Answered from memory: an unchanged file costs no system call.
  bool watching(const std::string& path) const override { return watched_.count(path) > 0; }
  std::set<std::string> takeChanged() override {
    std::set<std::string> out;
    out.swap(changed_);
    // A deleted or replaced file may still be listed while its inotify
    // watch is gone; drop it so that the caller looks and adds it again.
    for (const auto& path : out) remove(path);
    return out;
  }

 private:
  QFileSystemWatcher watcher_;
  std::set<std::string> watched_;
  std::set<std::string> changed_;
};

}  // namespace

std::unique_ptr<AgentFileWatch> makeAgentFileWatch() { return std::make_unique<SystemFileWatch>(); }

}  // namespace nimbar
