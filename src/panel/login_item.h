#pragma once

#include <QObject>

#include <filesystem>
#include <memory>
#include <string>

namespace nimbar {

class LoginItem;
class SerialQueue;

// The "Open at login" switch of the settings page. The login item is read
// and changed on the serial queue "zarn.nimbar.login-item", one call at a
// time in order; `enabled` and `error` change only on the main thread.
class NimbarLoginItem : public QObject {
  Q_OBJECT
 public:
  // Works through `item`, registering `program`.
  NimbarLoginItem(std::unique_ptr<LoginItem> item, std::filesystem::path program,
                  QObject* parent = nullptr);
  ~NimbarLoginItem() override;

  // The application's instance: the autostart entry of the running program.
  static NimbarLoginItem& shared();

  // Registered and enabled; between a set() and its answer the requested value.
  bool enabled() const { return enabled_; }
  // The text of the last failed set(), empty after a success.
  const std::string& error() const { return error_; }

  // Reads the state again (the settings page calls it each time it shows).
  void refresh();
  // Registers (true) or unregisters (false): `enabled` follows at once, then
  // takes what the login item reports after the last request.
  void set(bool on);

 signals:
  void changed();

 private:
  void publish(bool enabled, const std::string* error);

  std::unique_ptr<LoginItem> item_;
  std::filesystem::path program_;
  bool enabled_ = false;
  std::string error_;
  int requests_ = 0;  // set() calls so far; older answers do not move the switch
  std::unique_ptr<SerialQueue> queue_;  // after item_: stops before it goes
};

}  // namespace nimbar
