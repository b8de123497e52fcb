#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Decoding the pictures of a look, and the crops that make every file of
// a look stand at the same place and scale.

struct CatSkinFrame {
  QImage image;
  double seconds = 0;
};

// What one decoding of a picture keeps at most (0: no bound): frames read,
// pixels on a frame's longer side (larger frames are scaled down; crops are
// fractions of the frame, so they still fit), and the bytes of the kept
// frames together (the first frame is always kept, scaled down further
// when it alone holds more).
struct CatSkinBounds {
  int frames = 0;
  int side = 0;
  qsizetype bytes = 0;
};

// The bounds of the frames kept to show a look, the bytes for one mood's
// files together, and the bytes of all files of a look: a GIF on a large
// screen of many frames decodes to gigabytes without them, and a mood may
// hold thirty of them.
inline constexpr CatSkinBounds catSkinShownBounds{1000, 512, qsizetype(32) << 20};
inline constexpr qsizetype catSkinLookBytes = qsizetype(96) << 20;

// Every frame of a picture file with its duration: a GIF frame lasts its
// own delay (at least 0.02 s), a frame of another animated picture 0.18 s,
// a picture of one frame 0.18 s. Frames that do not decode are skipped;
// empty when the file cannot be read or is no regular file (a FIFO, a
// device: it is opened without blocking and read through that descriptor).
std::vector<CatSkinFrame> catSkinDecode(const std::filesystem::path& file, CatSkinBounds bounds);
// The same with `limit` frames at most (0: all) and no other bound.
std::vector<CatSkinFrame> catSkinDecode(const std::filesystem::path& file, int limit = 0);
// Whether a picture may hold more than one frame (decoding all of them
// takes long); false for a still, a file that cannot be read or one that
// is no regular file.
bool catSkinAnimated(const std::filesystem::path& file);

// A file's frame size and the box of its opaque pixels in the same units,
// origin top-left.
struct CatSkinMeasurement {
  QSizeF size;
  QRectF box;
};

// The opaque box of `frames` drawn on an alpha grid of at most 128 cells
// on its longer side (never enlarged): a cell of alpha 25 or more (of 255)
// is opaque. Given in the units of `size`; none without an opaque cell.
std::optional<CatSkinMeasurement> catSkinBox(const std::vector<QImage>& frames, QSizeF size, QSizeF drawn);

// Frames of a clip at given times, for measuring and thumbnails: the frame
// size the clip shows and the frames at duration x i / count, each at most
// `maxSide` pixels on its longer side. Set by the application to the video
// layer; none when the clip cannot be read or no layer is set.
struct CatVideoSamples {
  QSizeF size;
  double duration = 0;
  std::vector<QImage> frames;
};
using CatVideoSampler =
    std::function<std::optional<CatVideoSamples>(const std::filesystem::path& clip, int count, int maxSide)>;
void setCatVideoSampler(CatVideoSampler sampler);
// Sets the sampler to the platform's video layer; the application calls it
// once at start.
void installCatVideoSampler();

// A still of a file for lists and tiles, at most `maxSide` pixels on its
// longer side: a picture's first frame, a clip's first picture; none when
// none can be made. Blocks while a clip is sampled: never on the main thread.
std::optional<QImage> catSkinThumbnail(const std::filesystem::path& file, int maxSide);

// The measurement of one file: a video from 8 samples of at most 256 px, a
// picture from its first 30 frames. None when nothing opaque was found.
std::optional<CatSkinMeasurement> catSkinMeasure(const std::filesystem::path& file);

// One square crop per measured file around the union of the boxes of all
// files of its frame size, padded by 8 %, in unit fractions of its frame.
std::map<std::string, QRectF> catSkinCrops(const std::vector<std::filesystem::path>& files);

}  // namespace nimbar
