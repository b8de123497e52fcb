#pragma once

#include <QImage>

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace nimbar::test {

// Starts Xvfb on a free display number and stops it when it goes away.
// ok() is false when Xvfb is not installed or did not come up.
class XvfbServer {
 public:
  explicit XvfbServer(const std::string& screen = "1280x800x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return !display_.empty(); }
  // ":N"
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The whole screen of `display`, through ImageMagick's import (written to
// `file` on the way); a null image when that fails.
QImage screenshot(const std::string& display, const std::filesystem::path& file);
// Runs xdotool with `args` on `display`; true when it succeeded.
bool xdotool(const std::string& display, const std::string& args);

}  // namespace nimbar::test
