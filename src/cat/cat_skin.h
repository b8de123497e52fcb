#pragma once

#include "cat/cat_mood.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nimbar {

// Imported looks: the mood keys of their files, the file types they take,
// the look record and what a worn look shows at one moment.

// "calm", "working", "waiting", "done", "failed", "compacting".
const std::vector<std::string>& catSkinMoods();
// The display name of a mood key; any other key names "calm".
std::string catSkinMoodName(const std::string& key);
// The key that shows a mood (both failed moods show "failed").
std::string catSkinMood(AgentCatMood mood);
// Lower-case words (and whole clip names of a clip pack) to mood keys.
const std::map<QString, std::string>& catSkinAliases();
// The mood a file's base name names: the whole name without a trailing
// number, else the first of its "-", "_", " ", "." pieces (trailing digits
// dropped) that is an alias; none otherwise.
std::optional<std::string> catSkinMoodNamed(const QString& baseName);

// Picture and video extensions (lower case, without the dot).
const std::vector<std::string>& catSkinImageTypes();
const std::vector<std::string>& catSkinVideoTypes();
// The file's extension, lower-cased, is one of catSkinImageTypes.
bool catSkinAccepts(const std::filesystem::path& file);
bool catSkinIsVideo(const std::filesystem::path& file);

// Most frames read from one picture when it is measured, and most files a
// mood takes in when they are copied into a look.
inline constexpr int catSkinMaxFrames = 30;
// The duration of a still picture and of a frame without a usable delay.
inline constexpr double catSkinFrameInterval = 0.18;

// Our natural order of names: case-insensitive, runs of digits compared by
// value. Equal names compare 0 (a stable sort keeps their order).
int catNaturalCompare(const QString& a, const QString& b);

// One imported look: its folder name, display name, files by mood key in
// display order, and crops by file name (unit fractions, origin top-left).
struct CatSkin {
  std::string id;
  std::string name;
  std::map<std::string, std::vector<std::filesystem::path>> frames;
  std::map<std::string, QRectF> crops;

  // The files to show for a mood: the mood's own, else the calm ones.
  std::vector<std::filesystem::path> framesFor(AgentCatMood mood) const;
  std::optional<QRectF> crop(const std::filesystem::path& file) const;
  bool operator==(const CatSkin&) const = default;
};

// What a worn look shows now: one picture with its crop, or a play list of
// clips with one crop each.
struct CatSkinImageShow {
  QImage image;
  std::optional<QRectF> crop;
  bool operator==(const CatSkinImageShow& other) const {
    return image.cacheKey() == other.image.cacheKey() && crop == other.crop;
  }
};
struct CatSkinVideoShow {
  std::vector<std::filesystem::path> clips;
  std::vector<std::optional<QRectF>> crops;
  bool operator==(const CatSkinVideoShow&) const = default;
};
using CatSkinShow = std::variant<CatSkinImageShow, CatSkinVideoShow>;

// The frame to show at `time` of frames lasting `durations`: 0 when not
// animated, for one frame or a total of 0; else the frame the time falls
// in, looping.
int catSkinFrameIndex(const std::vector<double>& durations, double time, bool animated);

}  // namespace nimbar
