/*
 * Decodes picture files into QImage and keeps a cache of pictures read in the background.
 * PictureReads::find answers from the cache or hands the read to the pool; the result returns
 * through onMain to State::ended, which stores it and may queue `arrived`. The state's members are
 * used on the main thread only and so need no lock. Queued work holds the state weakly, so a
 * result that comes after its PictureReads is gone is dropped.
 */
#include "core/gui/picture_file.h"

#include "core/background.h"
#include "core/fd/regular_file.h"
#include "core/main_queue.h"
#include "core/recent_keys.h"

#include <QBuffer>
#include <QByteArray>
#include <QCache>
#include <QImageReader>

#include <set>

namespace nimbar {

namespace {

bool vector(const QByteArray& format) { return format == "svg" || format == "svgz"; }

}  // namespace

std::optional<QImage> readPictureFile(const std::filesystem::path& path, std::uint64_t limit, QSize fit) {
  const auto bytes = readRegularFile(path, limit);
  if (!bytes) return std::nullopt;
  // fromRawData does not copy: `bytes` has to outlive the buffer and the reader, which its place
  // as the first local ensures.
  QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size is set before the read so that a vector picture is rasterised at its final size, not
  // scaled as pixels afterwards: a 16 x 16 drawing with a 64 x 64 `fit` comes out sharp at 64 x
  // 64.
  if (!fit.isEmpty() && vector(reader.format()) && reader.size().isValid())
    reader.setScaledSize(reader.size().scaled(fit, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // Only shrinks: with a 64 x 64 `fit`, a 128 x 32 bitmap becomes 64 x 16 and a 16 x 16 one stays
  // as it is.
  if (!fit.isEmpty() && (image.width() > fit.width() || image.height() > fit.height()))
    image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

std::optional<QImage> readIconFile(const std::filesystem::path& path) {
  return readPictureFile(path, nimbarIconFileLimit, QSize(nimbarIconEdge, nimbarIconEdge));
}

struct PictureReads::State {
  std::size_t inFlight;
  std::function<void()> arrived;
  QCache<std::string, QImage> cache;  // a null image: the file gave no picture
  std::set<std::string> reading;
  RecentKeys answered;             // keys whose first read has ended
  bool waiting = false;            // a look-up found no room
  bool announcing = false;         // `arrived` is queued

  State(std::size_t limit, qsizetype bytes, std::function<void()> then, std::size_t remembered)
      : inFlight(limit), arrived(std::move(then)), cache(bytes), answered(remembered) {}

  void ended(const std::string& key, std::optional<QImage> image, const std::weak_ptr<State>& self) {
    reading.erase(key);
    const bool first = answered.touch(key);
    QImage* held = new QImage(image ? std::move(*image) : QImage());
    // A null image has no bytes, so its cost is raised to 1 to make failures count against the
    // limit too. The cache owns the image from here and deletes it at once if it costs more than
    // the whole cache, so `held` must not be used afterwards.
    cache.insert(key, held, std::max<qsizetype>(1, held->sizeInBytes()));
    if (!first || !(image || waiting) || announcing) return;
    waiting = false;
    announcing = true;
    onMain([self] {
      if (auto state = self.lock()) {
        // Cleared before the call, so a read that ends from then on can queue a new one. The
        // locked pointer keeps the state alive even if the callback destroys the PictureReads.
        state->announcing = false;
        state->arrived();
      }
    });
  }
};

PictureReads::PictureReads(std::size_t inFlight, qsizetype cacheBytes, std::function<void()> arrived,
                           std::size_t remembered)
    : state_(std::make_shared<State>(inFlight, cacheBytes, std::move(arrived), remembered)) {}

PictureReads::~PictureReads() = default;

std::optional<QImage> PictureReads::find(const std::string& key, Read read) {
  state_->answered.refresh(key);  // a key in use stays remembered
  // The hit is returned as a copy that shares its pixels, so it survives the entry leaving the
  // cache.
  if (const QImage* hit = state_->cache.object(key)) return *hit;
  if (state_->reading.count(key)) return std::nullopt;
  if (state_->reading.size() >= state_->inFlight) {
    state_->waiting = true;
    return std::nullopt;
  }
  state_->reading.insert(key);
  std::weak_ptr<State> self = state_;
  background::run([self, key, read = std::move(read)] {
    auto image = read();
    onMain([self, key, image = std::move(image)]() mutable {
      if (auto state = self.lock()) state->ended(key, std::move(image), self);
    });
  });
  return std::nullopt;
}

std::size_t PictureReads::reading() const { return state_->reading.size(); }

}  // namespace nimbar
