#include "tabs/journal/journal_images.h"

#include "core/gui/picture_file.h"

#include <QCache>

namespace nimbar {

namespace {
constexpr qsizetype kCacheBytes = 64 * 1024 * 1024;
constexpr std::uint64_t kPictureFileLimit = 64 << 20;
}  // namespace

std::optional<QImage> journalCachedImage(const QString& path) {
  static QCache<QString, QImage> cache(kCacheBytes);
  if (const QImage* hit = cache.object(path)) return *hit;
  auto image = readPictureFile(path.toStdString(), kPictureFileLimit);
  if (!image) return std::nullopt;
  cache.insert(path, new QImage(*image), std::max<qsizetype>(1, image->sizeInBytes()));
  return image;
}

}  // namespace nimbar
