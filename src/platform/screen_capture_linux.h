#pragma once

#include "platform/screen_capture.h"

#include <QString>

#include <cstdint>
#include <filesystem>

namespace nimbar {

// Screenshots on X11 (an in-process grab of the screen) or through the
// desktop portal's screenshot service; with neither, the unavailable result.
class LinuxScreenCapture : public ScreenCapture {
 public:
  // `portalService` is the portal's bus name (tests pass their own).
  explicit LinuxScreenCapture(QString portalService = QStringLiteral("org.freedesktop.portal.Desktop"));

  bool available() const override;
  void capture(QScreen* screen, std::function<void(ScreenCaptureResult)> done) override;

 private:
  bool portalPresent() const;

  QString portal_;
};

// The failure results: the screenshot did not work; no way to take one here.
ScreenCaptureResult nimbarCaptureFailed();
ScreenCaptureResult nimbarCaptureUnavailable();

// `screen` grabbed from the X server as PNG data; none when the grab fails.
std::optional<QByteArray> nimbarGrabScreen(QScreen* screen);

// $XDG_RUNTIME_DIR when it names an absolute folder, else the temporary folder.
std::filesystem::path nimbarPrivateTempFolder();

// Copies `source` into a new private file (mode 0600, created exclusively in
// `folder` as "zarn-nimbar-<uuid>.png"), reads that copy and deletes it.
// The source is the portal's file, read through the regular-file reader: a
// FIFO, a device or a file above nimbarScreenshotFileLimit is no
// screenshot. None when the source is missing, unreadable, empty or no
// such file, or the copy fails. Blocks on the disk: not on the main thread.
inline constexpr std::uint64_t nimbarScreenshotFileLimit = 256ull << 20;
std::optional<QByteArray> nimbarReadThroughPrivateCopy(const std::filesystem::path& source,
                                                      const std::filesystem::path& folder);

}  // namespace nimbar
