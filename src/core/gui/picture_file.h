#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace nimbar {

// A picture in a file another program or the user controls (an
// application's icon, a tray item's icon, a journal picture): read through
// the regular-file reader, so a FIFO, a device or a file above `limit`
// bytes is no picture and cannot hold the caller, then decoded. A vector
// picture is drawn to fit `fit`, a larger bitmap is scaled down to fit it
// (both keep their proportions); an empty `fit` keeps the picture's own
// size. None when the file cannot be read or decoded.
std::optional<QImage> readPictureFile(const std::filesystem::path& path, std::uint64_t limit, QSize fit = {});

// An icon file: at most 16 MiB, fitted into 64 x 64.
inline constexpr std::uint64_t nimbarIconFileLimit = 16 << 20;
inline constexpr int nimbarIconEdge = 64;
std::optional<QImage> readIconFile(const std::filesystem::path& path);

}  // namespace nimbar
