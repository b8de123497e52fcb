/*
 * Turns an image reference from a session's transcript into a PNG data URL. The reference is
 * checked first against the transcript's own text, then resolved to a path, and only then is the
 * file read, decoded, shrunk and encoded. Each step that fails ends the call with none, so a
 * caller cannot tell the refusals apart.
 */
#include "companion/sessions/transcript_image.h"

#include "core/files.h"
#include "core/fd/regular_file.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <filesystem>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

constexpr size_t kReferenceLimit = 8192;
constexpr std::uint64_t kFileLimit = 20971520;
// Measured on the PNG bytes before base64, which adds a third: 10485760 bytes become 13981016
// characters.
constexpr qsizetype kPngLimit = 10485760;
constexpr int kSide = 1600;

// ![alt](<E> "title") or ![alt](E "title"): E is the escaped candidate.
bool transcriptShows(const QString& candidate, const std::vector<bridgeseam::AgentTranscriptItem>& items) {
  // Escaped so that dots or brackets in a file name match only themselves. The lookahead after the
  // bare form makes the candidate end there: "a.png" is not found in "![x](a.png.bak)".
  const QString e = QRegularExpression::escape(candidate);
  const QString pattern = QStringLiteral(R"(!\[[^\]\r\n]*\]\(\s*(?:<)") + e + ">|" + e +
                          QStringLiteral(R"((?=\s|\)))(?:\s+["'][^"'\r\n]*["'])?\s*\))");
  const QRegularExpression re(pattern);
  if (!re.isValid()) return false;
  return std::any_of(items.begin(), items.end(), [&](const auto& item) {
    // A path that appears only in a tool item does not count as shown.
    return item.role != bridgeseam::AgentTranscriptItem::Role::tool &&
           re.match(QString::fromStdString(item.text)).hasMatch();
  });
}

// The file the reference names, none when it may not be read.
std::optional<fs::path> locate(const QString& reference, const QString& decoded, const std::string& cwd) {
  const QUrl url(reference, QUrl::StrictMode);
  fs::path path;
  if (url.isValid() && !url.scheme().isEmpty()) {
    if (url.scheme().toLower() != "file") return std::nullopt;
    if (!url.host().isEmpty() && url.host().toLower() != "localhost") return std::nullopt;
    path = url.path(QUrl::FullyDecoded).toStdString();
  } else {
    const std::string d = decoded.toStdString();
    if (d.starts_with("/")) path = d;
    else if (d.starts_with("~/")) path = userHome() / d.substr(2);
    else if (cwd.empty()) return std::nullopt;
    else path = fs::path(cwd) / d;
  }
  std::error_code ec;
  // Symbolic links are resolved here, so the extension is later checked on the target: "pic.png"
  // linking to "notes.txt" is refused. A missing file is no error yet; reading it fails later.
  auto resolved = fs::weakly_canonical(path.lexically_normal(), ec);
  if (ec) return std::nullopt;
  return resolved;
}

bool pictureExtension(const fs::path& path) {
  // "Photo.JPG" gives ".JPG", then "jpg", the form the list uses.
  auto ext = QString::fromStdString(path.extension().string()).toLower().toStdString();
  if (ext.starts_with(".")) ext.erase(0, 1);
  const auto& list = agentImageExtensionList();
  return std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

const std::vector<std::string>& agentImageExtensionList() {
  static const std::vector<std::string> list = {"png", "jpg", "jpeg", "gif", "webp", "heic", "tiff", "bmp"};
  return list;
}

std::optional<std::string> agentTranscriptImage(const std::string& reference,
                                                const std::vector<bridgeseam::AgentTranscriptItem>& items,
                                                const std::string& cwd) {
  if (reference.empty() || reference.size() > kReferenceLimit || reference.starts_with("//")) return std::nullopt;
  const QString ref = QString::fromStdString(reference);
  QString decoded = QUrl::fromPercentEncoding(ref.toUtf8());
  // Bytes that are not UTF-8 decode to replacement characters, as in "caf%E9.png"; the reference
  // is then kept as written.
  if (decoded.contains(QChar::ReplacementCharacter) && !ref.contains(QChar::ReplacementCharacter)) decoded = ref;
  // Either spelling will do, since the text may hold "a%20b.png" or "<a b.png>".
  if (!transcriptShows(ref, items) && !transcriptShows(decoded, items)) return std::nullopt;
  auto path = locate(ref, decoded, cwd);
  if (!path || !pictureExtension(*path)) return std::nullopt;
  // Read once, from the opened descriptor: what is decoded is what was checked.
  const auto bytes = readRegularFile(*path, kFileLimit);
  if (!bytes || bytes->empty()) return std::nullopt;
  QByteArray data = QByteArray::fromStdString(*bytes);
  QBuffer source(&data);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  // Scaling while decoding spares the full-size picture where the format supports it: 4000 x 3000
  // is read as 1600 x 1200. The box is square, so a quarter turn from the automatic transform
  // still fits.
  if (size.isValid() && std::max(size.width(), size.height()) > kSide)
    reader.setScaledSize(size.scaled(kSide, kSide, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // Catches pictures whose size the reader could not tell before decoding.
  if (std::max(image.width(), image.height()) > kSide)
    image = image.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || png.size() > kPngLimit) return std::nullopt;
  return "data:image/png;base64," + png.toBase64().toStdString();
}

}  // namespace nimbar
