#pragma once

#include "platform/login_item.h"

#include <mutex>
#include <utility>
#include <vector>

namespace nimbar {

// A login item with scripted answers that records its calls ("enable
// <program>", "disable"). Safe to call from a worker thread.
class FakeLoginItem : public LoginItem {
 public:
  bool enabled() const override;
  std::optional<std::string> enable(const std::filesystem::path& program) override;
  std::optional<std::string> disable() override;

  std::vector<std::string> calls() const;
  void setEnabled(bool on);
  // The next enable or disable fails with this text and changes nothing.
  void failNext(std::string error);
  // After a successful enable the system reports this instead of "on"
  // (an entry that still needs approval, say).
  void reportAfterEnable(bool on);

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  bool afterEnable_ = true;
  std::optional<std::string> failure_;
  std::vector<std::string> calls_;
};

}  // namespace nimbar
