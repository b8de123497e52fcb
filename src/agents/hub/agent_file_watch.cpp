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
    const QString p = QString::fromStdString(path);
    return watcher_.files().contains(p) || watcher_.addPath(p);
  }
  void remove(const std::string& path) override { watcher_.removePath(QString::fromStdString(path)); }
  bool watching(const std::string& path) const override {
    return watcher_.files().contains(QString::fromStdString(path));
  }
  std::set<std::string> takeChanged() override {
    std::set<std::string> out;
    out.swap(changed_);
    // A deleted or replaced file may still be listed while its inotify
    // watch is gone; drop it so that the caller adds the new file again.
    for (const auto& path : out) watcher_.removePath(QString::fromStdString(path));
    return out;
  }

 private:
  QFileSystemWatcher watcher_;
  std::set<std::string> changed_;
};

}  // namespace

std::unique_ptr<AgentFileWatch> makeAgentFileWatch() { return std::make_unique<SystemFileWatch>(); }

}  // namespace nimbar
