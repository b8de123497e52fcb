/*
 * Turns a bundle into an icon or a display name by way of its desktop file. Each lookup tries its
 * own static map first and reads the file only when that has no entry. The maps have no lock and
 * drop nothing, so a desktop file changed after a hit is not noticed while the process runs.
 */
#include "agents/list/agent_app_lookup.h"

#include "core/gui/picture_file.h"
#include "core/xdg.h"

#include <QDir>
#include <QIcon>
#include <QStandardPaths>

#include <filesystem>
#include <map>

namespace nimbar {

namespace {

struct DesktopEntry {
  QString name;
  QString icon;
};

// The [Desktop Entry] group's Name= and Icon= of `<bundle>.desktop`.
std::optional<DesktopEntry> readDesktopEntry(const std::string& bundle) {
  // A slash would let the name reach outside the applications folders, as "../x" does.
  if (bundle.empty() || bundle.find('/') != std::string::npos) return std::nullopt;
  const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                              QString::fromStdString(bundle) + ".desktop");
  if (file.isEmpty()) return std::nullopt;
  auto values = desktopEntryValues(file.toStdString(), {"Name", "Icon"});
  if (!values) return std::nullopt;
  return DesktopEntry{QString::fromStdString((*values)["Name"]), QString::fromStdString((*values)["Icon"])};
}

// An icon path is another application's file: read through the one icon
// reader.
std::optional<QImage> loadIcon(const QString& icon) {
  if (icon.isEmpty()) return std::nullopt;
  if (QDir::isAbsolutePath(icon)) return readIconFile(icon.toStdString());
  // An unknown theme name ends as a null image; a known one may come out smaller than the edge
  // asked for.
  QImage image = QIcon::fromTheme(icon).pixmap(nimbarIconEdge, nimbarIconEdge).toImage();
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace

std::optional<QImage> agentAppIcon(const std::string& bundle) {
  static std::map<std::string, std::optional<QImage>> cache;
  // Finding the key is what counts: the value may be an empty optional, a miss already settled.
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
  // Returning before the map is written lets an application installed later be found by the next
  // call.
  if (!entry || entry->name.isEmpty()) return std::nullopt;
  return cache[bundle] = entry->name.toStdString();
}


}  // namespace nimbar
