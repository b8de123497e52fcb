#include "agents/list/agent_app_lookup.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>
#include <QTextStream>

#include <map>

namespace nimbar {

namespace {

struct DesktopEntry {
  QString name;
  QString icon;
};

// The [Desktop Entry] group's Name= and Icon= of `<bundle>.desktop`.
std::optional<DesktopEntry> readDesktopEntry(const std::string& bundle) {
  if (bundle.empty() || bundle.find('/') != std::string::npos) return std::nullopt;
  const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                              QString::fromStdString(bundle) + ".desktop");
  if (file.isEmpty()) return std::nullopt;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  DesktopEntry entry;
  bool inMain = false;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith('[')) inMain = line == "[Desktop Entry]";
    else if (inMain && line.startsWith("Name=") && entry.name.isEmpty()) entry.name = line.mid(5).trimmed();
    else if (inMain && line.startsWith("Icon=") && entry.icon.isEmpty()) entry.icon = line.mid(5).trimmed();
  }
  return entry;
}

std::optional<QImage> loadIcon(const QString& icon) {
  if (icon.isEmpty()) return std::nullopt;
  QImage image;
  if (QDir::isAbsolutePath(icon)) image.load(icon);
  else image = QIcon::fromTheme(icon).pixmap(64, 64).toImage();
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace

std::optional<QImage> agentAppIcon(const std::string& bundle) {
  static std::map<std::string, std::optional<QImage>> cache;
  if (auto it = cache.find(bundle); it != cache.end()) return it->second;
  std::optional<QImage> image;
  if (auto entry = readDesktopEntry(bundle)) image = loadIcon(entry->icon);
  cache[bundle] = image;
  return image;
}

std::optional<std::string> agentBundleAppName(const std::string& bundle) {
  static std::map<std::string, std::string> cache;
  if (bundle.empty()) return std::nullopt;
  if (auto it = cache.find(bundle); it != cache.end()) return it->second;
  auto entry = readDesktopEntry(bundle);
  if (!entry || entry->name.isEmpty()) return std::nullopt;
  return cache[bundle] = entry->name.toStdString();
}


}  // namespace nimbar
