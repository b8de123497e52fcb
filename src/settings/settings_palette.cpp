/*
 * Settles whether the settings window is dark and supplies the colours and section badges its
 * widgets paint with. Colours are worked out anew on each call, so a widget that asks for them
 * while painting follows a scheme change at its next repaint. The forced scheme and the
 * companion's icon live in function-local statics, shared by the whole process.
 */
#include "settings/settings_palette.h"

#include "companion/fenwa/fenwa_identity.h"
#include "companion/fenwa/nimbar_fenwa.h"
#include "core/files.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/symbols.h"
#include "settings/settings_color_scheme.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace nimbar {
namespace {

// Getter and setter share this one static through the reference; an empty value means nothing is
// forced.
std::optional<bool>& darkOverride() {
  static std::optional<bool> value;
  return value;
}

// The picture an Icon key names: a file (read through the bounded reader) or
// a name of the icon theme.
std::optional<QImage> iconNamed(const std::string& icon) {
  QImage image;
  if (QDir::isAbsolutePath(QString::fromStdString(icon))) {
    // The limit is 8 << 20 = 8,388,608 bytes. Any state but read leaves the image null, as do
    // bytes Qt cannot decode, and both end as no icon below.
    const StoredFile file = readStoredFile(icon, std::uint64_t(8) << 20);
    if (file.state == StoredFile::State::read)
      image.loadFromData(reinterpret_cast<const uchar*>(file.text.data()), int(file.text.size()));
  } else {
    image = QIcon::fromTheme(QString::fromStdString(icon)).pixmap(128, 128).toImage();
  }
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace

std::optional<QImage> nimbarFenwaAppIcon() {
  const NimbarFenwa& fenwa = NimbarFenwa::shared();
  if (!fenwa.status().installed) return std::nullopt;
  // Read again only when the installation moved (settings re-read its status
  // each time they open).
  static std::optional<std::string> readFor;
  static std::optional<QImage> image;
  // A failed read is kept as well, so a missing icon is not searched for at every repaint. While
  // the companion is not installed the function returns before this point and leaves the kept icon
  // as it was.
  if (readFor != fenwa.status().path) {
    readFor = fenwa.status().path;
    auto icon = desktopEntryIcon(fenwa.companion().bundle, fenwa.companion().home);
    image = icon ? iconNamed(*icon) : std::nullopt;
  }
  return image;
}

bool nimbarSettingsDark() {
  if (darkOverride()) return *darkOverride();
  if (auto portal = NimbarColorScheme::shared().prefersDark()) return *portal;
  // Lightness runs from 0 to 1: a window colour of 0x1E1E1E gives about 0.12 and counts as dark.
  return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

void setNimbarSettingsDarkOverride(std::optional<bool> dark) { darkOverride() = dark; }

NimbarSettingsColors nimbarSettingsColors() {
  const bool dark = nimbarSettingsDark();
  QColor accent = QApplication::palette().color(QPalette::Highlight);
  if (!accent.isValid()) accent = QColor(0x0A84FF);
  // The values are matched to the struct by position: window, sidebar, search, selected, card,
  // primary, secondary, accent. Reordering the fields means reordering both lists.
  if (dark)
    return {QColor(0x1E1E1E), QColor(0x2A2B2E), QColor(0x3A3A3C), QColor(0x3D3E42), QColor(0x2A2A2C),
            QColor(255, 255, 255, 235), QColor(235, 235, 245, 150), accent};
  return {QColor(0xFFFFFF), QColor(0xF9F9F9), QColor(0xE9E9E9), QColor(0xE1E2E2), QColor(0xF8F8F8),
          QColor(0, 0, 0, 220), QColor(60, 60, 67, 150), accent};
}

void nimbarPaintSettingsIcon(QPainter& painter, const QRectF& frame, NimbarSettingsSection section) {
  if (section == NimbarSettingsSection::fenwa) {
    // With no icon to draw, the companion's section falls through to the tinted badge below.
    if (auto icon = nimbarFenwaAppIcon()) {
      painter.save();
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(frame, *icon);
      painter.restore();
      return;
    }
  }
  // A QColor made from a QRgb ignores the alpha byte, so a plain 0xRRGGBB tint comes out opaque.
  const QColor tint(QRgb(nimbarSettingsSectionTint(section)));
  QColor top = tint;
  top.setAlphaF(0.82);
  QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, tint);
  QPainterPath path;
  const double radius = 0.27 * frame.width();
  path.addRoundedRect(frame, radius, radius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, gradient);
  const std::string symbol = nimbarSettingsSectionSymbol(section).toStdString();
  const double pt = 0.5 * frame.width();
  // The size lookup doubles as the test for whether the symbol exists. For the hero's 52 wide
  // badge pt is 26, and the fallback letter is set at 23.4.
  if (nimbarSymbolSize(symbol, pt)) {
    nimbarPaintSymbol(painter, symbol, frame, pt, QFont::DemiBold, Qt::white);
  } else {
    painter.setPen(Qt::white);
    painter.setFont(nimbarFont(pt * 0.9, QFont::DemiBold));
    painter.drawText(frame, Qt::AlignCenter, nimbarSettingsSectionTitle(section).left(1));
  }
  painter.restore();
}

}  // namespace nimbar
