#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace nimbar {

// The decoded picture of a file, from the process-wide picture cache (at
// most 64 MiB of decoded pictures; the least recently used leave first) or
// read from the file; none when it cannot be read. Main thread.
std::optional<QImage> journalCachedImage(const QString& path);

}  // namespace nimbar
