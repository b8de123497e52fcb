#include "tabs/journal/journal_images.h"

#include <QCache>

namespace nimbar {

namespace {
constexpr qsizetype kCacheBytes = 64 * 1024 * 1024;
}

std::optional<QImage> journalCachedImage(const QString& path) {
  static QCache<QString, QImage> cache(kCacheBytes);
  if (const QImage* hit = cache.object(path)) return *hit;
  QImage image(path);
  if (image.isNull()) return std::nullopt;
  cache.insert(path, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
  return image;
}

}  // namespace nimbar
