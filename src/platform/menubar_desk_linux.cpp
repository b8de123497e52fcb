/*
 * Answers for a desktop where status icons cannot be moved: queries return false, empty or
 * nullopt, and press, release and warpCursor do nothing without reporting it.
 */
#include "platform/menubar_desk.h"

#include <chrono>
#include <thread>

namespace nimbar {

namespace {

class LinuxMenuBarDesk : public MenuBarDesk {
 public:
  bool movesItems() const override { return false; }
  QRectF screen() override { return {}; }
  std::vector<MenuBarDeskWindow> windows() override { return {}; }
  std::optional<QPointF> cursor() override { return std::nullopt; }
  void warpCursor(QPointF) override {}
  bool canPost() override { return false; }
  void press(const MenuBarDeskWindow&) override {}
  void release(QPointF, int32_t, uint32_t) override {}
  // Really blocks the calling thread; a zero or negative time returns at once.
  void sleep(double seconds) override { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
};

}  // namespace

std::unique_ptr<MenuBarDesk> makeMenuBarDesk() { return std::make_unique<LinuxMenuBarDesk>(); }

}  // namespace nimbar
