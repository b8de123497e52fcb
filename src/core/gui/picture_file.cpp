#include "core/gui/picture_file.h"

#include "core/fd/regular_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace nimbar {

namespace {

bool vector(const QByteArray& format) { return format == "svg" || format == "svgz"; }

}  // namespace

std::optional<QImage> readPictureFile(const std::filesystem::path& path, std::uint64_t limit, QSize fit) {
  const auto bytes = readRegularFile(path, limit);
  if (!bytes) return std::nullopt;
  QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (!fit.isEmpty() && vector(reader.format()) && reader.size().isValid())
    reader.setScaledSize(reader.size().scaled(fit, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  if (!fit.isEmpty() && (image.width() > fit.width() || image.height() > fit.height()))
    image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

std::optional<QImage> readIconFile(const std::filesystem::path& path) {
  return readPictureFile(path, nimbarIconFileLimit, QSize(nimbarIconEdge, nimbarIconEdge));
}

}  // namespace nimbar
