/*
 * Joins one lazily made picture cache to a Qt signal: a lookup may start a read, and the cache's
 * callback emits `arrived()` so that views ask again.
 */
#include "tabs/journal/journal_images.h"

#include "core/gui/picture_file.h"

namespace nimbar {

namespace {
constexpr qsizetype kCacheBytes = 64 * 1024 * 1024;
constexpr std::uint64_t kPictureFileLimit = 64 << 20;
constexpr std::size_t kReadsAtOnce = 4;

PictureReads& journalPictures() {
  static PictureReads reads(kReadsAtOnce, kCacheBytes, [] { emit journalImageNotice().arrived(); });
  return reads;
}
}  // namespace

JournalImageNotice& journalImageNotice() {
  static auto* notice = new JournalImageNotice;  // kept for the life of the process
  return *notice;
}

std::optional<QImage> journalCachedImage(const QString& path) {
  // The lambda owns its copy of the path, as the read runs off this thread and may outlast the
  // call.
  auto image = journalPictures().find(path.toStdString(), [file = path.toStdString()] {
    return readPictureFile(file, kPictureFileLimit, QSize(journalImageDecodeWidth, journalImageDecodeHeight));
  });
  if (!image || image->isNull()) return std::nullopt;
  return image;
}

std::size_t journalImagesReading() { return journalPictures().reading(); }

}  // namespace nimbar
