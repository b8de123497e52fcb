#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// Pictures read off the main thread, each once. A look-up answers at once:
// the picture when its read has ended (a null image when it gave none),
// else none while the read runs on the background pool. At most `inFlight`
// reads run at once; a look-up past that starts nothing and is answered
// again after the next arrival. `arrived` runs on the main thread (at most
// once an event-loop turn) when the first read of a key brings a picture,
// or ends while a look-up waited for room; the viewer then looks again.
// Results stay in a cache of `cacheBytes` of decoded pictures (the least
// recently used leave first). A key whose picture left the cache is read
// again on its next look-up, and that read is no first one: a viewer that
// looks up more pictures than the cache holds is not sent round again by
// the pictures it pushed out. Which keys were answered is remembered for
// the last `remembered` keys looked up or read; an older one counts as new
// again. Main thread.
class PictureReads {
 public:
  using Read = std::function<std::optional<QImage>()>;
  static constexpr std::size_t kRemembered = 4096;
  PictureReads(std::size_t inFlight, qsizetype cacheBytes, std::function<void()> arrived,
               std::size_t remembered = kRemembered);
  ~PictureReads();
  PictureReads(const PictureReads&) = delete;
  PictureReads& operator=(const PictureReads&) = delete;

  // `read` runs on a pool thread: it must be safe there (no QPixmap, no
  // QIcon) and hold nothing of the caller's by reference.
  std::optional<QImage> find(const std::string& key, Read read);
  // Reads started and not yet ended.
  std::size_t reading() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace nimbar
