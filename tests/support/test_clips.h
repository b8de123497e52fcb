#pragma once

#include <QColor>
#include <QRect>

#include <filesystem>
#include <string>
#include <vector>

namespace nimbar::test {

// One stretch of a test clip: a plain colour for some seconds.
struct ClipPart {
  QColor colour;
  double seconds = 0.5;
};

// What this machine lacks to make and play the clips (the `ffmpeg` command,
// a Qt Multimedia backend that decodes video); empty when it has both.
std::string videoMissing();

// Writes a small silent clip (the container from the file's extension,
// 10 pictures a second) of the parts in order with the `ffmpeg` command;
// false when the command is missing or failed.
bool makeTestClip(const std::filesystem::path& file, const std::vector<ClipPart>& parts, int width = 32,
                  int height = 32);

// Writes a clip whose pictures are clear but for an opaque `box` of
// `colour` (PNG pictures in a QuickTime file, which keep their alpha).
bool makeAlphaTestClip(const std::filesystem::path& file, QColor colour, QRect box, int width, int height);

}  // namespace nimbar::test
