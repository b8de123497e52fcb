/*
 * Keeps the worn outfit and the imported looks of one folder in memory, writes changes back, and
 * hands out what the worn look shows at a given moment. reload() is the centre: it reads the disk,
 * signals what differs, prunes the picture caches and starts measuring looks without crops.
 * Measuring and decoding run on serial queues and come back through onMain, where a result is
 * checked against the current generation or file stamp before it is stored. A picture is therefore
 * not ready at the first show(), and framesDecoded tells when to ask again.
 */
#include "cat/cat_wardrobe.h"

#include "core/files.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/serial_queue.h"

#include <QFileSystemWatcher>
#include <QTimer>

#include <algorithm>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

// The wardrobe's files are small; a larger one is not read.
constexpr std::uint64_t kFileLimit = 1 << 20;

// A JSON object read from a file; none when the file is missing (`state`
// missing), cannot be opened for now (transient: out of descriptors or
// memory) or cannot be read as one (unreadable): not a regular file, too
// large, not JSON, too deep or not an object.
std::optional<nlohmann::json> readObject(const fs::path& file, StoredFile::State& state) {
  const auto stored = readStoredFile(file, kFileLimit);
  state = stored.state;
  if (stored.state != StoredFile::State::read) return std::nullopt;
  auto value = parseJson(stored.text);
  if (value && value->is_object()) return value;
  // The file itself could be read, so the state still says `read`; it has to change for
  // setAsideUnreadable() to move the file away.
  state = StoredFile::State::unreadable;
  return std::nullopt;
}

nlohmann::json readObject(const fs::path& file) {
  StoredFile::State state{};
  return readObject(file, state).value_or(nlohmann::json::object());
}

bool isLink(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow the link, so one whose target is gone is found as well.
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// Keeps an unreadable file the store would write over: true when nothing
// unreadable is in the way any more. A file that cannot be opened for now
// stays where it is, in the way until it can be read.
bool setAsideUnreadable(const fs::path& file) {
  StoredFile::State state{};
  if (readObject(file, state) || state == StoredFile::State::missing) return true;
  if (state == StoredFile::State::transient) return false;
  const auto aside = setFileAside(file, ".unreadable");
  logLine(logCat(), aside ? "cat wardrobe file unreadable, kept aside as " + aside->string()
                              : "cat wardrobe file unreadable and cannot be moved aside: " + file.string());
  // A failed move gives false, so writable() refuses and the old file is not overwritten.
  return aside.has_value();
}

std::map<std::string, QRectF> readCrops(const nlohmann::json& meta) {
  std::map<std::string, QRectF> crops;
  const auto* member = jsonMember(meta, "crops");
  if (!member || !member->is_object()) return crops;
  // One value that is not an array of numbers drops all crops, while an array of another length,
  // such as [0, 0, 1], drops only itself. Checking first also keeps the get calls below from
  // meeting a wrong type.
  for (const auto& [key, value] : member->items()) {
    if (!value.is_array()) return {};
    for (const auto& n : value)
      if (!n.is_number()) return {};
  }
  for (const auto& [key, value] : member->items())
    if (value.size() == 4)
      crops[key] = QRectF(value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>());
  return crops;
}

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  return out;
}

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

CatWardrobe::CatWardrobe(fs::path root, bool watching, std::chrono::milliseconds retry, QObject* parent)
    : QObject(parent), root_(std::move(root)), retry_(retry) {
  reload();
  if (watching) watch();
}

CatWardrobe::~CatWardrobe() {
  // Goes first: results still waiting for the main queue then find the weak pointer expired and
  // leave this object alone. The queued tasks work on captured copies and use no member before
  // that check.
  alive_.reset();
  worker_.reset();
  pictures_.reset();
  decoder_.reset();
}

CatWardrobe& CatWardrobe::shared() {
  static CatWardrobe* store = new CatWardrobe(sharedRoot(), true);
  return *store;
}

std::optional<CatSkin> CatWardrobe::skin() const {
  if (!outfit_.skin) return std::nullopt;
  for (const auto& s : skins_)
    if (s.id == *outfit_.skin) return s;
  return std::nullopt;
}

void CatWardrobe::reload() {
  StoredFile::State state{};
  const auto json = readObject(root_ / "outfit.json", state);
  if (state == StoredFile::State::unreadable) logOnce(logCat(), "outfit|" + root_.string(), "cat wardrobe: outfit.json unreadable; the plain outfit is worn");
  const CatOutfit outfit = json ? catOutfitFromJson(*json).value_or(CatOutfit::plain()) : CatOutfit::plain();
  std::vector<CatSkin> skins;
  for (const auto& entry : entries(skinsDir()))
    if (isFolder(entry)) skins.push_back(readSkin(entry));
  // Directory order is not fixed; without sorting, the comparison below could report a change
  // where there is none.
  std::stable_sort(skins.begin(), skins.end(), [](const CatSkin& a, const CatSkin& b) { return a.id < b.id; });
  if (outfit != outfit_) {
    outfit_ = outfit;
    emit outfitChanged();
  }
  if (skins != skins_) {
    skins_ = skins;
    emit skinsChanged();
  }
  // Reads outfit_ and skins_, so it follows both updates. It runs even if neither changed, since a
  // picture may have new content under the same name.
  keepWornPictures();
  for (const auto& s : skins_) {
    const fs::path dir = skinsDir() / s.id;
    if (measuring_.count(dir) || unmeasurable_.count(dir) || !s.crops.empty()) continue;
    // A "crops" member that is present but empty counts as measured; testing s.crops alone would
    // measure such a look again at each reload.
    if (!jsonMember(readObject(dir / "skin.json"), "crops")) measure(dir);
  }
}

CatSkin CatWardrobe::readSkin(const fs::path& dir) const {
  CatSkin skin;
  skin.id = dir.filename().string();
  for (const auto& entry : entries(dir)) {
    if (isFolder(entry) || !catSkinAccepts(entry)) continue;
    // Names without a mood word go to calm: "work 2.png" is working, "holiday.png" calm.
    const auto mood = catSkinMoodNamed(QString::fromStdString(entry.stem().string())).value_or("calm");
    skin.frames[mood].push_back(entry);
  }
  for (auto& [mood, files] : skin.frames)
    std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
      return catNaturalCompare(QString::fromStdString(a.filename().string()),
                               QString::fromStdString(b.filename().string())) < 0;
    });
  const nlohmann::json meta = readObject(dir / "skin.json");
  skin.crops = readCrops(meta);
  skin.name = jsonMemberText(meta, "name").value_or(skin.id);
  return skin;
}

void CatWardrobe::wear(const CatOutfit& outfit) {
  // Set and announced before saving, so listeners see it at once. save() ends in reload(): after a
  // good write nothing differs and no second signal follows, while after a failed one the outfit
  // on disk comes back, with another outfitChanged if it differs.
  outfit_ = outfit;
  emit outfitChanged();
  save();
}

bool CatWardrobe::writable(const fs::path& file) const {
  // Refuses a link at any level below the root, so a write does not land elsewhere through one:
  // for root/x/a/skin.json the levels are the file, a and x. The root itself may be a link. The
  // other two conditions end the walk for a path that is not under the root.
  for (fs::path at = file; at != root_ && at.has_relative_path() && at != at.parent_path(); at = at.parent_path())
    if (isLink(at)) return false;
  // More than a query: this may rename an unreadable file.
  return setAsideUnreadable(file);
}

void CatWardrobe::save() {
  std::error_code ec;
  fs::create_directories(root_, ec);
  const fs::path file = root_ / "outfit.json";
  if (!writable(file) || !writeFileAtomically(file, catOutfitJson(outfit_).dump()))
    logLine(logCat(), "cat wardrobe: outfit not saved to " + file.string());
  reload();
}

bool CatWardrobe::writeMeta(const fs::path& dir, const std::optional<std::string>& name,
                            const std::optional<std::map<std::string, QRectF>>& crops) {
  const fs::path metaFile = dir / "skin.json";
  if (!writable(metaFile)) return false;
  // nlohmann::json keeps object keys sorted at every level.
  nlohmann::json meta = readObject(metaFile);
  // Only the given parts are replaced; the other keys of skin.json stay as read.
  if (name) meta["name"] = *name;
  if (crops) {
    // An empty map is stored as {}, which reload() takes as measured.
    nlohmann::json boxes = nlohmann::json::object();
    for (const auto& [file, r] : *crops) boxes[file] = {r.x(), r.y(), r.width(), r.height()};
    meta["crops"] = boxes;
  }
  std::string text;
  try {
    text = meta.dump();
  } catch (const nlohmann::json::exception&) {
    return false;  // a foreign key holding text that is not UTF-8
  }
  return writeFileAtomically(metaFile, text);
}

void CatWardrobe::watch() {
  if (watcher_) return;
  auto* watcher = new QFileSystemWatcher(this);
  // Fails while the root does not exist, so another attempt follows after retry_. The timer is
  // bound to `this` and does not fire once the object is gone.
  if (!watcher->addPath(QString::fromStdString(root_.string()))) {
    delete watcher;
    QTimer::singleShot(retry_, this, [this] {
      if (watcher_) return;
      std::error_code ec;
      if (fs::exists(root_, ec)) reload();
      watch();
    });
    return;
  }
  watcher_ = watcher;
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { reload(); });
}

void CatWardrobe::measure(const fs::path& dir) {
  // A second measurement begun before the first ends gets 2, and measured() then ignores the
  // result marked 1.
  const int generation = (measuring_.count(dir) ? measuring_[dir] : 0) + 1;
  measuring_[dir] = generation;
  std::vector<fs::path> files;
  for (const auto& entry : entries(dir))
    if (catSkinAccepts(entry)) files.push_back(entry);
  if (!worker_) worker_ = std::make_unique<SerialQueue>("zarn.nimbar.cat-measure");
  std::weak_ptr<bool> alive = alive_;
  worker_->async([this, alive, dir, generation, files] {
    auto crops = catSkinCrops(files);
    onMain([this, alive, dir, generation, crops = std::move(crops)] {
      if (!alive.expired()) measured(dir, generation, crops);
    });
  });
}

void CatWardrobe::measured(const fs::path& dir, int generation, const std::map<std::string, QRectF>& crops) {
  auto it = measuring_.find(dir);
  if (it == measuring_.end() || it->second != generation) return;
  // Erased before the checks below, so an early return does not leave the look marked as being
  // measured.
  measuring_.erase(it);
  if (!isFolder(dir)) return;
  // A look whose crops cannot be kept is not measured again and again.
  if (!writeMeta(dir, std::nullopt, crops)) {
    logLine(logCat(), "cat wardrobe: crops not saved to " + (dir / "skin.json").string());
    unmeasurable_.insert(dir);
    return;
  }
  // Only this look changed: it is read again, not the whole wardrobe.
  const auto look = std::find_if(skins_.begin(), skins_.end(), [&](const CatSkin& s) { return skinsDir() / s.id == dir; });
  if (look == skins_.end()) return;
  CatSkin fresh = readSkin(dir);
  if (fresh == *look) return;
  *look = std::move(fresh);
  emit skinsChanged();
}

// Time and size stand for the content. A file that cannot be examined gets an empty Stamp, so
// cache entries made while it existed no longer match.
CatWardrobe::Stamp CatWardrobe::stampOf(const fs::path& file) {
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  if (ec) return {};
  const auto size = fs::file_size(file, ec);
  if (ec) return {};
  return {static_cast<int64_t>(written.time_since_epoch().count()), size};
}

void CatWardrobe::keepWornPictures() {
  const auto worn = skin();
  std::set<fs::path> shown, listed;
  if (worn)
    for (const auto& [mood, files] : worn->frames) shown.insert(files.begin(), files.end());
  for (const auto& look : skins_)
    for (const auto& [mood, files] : look.frames) listed.insert(files.begin(), files.end());
  // Decoded frames are kept for the worn look only. The budget is compared because adding or
  // removing a picture can change a file's share in shownBounds(), and its frames then have to be
  // decoded anew.
  std::erase_if(images_, [&](const auto& entry) {
    return !shown.count(entry.first) || stampOf(entry.first) != entry.second.stamp ||
           shownBounds(entry.first).bytes != entry.second.budget;
  });
  std::erase_if(thumbnails_, [&](const auto& entry) {
    return !listed.count(entry.first) || stampOf(entry.first) != entry.second.stamp;
  });
}

CatSkinBounds CatWardrobe::shownBounds(const fs::path& file) const {
  const auto worn = skin();
  qsizetype inLook = 0, inMood = 1;
  if (worn)
    for (const auto& [mood, files] : worn->frames) {
      const auto pictures = std::count_if(files.begin(), files.end(), [](const fs::path& f) { return !catSkinIsVideo(f); });
      inLook += pictures;
      if (std::find(files.begin(), files.end(), file) != files.end()) inMood = std::max<qsizetype>(pictures, 1);
    }
  CatSkinBounds bounds = catSkinShownBounds;
  // Takes the smaller share: with 4 pictures in the mood and 10 in the look, a quarter of the one
  // limit or a tenth of the other. Clips are not counted, and both divisors are at least 1.
  bounds.bytes = std::min(catSkinShownBounds.bytes / inMood, catSkinLookBytes / std::max<qsizetype>(inLook, 1));
  return bounds;
}

qsizetype CatWardrobe::decodedBytes() const {
  qsizetype bytes = 0;
  for (const auto& [file, pictures] : images_)
    for (const auto& frame : pictures.frames) bytes += frame.image.sizeInBytes();
  return bytes;
}

SerialQueue& CatWardrobe::pictureQueue() {
  if (!pictures_) pictures_ = std::make_unique<SerialQueue>("zarn.nimbar.cat-pictures");
  return *pictures_;
}

// A queue of its own, so decoding all frames of a long animation does not hold up the first frames
// and thumbnails on pictureQueue().
SerialQueue& CatWardrobe::decodeQueue() {
  if (!decoder_) decoder_ = std::make_unique<SerialQueue>("zarn.nimbar.cat-decode");
  return *decoder_;
}

const std::vector<CatSkinFrame>& CatWardrobe::frames(const fs::path& file) {
  auto it = images_.find(file);
  if (it != images_.end()) return it->second.frames;
  const Stamp stamp = stampOf(file);
  const CatSkinBounds bounds = shownBounds(file);
  // The empty entry goes in before the work starts, so further calls find it and start no second
  // decode. If decoding fails, it stays empty until keepWornPictures() drops it. The returned
  // reference points into this entry and lasts no longer than it does.
  it = images_.emplace(file, Pictures{stamp, bounds.bytes, {}}).first;
  decode(file, stamp, bounds, false);
  return it->second.frames;
}

void CatWardrobe::decode(const fs::path& file, Stamp stamp, CatSkinBounds bounds, bool all) {
  ++decoding_[file];
  std::weak_ptr<bool> alive = alive_;
  (all ? decodeQueue() : pictureQueue()).async([this, alive, file, stamp, bounds, all] {
    CatSkinBounds wanted = bounds;
    // The first pass reads one frame, so something can be shown early, and finds out whether the
    // file is animated; decoded() then starts the second pass with `all` set.
    if (!all) wanted.frames = 1;
    auto frames = catSkinDecode(file, wanted);
    const bool animated = !all && !frames.empty() && catSkinAnimated(file);
    onMain([this, alive, file, stamp, bounds, animated, frames = std::move(frames)]() mutable {
      if (!alive.expired()) decoded(file, stamp, bounds, std::move(frames), animated);
    });
  });
}

void CatWardrobe::settled(const fs::path& file) {
  // decode() and thumbnail() share this count; the entry goes away with the last pending task for
  // the file.
  if (auto count = decoding_.find(file); count != decoding_.end() && --count->second <= 0) decoding_.erase(count);
}

void CatWardrobe::decoded(const fs::path& file, Stamp stamp, CatSkinBounds bounds, std::vector<CatSkinFrame> frames,
                          bool animated) {
  // Comes before the checks, so a result that is thrown away is counted off too.
  settled(file);
  const auto it = images_.find(file);
  // Drops results for a file that changed, left the cache or got another budget, and those with no
  // more frames than already held: a second pass that yields one frame leaves the first in place.
  if (it == images_.end() || it->second.stamp != stamp || it->second.budget != bounds.bytes ||
      frames.size() <= it->second.frames.size())
    return;
  it->second.frames = std::move(frames);
  if (animated) decode(file, stamp, bounds, true);
  emit framesDecoded();
}

std::optional<CatSkinShow> CatWardrobe::show(AgentCatMood mood, double time, bool animated) {
  const auto worn = skin();
  if (!worn) return std::nullopt;
  const auto urls = worn->framesFor(mood);
  if (urls.empty()) return std::nullopt;
  // One clip is enough to make the mood a play list; its still pictures are then left out.
  if (std::any_of(urls.begin(), urls.end(), [](const fs::path& u) { return catSkinIsVideo(u); })) {
    CatSkinVideoShow video;
    for (const auto& u : urls)
      if (catSkinIsVideo(u)) {
        video.clips.push_back(u);
        video.crops.push_back(worn->crop(u));
      }
    return video;
  }
  // The mood's files form one timeline, with flat and durations in step. Durations 0.18, 0.1 and
  // 0.1 at time 0.2 leave 0.02 after the first, so entry 1 shows. Files not decoded yet add
  // nothing.
  std::vector<std::pair<const CatSkinFrame*, std::optional<QRectF>>> flat;
  std::vector<double> durations;
  for (const auto& u : urls) {
    const auto crop = worn->crop(u);
    for (const auto& frame : frames(u)) {
      flat.emplace_back(&frame, crop);
      durations.push_back(frame.seconds);
    }
  }
  if (flat.empty()) return std::nullopt;
  const auto& [frame, crop] = flat[catSkinFrameIndex(durations, time, animated)];
  // Copies of a QImage share their pixels and cacheKey, so two shows of the same frame compare
  // equal.
  return CatSkinImageShow{frame->image, crop};
}

std::optional<QImage> CatWardrobe::thumbnail(const fs::path& file) {
  const Stamp stamp = stampOf(file);
  if (auto it = thumbnails_.find(file); it != thumbnails_.end() && it->second.stamp == stamp) return it->second.image;
  // Stored empty before queuing, so asking again with the same stamp gives none without a second
  // task. If the file changes, the new stamp makes thumbnailMade() ignore the older result.
  thumbnails_[file] = Thumb{stamp, std::nullopt};
  ++decoding_[file];
  std::weak_ptr<bool> alive = alive_;
  pictureQueue().async([this, alive, file, stamp] {
    auto image = catSkinThumbnail(file, catSkinShownBounds.side);
    onMain([this, alive, file, stamp, image = std::move(image)]() mutable {
      if (!alive.expired()) thumbnailMade(file, stamp, std::move(image));
    });
  });
  return std::nullopt;
}

void CatWardrobe::thumbnailMade(const fs::path& file, Stamp stamp, std::optional<QImage> image) {
  settled(file);
  const auto it = thumbnails_.find(file);
  if (it == thumbnails_.end() || it->second.stamp != stamp || it->second.image) return;
  it->second.image = std::move(image);
  // A picture that cannot be made leaves the entry empty: no signal, and no new try while the
  // entry and its stamp last.
  if (it->second.image) emit thumbnailReady(file);
}

}  // namespace nimbar
