/*
 * Declares the D-Bus notifier, a QObject so that bus signals can reach its slots and pending
 * replies are tied to its lifetime. Its state is filled in by replies that arrive after post() has
 * returned.
 */
#pragma once

#include "platform/notifier.h"

#include <QObject>
#include <QStringList>

#include <map>
#include <optional>

namespace nimbar {

// The notifier over org.freedesktop.Notifications (see notifier.h).
class LinuxNimbarNotifier : public QObject, public NimbarNotifier {
  Q_OBJECT
 public:
  LinuxNimbarNotifier();
  void post(const std::string& title, const std::string& body, const std::string& session, bool sound) override;
  void setClickHandler(std::function<void(const nlohmann::json&)> handler) override { handler_ = std::move(handler); }

  // Notifications posted and not yet closed, by id, with their session.
  const std::map<uint32_t, std::string>& open() const { return sessions_; }

 private slots:
  void actionInvoked(uint id, const QString& action);
  void notificationClosed(uint id, uint reason);

 private:
  void notify(const std::string& title, const std::string& body, const std::string& session, bool sound);
  void failed(const QString& what);

  // Empty until the server has answered once; notify() dereferences it unchecked, so it may run
  // only after that.
  std::optional<QStringList> capabilities_;
  std::map<uint32_t, std::string> sessions_;
  std::function<void(const nlohmann::json&)> handler_;
  bool subscribed_ = false;
  // Never reset, so a later failure stays silent even after notices have gone through in between.
  bool failureLogged_ = false;
};

}  // namespace nimbar
