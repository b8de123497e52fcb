/*
 * Turns what a status item publishes about itself into the record the panel shows.
 * statusItemPictureSource first picks one source and gives it a key, without decoding anything;
 * the picture functions then make the image, split so that file reading can leave the main thread
 * while the theme lookup stays on it. statusMenuBarItem joins the finished picture with a name cut
 * down to single lines. No state is kept here, but a source may point into the properties it was
 * picked from, so those must outlive it.
 */
#include "menubar/menubar_status.h"

#include "core/gui/picture_file.h"

#include <QCryptographicHash>
#include <QIcon>
#include <QRegularExpression>
#include <QtEndian>

namespace nimbar {

namespace {

bool sound(const StatusItemPixmap& p) {
  // The limits are tested before the product, which keeps the sizes small, and the data must hold
  // exactly 4 bytes a pixel: 22 by 22 needs 1936.
  return p.width > 0 && p.height > 0 && p.width <= nimbarStatusPictureLimit && p.height <= nimbarStatusPictureLimit &&
         qsizetype(p.width) * p.height * 4 == p.argb.size();
}

const StatusItemPixmap* largest(const std::vector<StatusItemPixmap>& list) {
  const StatusItemPixmap* best = nullptr;
  for (const auto& p : list)
    if (sound(p) && (!best || p.width * p.height > best->width * best->height)) best = &p;
  return best;
}

StatusItemPictureSource fromPixmap(const StatusItemPixmap* p) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  // Hashing the pixels gives a new key when an item redraws its icon at the same size. The pointer
  // must not be null.
  hash.addData(p->argb);
  return {"pixmap:" + std::to_string(p->width) + "x" + std::to_string(p->height) + ":" + hash.result().toHex().toStdString(),
          p, {}, {}};
}

StatusItemPictureSource fromName(const std::string& name, const std::string& themePath) {
  return {"name:" + themePath + ":" + name, nullptr, name, themePath};
}

}  // namespace

StatusItemPictureSource statusItemPictureSource(const StatusItemProperties& p) {
  // An item that needs attention but offers neither a sound attention pixmap nor an attention name
  // falls through to its ordinary icon.
  if (p.status == "NeedsAttention") {
    if (const auto* pixmap = largest(p.attentionPixmaps)) return fromPixmap(pixmap);
    if (!p.attentionIconName.empty()) return fromName(p.attentionIconName, p.iconThemePath);
  }
  if (const auto* pixmap = largest(p.pixmaps)) return fromPixmap(pixmap);
  if (!p.iconName.empty()) return fromName(p.iconName, p.iconThemePath);
  return {};
}

bool statusItemPictureReadsFile(const StatusItemPictureSource& source) {
  return !source.pixmap && !source.iconName.empty() && (source.iconName.front() == '/' || !source.themePath.empty());
}

QImage statusItemFilePicture(const StatusItemPictureSource& source) {
  if (source.pixmap) {
    const auto& p = *source.pixmap;
    QImage image(p.width, p.height, QImage::Format_ARGB32);
    const auto* bytes = reinterpret_cast<const uchar*>(p.argb.constData());
    for (int y = 0; y < p.height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      // The data holds alpha, red, green, blue in that order, which read as a big-endian number is
      // a QRgb on any machine: FF 00 80 40 becomes 0xFF008040.
      for (int x = 0; x < p.width; ++x) line[x] = qFromBigEndian<quint32>(bytes + 4 * (y * p.width + x));
    }
    return image;
  }
  if (!statusItemPictureReadsFile(source)) return {};
  // A path, or a folder the item names, is another application's: its
  // files are read through the one icon reader.
  if (source.iconName.front() == '/') return readIconFile(source.iconName).value_or(QImage());
  // The first extension that gives a picture wins, so a PNG is preferred to an SVG of the same
  // name.
  for (const char* ext : {".png", ".svg", ".xpm"})
    if (auto image = readIconFile(std::filesystem::path(source.themePath) / (source.iconName + ext))) return *image;
  return {};
}

QImage statusItemThemePicture(const StatusItemPictureSource& source) {
  if (source.pixmap || source.iconName.empty() || source.iconName.front() == '/') return {};
  const QIcon icon = QIcon::fromTheme(QString::fromStdString(source.iconName));
  return icon.isNull() ? QImage() : icon.pixmap(nimbarIconEdge, nimbarIconEdge).toImage();
}

QImage statusItemPicture(const StatusItemPictureSource& source) {
  QImage image = statusItemFilePicture(source);
  return image.isNull() ? statusItemThemePicture(source) : image;
}

std::string statusItemFirstLine(const std::string& text) {
  // A "\r\n" pair splits into an extra empty piece, which the test below skips. Text with nothing
  // but blanks gives an empty string.
  for (const QString& line : QString::fromStdString(text).split(QRegularExpression("[\\n\\r\\x{2028}\\x{2029}\\v\\f]"))) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) return trimmed.toStdString();
  }
  return {};
}

std::string statusItemPlainText(const std::string& markup) {
  QString s = QString::fromStdString(markup);
  // Breaks become newlines before the other tags go, so that statusItemFirstLine can still tell
  // the lines apart.
  s.replace(QRegularExpression("<br\\s*/?>", QRegularExpression::CaseInsensitiveOption), "\n");
  s.remove(QRegularExpression("<[^>]*>"));
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
  // Entities are read after the tags are removed, so an escaped "<b>" stays as text. "&amp;" comes
  // last: "&amp;lt;" must end as "&lt;", not as "<".
  for (const auto& [from, to] : entities) s.replace(from, to);
  return s.toStdString();
}

NimbarMenuBarItem statusMenuBarItem(uint32_t id, const std::optional<StatusItemProperties>& answer,
                                    NimbarMenuBarImage picture) {
  NimbarMenuBarItem item;
  item.id = id;
  // The size has to be read before the picture is moved away on the next line.
  if (picture) item.frame = QRectF(0, 0, picture->width(), picture->height());
  item.image = std::move(picture);
  if (!answer) return item;
  item.visible = answer->status != "Passive";
  item.app = statusItemFirstLine(answer->title.empty() ? answer->id : answer->title);
  item.title = statusItemFirstLine(answer->toolTipTitle);
  // The tooltip's body stands in only when its title has no usable line.
  if (item.title.empty()) item.title = statusItemFirstLine(statusItemPlainText(answer->toolTipText));
  item.pid = answer->pid;
  return item;
}

}  // namespace nimbar
