#include "cat/cat_crops.h"

#include "cat/cat_skin.h"
#include "core/fd/regular_file.h"
#include "platform/video_clips.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace nimbar {

namespace {

// Shortest frame of an animated GIF.
constexpr double kShortestGifFrame = 0.02;
// Grid cells on the longer side of the alpha grid; video samples' size.
constexpr double kGridCells = 128;
constexpr int kVideoSide = 256;
constexpr int kVideoSamples = 8;
// Bytes of frames a picture is measured from at most.
constexpr qsizetype kMeasuredBytes = qsizetype(128) << 20;
// Alpha of an opaque cell (of 255) and the crop's padding.
constexpr int kOpaqueAlpha = 25;
constexpr double kPadding = 1.08;

CatVideoSampler& sampler() {
  static CatVideoSampler value;
  return value;
}

struct Extent {
  int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
  bool empty() const { return maxX < 0; }
  void add(int x, int y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
};

void scanAlpha(const QImage& frame, int w, int h, Extent& extent) {
  QImage grid(w, h, QImage::Format_RGBA8888_Premultiplied);
  if (grid.isNull()) return;
  grid.fill(Qt::transparent);
  {
    QPainter p(&grid);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, w, h), frame);
  }
  for (int y = 0; y < h; ++y) {
    const uchar* row = grid.constScanLine(y);
    for (int x = 0; x < w; ++x)
      if (row[4 * x + 3] >= kOpaqueAlpha) extent.add(x, y);
  }
}

// Largest GIF whose own frame delays are read.
constexpr std::uint64_t kGifScanLimit = 64 << 20;

// Skips a run of GIF data sub-blocks at `at`; false when the data ends.
bool skipSubBlocks(const QByteArray& d, qsizetype& at) {
  while (at < d.size()) {
    const auto size = static_cast<uchar>(d[at++]);
    if (size == 0) return true;
    at += size;
  }
  return false;
}

// The delay of each image of a GIF, in hundredths of a second, as the file
// gives it (Qt's reader turns a delay of 0 into 100 ms); -1 for an image
// without a graphic control extension. Stops at the first damaged block.
std::vector<int> gifDelays(const QByteArray& d) {
  std::vector<int> delays;
  if (d.size() < 13 || !d.startsWith("GIF")) return delays;
  qsizetype at = 13;
  const auto flags = static_cast<uchar>(d[10]);
  if (flags & 0x80) at += 3 * (qsizetype(1) << ((flags & 7) + 1));
  int pending = -1;
  while (at < d.size()) {
    const auto kind = static_cast<uchar>(d[at++]);
    if (kind == 0x21) {
      if (at + 1 >= d.size()) break;
      const auto label = static_cast<uchar>(d[at++]);
      if (label == 0xF9 && at + 4 < d.size() && static_cast<uchar>(d[at]) >= 4)
        pending = static_cast<uchar>(d[at + 2]) | (static_cast<uchar>(d[at + 3]) << 8);
      if (!skipSubBlocks(d, at)) break;
    } else if (kind == 0x2C) {
      if (at + 9 > d.size()) break;
      const auto local = static_cast<uchar>(d[at + 8]);
      at += 9;
      if (local & 0x80) at += 3 * (qsizetype(1) << ((local & 7) + 1));
      ++at;  // the LZW code size
      if (!skipSubBlocks(d, at)) break;
      delays.push_back(pending);
      pending = -1;
    } else {
      break;  // the trailer, or damage
    }
  }
  return delays;
}

// A frame at most `bounds.side` pixels on its longer side and at most
// `bounds.bytes` large.
QImage withinBounds(QImage image, CatSkinBounds bounds) {
  if (bounds.side > 0 && std::max(image.width(), image.height()) > bounds.side)
    image = image.scaled(bounds.side, bounds.side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  for (int tries = 0; bounds.bytes > 0 && image.sizeInBytes() > bounds.bytes && tries < 4; ++tries) {
    const double k = std::sqrt(double(bounds.bytes) / double(image.sizeInBytes())) * 0.98;
    image = image.scaled(std::max(1, int(image.width() * k)), std::max(1, int(image.height() * k)),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  image.setDevicePixelRatio(1);
  return image;
}

std::vector<int> gifDelaysOf(const RegularFile& file) {
  if (file.size > kGifScanLimit) return {};
  const std::string bytes = readRegularSpan(file, 0, static_cast<size_t>(file.size));
  return gifDelays(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// `use(file, reader)` with a reader of the picture at `path`, which is
// opened only when it is a regular file (without blocking: Qt's own open
// would wait for good on a FIFO) and then read through that descriptor;
// `Result{}` for anything else.
template <typename Result, typename Use>
Result withPicture(const std::filesystem::path& path, Use use) {
  const auto file = openRegularFile(path);
  if (!file) return Result{};
  QFile device;
  if (!device.open(file->fd.get(), QIODevice::ReadOnly)) return Result{};
  QImageReader reader(&device);
  reader.setDecideFormatFromContent(true);
  return use(*file, reader);
}

// The frames `reader` gives of `file` within `bounds`.
std::vector<CatSkinFrame> decodeFrames(const RegularFile& file, QImageReader& reader, CatSkinBounds bounds) {
  const bool gif = reader.format() == "gif";
  // One frame lasts catSkinFrameInterval whatever the file says.
  const std::vector<int> delays = gif && bounds.frames != 1 ? gifDelaysOf(file) : std::vector<int>{};
  std::vector<CatSkinFrame> frames;
  qsizetype bytes = 0;
  // A reader that cannot read a frame does not move on; stop at the first
  // failure beyond the count it announced.
  const int announced = reader.imageCount();
  for (int index = 0; bounds.frames == 0 || index < bounds.frames; ++index) {
    if (!reader.canRead() && (announced <= 0 || index >= announced)) break;
    QImage image = reader.read();
    if (image.isNull()) {
      if (announced <= 0 || index + 1 >= announced) break;
      continue;
    }
    image = withinBounds(std::move(image), bounds);
    bytes += image.sizeInBytes();
    if (bounds.bytes > 0 && bytes > bounds.bytes && !frames.empty()) break;
    const int delay = index < static_cast<int>(delays.size()) ? delays[static_cast<size_t>(index)] : -1;
    frames.push_back({image, delay >= 0 ? std::max(delay / 100.0, kShortestGifFrame) : catSkinFrameInterval});
  }
  if (frames.size() == 1) frames.front().seconds = catSkinFrameInterval;
  return frames;
}

std::string sizeKey(QSizeF size) {
  return std::to_string(static_cast<long long>(size.width())) + "x" +
         std::to_string(static_cast<long long>(size.height()));
}

}  // namespace

std::vector<CatSkinFrame> catSkinDecode(const std::filesystem::path& path, CatSkinBounds bounds) {
  return withPicture<std::vector<CatSkinFrame>>(path, [&](const RegularFile& file, QImageReader& reader) {
    return decodeFrames(file, reader, bounds);
  });
}

std::vector<CatSkinFrame> catSkinDecode(const std::filesystem::path& file, int limit) {
  return catSkinDecode(file, CatSkinBounds{limit, 0, 0});
}

bool catSkinAnimated(const std::filesystem::path& path) {
  return withPicture<bool>(path, [](const RegularFile&, QImageReader& reader) {
    return reader.canRead() && reader.supportsAnimation() && reader.imageCount() != 1;
  });
}

void setCatVideoSampler(CatVideoSampler value) { sampler() = std::move(value); }

void installCatVideoSampler() {
  setCatVideoSampler([](const std::filesystem::path& clip, int count, int maxSide) -> std::optional<CatVideoSamples> {
    auto samples = sampleVideo(clip, count, maxSide);
    if (!samples) return std::nullopt;
    return CatVideoSamples{samples->size, samples->duration, std::move(samples->frames)};
  });
}

std::optional<QImage> catSkinThumbnail(const std::filesystem::path& file, int maxSide) {
  if (catSkinIsVideo(file)) {
    auto samples = sampler() ? sampler()(file, 1, maxSide) : std::nullopt;
    if (!samples || samples->frames.empty()) return std::nullopt;
    return samples->frames.front();
  }
  const auto first = catSkinDecode(file, CatSkinBounds{1, maxSide, 0});
  if (first.empty()) return std::nullopt;
  return first.front().image;
}

std::optional<CatSkinMeasurement> catSkinBox(const std::vector<QImage>& frames, QSizeF size, QSizeF drawn) {
  const double longer = std::max(drawn.width(), drawn.height());
  const double scale = longer <= 1 ? 1 : std::min(kGridCells / longer, 1.0);
  const int w = std::max(1, static_cast<int>(drawn.width() * scale));
  const int h = std::max(1, static_cast<int>(drawn.height() * scale));
  if (frames.empty()) return std::nullopt;
  Extent extent;
  for (const QImage& frame : frames) scanAlpha(frame, w, h, extent);
  if (extent.empty()) return std::nullopt;
  const double kx = size.width() / w, ky = size.height() / h;
  return CatSkinMeasurement{size, QRectF(extent.minX * kx, extent.minY * ky, (extent.maxX - extent.minX + 1) * kx,
                                         (extent.maxY - extent.minY + 1) * ky)};
}

std::optional<CatSkinMeasurement> catSkinMeasure(const std::filesystem::path& file) {
  if (catSkinIsVideo(file)) {
    if (!sampler()) return std::nullopt;
    auto samples = sampler()(file, kVideoSamples, kVideoSide);
    if (!samples || samples->frames.empty()) return std::nullopt;
    return catSkinBox(samples->frames, samples->size, samples->frames.front().size());
  }
  std::vector<QImage> images;
  for (auto& frame : catSkinDecode(file, CatSkinBounds{catSkinMaxFrames, 0, kMeasuredBytes}))
    images.push_back(std::move(frame.image));
  if (images.empty()) return std::nullopt;
  const QSizeF size = images.front().size();
  return catSkinBox(images, size, size);
}

std::map<std::string, QRectF> catSkinCrops(const std::vector<std::filesystem::path>& files) {
  struct Measured {
    std::filesystem::path file;
    CatSkinMeasurement m;
  };
  std::vector<Measured> measured;
  std::map<std::string, QRectF> unions;
  for (const auto& file : files) {
    auto m = catSkinMeasure(file);
    if (!m) continue;
    measured.push_back({file, *m});
    auto [it, fresh] = unions.emplace(sizeKey(m->size), m->box);
    if (!fresh) it->second = it->second.united(m->box);
  }
  std::map<std::string, QRectF> crops;
  for (const auto& [file, m] : measured) {
    const double w = m.size.width(), h = m.size.height();
    if (!(w > 0 && h > 0)) continue;
    const QRectF u = unions.at(sizeKey(m.size));
    const double side = std::max(u.width(), u.height()) * kPadding;
    crops[file.filename().string()] =
        QRectF((u.center().x() - side / 2) / w, (u.center().y() - side / 2) / h, side / w, side / h);
  }
  return crops;
}

}  // namespace nimbar
