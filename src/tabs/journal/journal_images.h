#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <cstddef>
#include <optional>

namespace nimbar {

// The edge box a journal picture is decoded into: three times the largest
// box it is drawn in (360 x 120), so it stays sharp on a dense screen while
// a screenshot costs no more than 1080 x 360 pixels in the cache.
inline constexpr int journalImageDecodeWidth = 1080;
inline constexpr int journalImageDecodeHeight = 360;

// The decoded picture of a file, from the process-wide picture cache (at
// most 64 MiB of decoded pictures; the least recently used leave first).
// A file not read yet is read off the main thread through the picture
// reader (a regular file of at most 64 MiB: a FIFO or a device at the path
// is no picture), at most four at once, and none is answered meanwhile:
// the text shows its placeholder until journalImageNotice() tells that a
// picture arrived. None too when the file cannot be read. Main thread.
std::optional<QImage> journalCachedImage(const QString& path);
// Reads of journal pictures started and not yet ended.
std::size_t journalImagesReading();

// Tells, on the main thread, that a journal picture that was being read
// has arrived: a view that drew placeholders renders its text again.
class JournalImageNotice : public QObject {
  Q_OBJECT
 signals:
  void arrived();
};
JournalImageNotice& journalImageNotice();

}  // namespace nimbar
