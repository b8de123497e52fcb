#pragma once

#include "cat/cat_crops.h"
#include "cat/cat_skin.h"
#include "cat/cat_sprite.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QFileSystemWatcher;

namespace nimbar {

class SerialQueue;

// Groups picked files and folders by mood (a folder's own pictures and
// those of its direct subfolders, named by folder or by file); files that
// name no mood go to "calm" only when no file names one. Touches nothing.
std::map<std::string, std::vector<std::filesystem::path>> catSkinGroups(
    const std::vector<std::filesystem::path>& picked);

// The store of one wardrobe folder, shared with the companion app:
//   <root>/outfit.json            what the cat wears
//   <root>/skins/<id>/            one imported look a folder
//   <root>/skins/<id>/skin.json   its name and crops (foreign keys kept)
// It publishes the outfit and the looks when they change, writes the
// outfit and looks' metadata atomically, watches the folder (retrying while
// it cannot be watched) and measures looks that have no crops yet on a
// worker thread, reads first frames and thumbnails on another and decodes
// animated pictures on a third. File-system failures are absorbed: the published state is
// what the next reload reads. The store writes only inside its own folders:
// never through a symbolic link (a linked look is read, not edited), and a
// file it cannot read (outfit.json, a look's skin.json) is set aside as
// "<file>.unreadable" once before it writes there. A look whose crops could
// not be saved is not measured again until the wardrobe is made anew.
// Main thread only.
class CatWardrobe : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<int64_t()>;  // ms since 1970

  // Reloads at once; with `watching` watches the root, retrying every
  // `retry` while it cannot.
  CatWardrobe(std::filesystem::path root, bool watching,
              std::chrono::milliseconds retry = std::chrono::seconds(5), QObject* parent = nullptr);
  ~CatWardrobe() override;

  // The panel cat's wardrobe: the root set at start-up, else the companion's
  // screen cat folder. shared() is made on first use and lives as long as
  // the process; a later change of the root does not move it.
  static std::filesystem::path sharedRoot();
  static void setSharedRoot(const std::filesystem::path& root);
  static CatWardrobe& shared();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path skinsDir() const { return root_ / "skins"; }
  const CatOutfit& outfit() const { return outfit_; }
  const std::vector<CatSkin>& skins() const { return skins_; }
  // The look worn, when it is loaded.
  std::optional<CatSkin> skin() const;
  bool watching() const { return watcher_ != nullptr; }
  // Import ids come from this clock (tests fix it).
  void setClock(Clock clock) { clock_ = std::move(clock); }

  void reload();
  // Publishes `outfit` (also an equal one) and saves.
  void wear(const CatOutfit& outfit);
  // Writes outfit.json (creating the root), then reloads.
  void save();
  // Merges a name and crops into a look's skin.json; other keys stay.
  // False when it could not be written.
  bool writeMeta(const std::filesystem::path& dir, const std::optional<std::string>& name,
                 const std::optional<std::map<std::string, QRectF>>& crops);
  CatSkin readSkin(const std::filesystem::path& dir) const;

  // What the worn look shows for a mood at `time`: none without a look or
  // files for the mood, or while none of its pictures is decoded yet (the
  // pixel cat shows then).
  std::optional<CatSkinShow> show(AgentCatMood mood, double time, bool animated);
  // A picture's decoded frames, kept while its file is unchanged, in the worn
  // look and decoded within its share of the bounds (shownBounds()). Never
  // decodes on the calling thread: empty until the first frame is read on
  // the picture thread; the others of an animated picture follow on the
  // decoding thread. Each arrival replaces the frames and tells
  // framesDecoded().
  const std::vector<CatSkinFrame>& frames(const std::filesystem::path& file);
  // What a file of the worn look may keep: its mood's bytes
  // (catSkinShownBounds) shared by the mood's files and the look's bytes
  // (catSkinLookBytes) shared by all its files.
  CatSkinBounds shownBounds(const std::filesystem::path& file) const;
  // The bytes of all decoded frames kept, for tests.
  qsizetype decodedBytes() const;
  // A still image for lists and tiles (the first frame of a picture, the
  // first picture of a clip), at most catSkinShownBounds.side on its longer
  // side. Made on the picture thread: none until it is made, when
  // thumbnailReady() tells, and none for a file that gives no picture. Kept
  // while the file is unchanged and in a look.
  std::optional<QImage> thumbnail(const std::filesystem::path& file);

  // ---- Look operations ----
  // A new look from picked files and folders; its id, or none when nothing
  // usable was picked.
  std::optional<std::string> importSkin(const std::vector<std::filesystem::path>& picked,
                                        const std::optional<std::string>& name);
  void replace(const std::string& skin, const std::string& mood, const std::vector<std::filesystem::path>& files);
  void clear(const std::string& skin, const std::string& mood);
  void rename(const std::string& skin, const std::string& name);
  void remove(const std::string& skin);
  // Copies the first 30 files in as "<mood>-<nn>-<tag>.<ext>".
  void copy(const std::vector<std::filesystem::path>& files, const std::string& mood,
            const std::filesystem::path& dir);
  void removeFrames(const std::string& mood, const std::filesystem::path& dir);

  // Measurements in flight (folder → generation), for tests.
  const std::map<std::filesystem::path, int>& measuring() const { return measuring_; }
  // Pictures in flight on the picture and decoding threads (file →
  // decodings), for tests.
  const std::map<std::filesystem::path, int>& decoding() const { return decoding_; }

 signals:
  void outfitChanged();
  void skinsChanged();
  void framesDecoded();
  void thumbnailReady(const std::filesystem::path& file);

 private:
  void watch();
  void measure(const std::filesystem::path& dir);
  void measured(const std::filesystem::path& dir, int generation, const std::map<std::string, QRectF>& crops);
  // A file's modification time and size: frames decoded from another
  // version of it are dropped.
  struct Stamp {
    int64_t written = -1;
    uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stampOf(const std::filesystem::path& file);
  struct Pictures {
    Stamp stamp;
    qsizetype budget = 0;  // the bytes it was decoded for
    std::vector<CatSkinFrame> frames;
  };
  struct Thumb {
    Stamp stamp;
    std::optional<QImage> image;  // none until made, or when none can be
  };
  // Reads a picture's first frame (`all` false) or all its frames on their
  // thread and hands them to decoded().
  void decode(const std::filesystem::path& file, Stamp stamp, CatSkinBounds bounds, bool all);
  void decoded(const std::filesystem::path& file, Stamp stamp, CatSkinBounds bounds, std::vector<CatSkinFrame> frames,
               bool animated);
  // Counts a job of a file done.
  void settled(const std::filesystem::path& file);
  void thumbnailMade(const std::filesystem::path& file, Stamp stamp, std::optional<QImage> image);
  SerialQueue& pictureQueue();
  SerialQueue& decodeQueue();
  // Drops the frames of files changed, no longer in the worn look or given
  // another share of the bounds, and the thumbnails of files changed or in
  // no look.
  void keepWornPictures();
  // The folder of a look id; none for an id that is not one folder name.
  std::optional<std::filesystem::path> lookFolder(const std::string& skin) const;
  // The same when the look may be edited: neither it nor the looks' folder
  // is a symbolic link.
  std::optional<std::filesystem::path> editableLookFolder(const std::string& skin) const;
  // Whether `file` may be written: it and every folder from the root down to
  // it are no symbolic links. An unreadable file there is set aside first.
  bool writable(const std::filesystem::path& file) const;

  std::filesystem::path root_;
  CatOutfit outfit_;
  std::vector<CatSkin> skins_;
  std::map<std::filesystem::path, Pictures> images_;
  std::map<std::filesystem::path, Thumb> thumbnails_;
  std::map<std::filesystem::path, int> decoding_;
  std::map<std::filesystem::path, int> measuring_;
  std::set<std::filesystem::path> unmeasurable_;
  QFileSystemWatcher* watcher_ = nullptr;
  std::chrono::milliseconds retry_;
  Clock clock_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<SerialQueue> worker_;
  std::unique_ptr<SerialQueue> pictures_;  // first frames and thumbnails
  std::unique_ptr<SerialQueue> decoder_;
};

}  // namespace nimbar
