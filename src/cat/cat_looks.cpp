// The look library operations of a wardrobe: import, replace, clear,
// rename and remove, and the grouping of picked files by mood.
#include "cat/cat_wardrobe.h"

#include <QString>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a missing or unreadable path from throwing; such a path then
// counts as no folder. A symbolic link to a folder counts as one, because is_directory follows
// links.
bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

QString qname(const fs::path& path) { return QString::fromStdString(path.filename().string()); }

// The pictures and clips directly in a folder, in our natural order of
// names (equal names keep the listing's order).
std::vector<fs::path> frameCandidates(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error midway ends the walk with
  // what was found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (!isFolder(it->path()) && catSkinAccepts(it->path())) out.push_back(it->path());
  // This order carries through catSkinGroups into copy, which numbers the frames by it.
  std::stable_sort(out.begin(), out.end(),
                   [](const fs::path& a, const fs::path& b) { return catNaturalCompare(qname(a), qname(b)) < 0; });
  return out;
}

std::vector<fs::path> subfolders(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (isFolder(it->path())) out.push_back(it->path());
  // Directory listings come in no fixed order. Sorting makes the frames of two subfolders that
  // name the same mood join up in a repeatable order.
  std::sort(out.begin(), out.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return out;
}

// A path's last component, also for a folder given with a trailing slash.
fs::path lastComponent(const fs::path& path) {
  // "/a/Cats/" keeps its trailing slash when normalised and so has no filename; its parent path
  // "/a/Cats" then gives "Cats".
  const fs::path normal = path.lexically_normal();
  return normal.has_filename() ? normal.filename() : normal.parent_path().filename();
}

// Mood "calm", number 3, tag "1A2B3C" and source "x.PNG" give "calm-03-1A2B3C.png". Two digits are
// the least width, not a limit: 100 is written in full.
std::string frameName(const std::string& mood, int number, const std::string& tag, const fs::path& source) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", number);
  std::string ext = QString::fromStdString(source.extension().string()).toLower().toStdString();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return mood + "-" + digits + "-" + tag + "." + ext;
}

int64_t systemMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Searches a picked folder and its direct subfolders, no deeper. Files that name no mood are held
// back in `loose` until all picks have been read, since their fate depends on whether any other
// file named one.
std::map<std::string, std::vector<fs::path>> catSkinGroups(const std::vector<fs::path>& picked) {
  std::map<std::string, std::vector<fs::path>> groups;
  std::vector<fs::path> loose;
  const auto add = [&](const fs::path& file, const std::optional<QString>& folder) {
    std::optional<std::string> mood;
    // A subfolder's name wins over the names of the files in it; the file's own stem is tried only
    // when the folder gives no mood.
    if (folder) mood = catSkinMoodNamed(*folder);
    if (!mood) mood = catSkinMoodNamed(QString::fromStdString(file.stem().string()));
    if (mood)
      groups[*mood].push_back(file);
    else
      loose.push_back(file);
  };
  for (const auto& url : picked) {
    if (isFolder(url)) {
      // The picked folder's own name is not tried as a mood, only the names of its files and
      // subfolders.
      for (const auto& file : frameCandidates(url)) add(file, std::nullopt);
      for (const auto& sub : subfolders(url))
        for (const auto& file : frameCandidates(sub)) add(file, qname(sub));
    } else if (catSkinAccepts(url)) {
      add(url, std::nullopt);
    }
  }
  // Once one file has named a mood, the loose ones are dropped. With three files of which one
  // names a mood, only that one is returned; if none does, all three become calm.
  if (!groups.empty()) return groups;
  if (!loose.empty()) groups["calm"] = loose;
  return groups;
}

std::optional<fs::path> CatWardrobe::lookFolder(const std::string& skin) const {
  // An id is one folder name under skins/: nothing that leads elsewhere.
  if (skin.empty() || skin == "." || skin == ".." || skin.find('/') != std::string::npos ||
      skin.find('\0') != std::string::npos)
    return std::nullopt;
  return skinsDir() / skin;
}

// For operations that write into a look. symlink_status examines the link itself, so a linked look
// or a linked skins folder is refused and the changes stay out of the link's target. A folder that
// does not exist passes this check.
std::optional<fs::path> CatWardrobe::editableLookFolder(const std::string& skin) const {
  const auto folder = lookFolder(skin);
  std::error_code ec;
  if (!folder || fs::is_symlink(fs::symlink_status(*folder, ec)) || fs::is_symlink(fs::symlink_status(skinsDir(), ec)))
    return std::nullopt;
  return folder;
}

// Returns before touching the disk when no pick is usable. Otherwise it makes a folder named by
// the time in milliseconds, copies each mood's files into it and returns that name as the look's
// id.
std::optional<std::string> CatWardrobe::importSkin(const std::vector<fs::path>& picked,
                                                   const std::optional<std::string>& name) {
  const auto groups = catSkinGroups(picked);
  if (groups.empty()) return std::nullopt;
  // A millisecond already taken by another look moves on to the next free one.
  int64_t ms = clock_ ? clock_() : systemMs();
  while (present(skinsDir() / std::to_string(ms))) ++ms;
  const std::string id = std::to_string(ms);
  const fs::path folder = skinsDir() / id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const auto& [mood, files] : groups) copy(files, mood, folder);
  // A given name comes first, then the first pick's folder name, then its file stem.
  // picked.front() exists here, because groups made from an empty list are empty and have already
  // returned.
  std::string display;
  if (name)
    display = *name;
  else if (isFolder(picked.front()))
    display = lastComponent(picked.front()).string();
  else
    display = picked.front().stem().string();
  writeMeta(folder, display, std::nullopt);
  save();
  return id;
}

void CatWardrobe::copy(const std::vector<fs::path>& files, const std::string& mood, const fs::path& dir) {
  // One tag is drawn per call, so files from a later call get names apart from those of an earlier
  // one, even for the same mood and number.
  const std::string tag =
      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(6).toStdString();
  // Files past catSkinMaxFrames are left out, so the order of `files` decides which are kept.
  const size_t count = std::min<size_t>(files.size(), catSkinMaxFrames);
  for (size_t i = 0; i < count; ++i) {
    // Each file has its own error: one that fails to copy is passed over, leaving a gap in the
    // numbers.
    std::error_code ec;
    fs::copy_file(files[i], dir / frameName(mood, static_cast<int>(i + 1), tag, files[i]), ec);
  }
}

void CatWardrobe::removeFrames(const std::string& mood, const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    if (!catSkinAccepts(entry)) continue;
    // A file whose stem names no mood counts as calm, so clearing calm removes it too.
    const auto named = catSkinMoodNamed(QString::fromStdString(entry.stem().string())).value_or("calm");
    // Kept apart from `ec`, which is the loop's condition: a file that cannot be removed must not
    // end the walk.
    std::error_code removeError;
    if (named == mood) fs::remove(entry, removeError);
  }
}

void CatWardrobe::replace(const std::string& skin, const std::string& mood, const std::vector<fs::path>& urls) {
  const auto folder = editableLookFolder(skin);
  std::vector<fs::path> files;
  for (const auto& url : urls)
    if (catSkinAccepts(url)) files.push_back(url);
  const auto& moods = catSkinMoods();
  // Every check comes before removeFrames, so a refused call leaves the old frames in place. The
  // mood must be a listed one because it becomes part of the new file names.
  if (!folder || files.empty() || std::find(moods.begin(), moods.end(), mood) == moods.end()) return;
  removeFrames(mood, *folder);
  copy(files, mood, *folder);
  save();
  measure(*folder);
}

// A mood that no file carries removes nothing, yet save and measure still run.
void CatWardrobe::clear(const std::string& skin, const std::string& mood) {
  const auto folder = editableLookFolder(skin);
  if (!folder) return;
  removeFrames(mood, *folder);
  save();
  measure(*folder);
}

// Only the metadata changes. The folder name is the look's id and stays, so an outfit wearing the
// look still refers to it. A blank name keeps the old one.
void CatWardrobe::rename(const std::string& skin, const std::string& name) {
  const auto folder = editableLookFolder(skin);
  const QString trimmed = QString::fromStdString(name).trimmed();
  if (!folder || trimmed.isEmpty()) return;
  writeMeta(*folder, trimmed.toStdString(), std::nullopt);
  save();
}

void CatWardrobe::remove(const std::string& skin) {
  // Uses lookFolder rather than editableLookFolder, so that a look which is itself a link can be
  // removed.
  if (const auto folder = lookFolder(skin)) {
    // remove_all never follows a symbolic link: a linked look loses its
    // link, never the files it points at.
    std::error_code ec;
    fs::remove_all(*folder, ec);
  }
  // A worn look is taken off so that the outfit does not keep the id of a removed one. An outfit
  // without a look never matches.
  if (outfit_.skin == skin) {
    outfit_.skin.reset();
    emit outfitChanged();
  }
  save();
}

}  // namespace nimbar
