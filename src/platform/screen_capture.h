#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QScreen;

namespace nimbar {

// A picture of one screen, as PNG data.
struct ScreenCaptureResult {
  std::optional<QByteArray> png;  // none on failure
  std::string error;              // the bilingual message shown on failure
};

// Takes screenshots. On X11 the screen is grabbed in-process; elsewhere the
// desktop portal's screenshot service is asked and its file copied into a
// private temporary file (created exclusively in $XDG_RUNTIME_DIR) that is
// deleted after reading; with neither, the result says so.
class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  virtual bool available() const = 0;
  // Captures `screen` (the primary one when null); `done` runs on the main
  // thread exactly once.
  virtual void capture(QScreen* screen, std::function<void(ScreenCaptureResult)> done) = 0;
};

std::unique_ptr<ScreenCapture> makeScreenCapture();

}  // namespace nimbar
