#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace nimbar {

// The decoded picture of a file, from the process-wide picture cache (at
// most 64 MiB of decoded pictures; the least recently used leave first) or
// read from the file through the picture reader (a regular file of at most
// 64 MiB: a FIFO or a device at the path is no picture and cannot hold the
// caller); none when it cannot be read. Main thread.
std::optional<QImage> journalCachedImage(const QString& path);

}  // namespace nimbar
