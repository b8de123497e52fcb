/*
 * Turns clipboard data into a list of picture file paths, writing a PNG file when the clipboard
 * holds only image data. agentPastedImages prefers copied files, gives way to text, and otherwise
 * encodes the image and passes it to agentWritePastedPng. That function opens the folder, checking
 * it and its parent on the way, and creates the file relative to the open descriptor.
 */
#include "agents/session/pasted_images.h"

#include "agents/sources/transcript_item.h"
#include "core/files.h"
#include "core/fd/unique_fd.h"
#include "core/xdg.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbar {

namespace {

// A folder only this user can enter.
bool privateFolder(const UniqueFd& fd) {
  // Asks the open descriptor, not the path, so the answer concerns the very folder that will be
  // used. The mask 077 refuses every group and other permission bit.
  struct stat st {};
  return fd && ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// Makes `path` (mode 0700 when new) and opens it without following a link;
// invalid when it is not a private folder.
UniqueFd openPrivateFolder(const std::filesystem::path& path) {
  // An existing entry is no failure here; the open and the check that follow decide whether it
  // will do.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return privateFolder(fd) ? std::move(fd) : UniqueFd();
}

// The checked folder, open; invalid when either level fails its check.
UniqueFd openPasteFolder(const std::filesystem::path& folder) {
  // The parent goes first, since mkdir makes one level at a time; the folder above the parent must
  // already exist.
  if (!openPrivateFolder(folder.parent_path())) return {};
  return openPrivateFolder(folder);
}

// Eight hex digits of a random UUID, as in "paste-1A2B3C4D.png"; short enough to repeat, so the
// writer handles a taken name.
std::string pasteName() {
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  return "paste-" + id.left(8).toStdString() + ".png";
}

std::optional<QByteArray> pngOf(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
  return png;
}

std::vector<std::string> pictureFiles(const QMimeData& data) {
  std::vector<std::string> files;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    // The suffix is lower-cased, so "A.PNG" matches as well. Only the name is looked at, not the
    // file's content.
    if (agentImageExtensions().count(QFileInfo(path).suffix().toLower().toStdString()))
      files.push_back(path.toStdString());
  }
  return files;
}

}  // namespace

std::filesystem::path agentPasteFolder() {
  if (const auto runtime = xdgRuntimeDir()) return *runtime / "zarn-nimbar" / "paste";
  // Made once per process, so later pastes share the folder. mkdtemp fills in the X's in place and
  // creates the folder with mode 0700, which the check on the parent level requires.
  static const std::filesystem::path fallback = [] {
    std::string pattern = (QDir::tempPath() + "/zarn-nimbar-XXXXXX").toStdString();
    return std::filesystem::path(::mkdtemp(pattern.data()) ? pattern : std::string()) / "paste";
  }();
  return fallback;
}


std::optional<std::string> agentWritePastedPng(const QByteArray& png, const std::filesystem::path& folder) {
  const UniqueFd dir = openPasteFolder(folder);
  if (!dir) return std::nullopt;
  std::optional<std::string> written;
  for (int attempt = 0; attempt < 8 && !written; ++attempt) {
    const std::string name = pasteName();
    // O_EXCL makes the call fail rather than open an existing file. A taken name leads to a new
    // one, up to eight tries, while another error ends the loop.
    UniqueFd fd(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno == EEXIST) continue;
    if (!fd) break;
    const bool ok = writeAll(fd.get(), std::string_view(png.constData(), static_cast<size_t>(png.size())));
    // A failed close can lose the last write, so it counts as a failed write.
    if (fd.close() == 0 && ok)
      written = (folder / name).string();
    else
      ::unlinkat(dir.get(), name.c_str(), 0);
    break;
  }
  return written;
}

std::optional<std::vector<std::string>> agentPastedImages(const QMimeData* data, const std::filesystem::path& folder) {
  if (!data) return std::nullopt;
  // Copied picture files keep their own paths and nothing is written.
  if (auto files = pictureFiles(*data); !files.empty()) return files;
  // Text that is not blank wins over an image offered beside it, so such a paste yields none here.
  if (data->hasText() && !data->text().trimmed().isEmpty()) return std::nullopt;
  if (!data->hasImage()) return std::nullopt;
  const auto png = pngOf(qvariant_cast<QImage>(data->imageData()));
  if (!png) return std::nullopt;
  auto file = agentWritePastedPng(*png, folder);
  if (!file) return std::nullopt;
  return std::vector<std::string>{*file};
}

}  // namespace nimbar
