#pragma once

#include "platform/session_watch.h"

#include <QObject>

namespace nimbar {

class LinuxSessionWatch : public QObject, public SessionWatch {
  Q_OBJECT
 public:
  LinuxSessionWatch();
  ~LinuxSessionWatch() override;

  void start(Handlers handlers) override;
  void stop() override;
  std::vector<std::string> sources() const override { return sources_; }

  // logind escapes a session id into its object path: every byte outside
  // [A-Za-z0-9], and a leading digit, becomes "_" and two hex digits.
  static std::string sessionObjectPath(const std::string& sessionId);

 private slots:
  void onPrepareForSleep(bool sleeping);
  void onSessionLock();
  void onSessionUnlock();
  void onScreenSaverActive(bool active);

 private:
  void disconnectAll();

  Handlers handlers_;
  std::vector<std::string> sources_;
  std::string sessionPath_;
  bool started_ = false;
};

}  // namespace nimbar
