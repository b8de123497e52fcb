#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDBusConnection;
class QDBusMessage;

namespace nimbar {

// The desktop's status icons (StatusNotifierItem): the items a tray's
// watcher has registered, their properties and pictures, and their actions.
//
// Every call is asynchronous with a 1 s limit and answers on the main
// thread, so no watcher, a silent item or one that left the bus never holds
// the caller (our own tray icon is one of the items). We never own the
// watcher's name nor register as a host: that would make us the desktop's
// tray.

// One picture of an icon list: ARGB32 in network byte order.
struct StatusItemPixmap {
  int width = 0;
  int height = 0;
  QByteArray argb;
  bool operator==(const StatusItemPixmap&) const = default;
};

// The properties an item answered with (empty when it has none).
struct StatusItemProperties {
  std::string id;
  std::string title;
  std::string status;
  std::string iconName;
  std::string attentionIconName;
  std::string iconThemePath;
  std::vector<StatusItemPixmap> pixmaps;
  std::vector<StatusItemPixmap> attentionPixmaps;
  std::string toolTipTitle;
  std::string toolTipText;
  std::string menu;  // the dbusmenu object path
  bool itemIsMenu = false;
  int32_t pid = 0;  // of the item's connection; 0 when unknown
  bool operator==(const StatusItemProperties&) const = default;
};

// One entry of an item's dbusmenu, with its children.
struct StatusMenuEntry {
  int id = 0;
  std::string label;  // with its "_" mnemonics
  bool separator = false;
  bool enabled = true;
  bool visible = true;
  std::string toggleType;  // "", "checkmark" or "radio"
  int toggleState = -1;    // 1 on, 0 off, -1 neither
  std::vector<StatusMenuEntry> children;
};

enum class StatusCallResult { done, error, noAnswer };

// An item's GetAll reply read: none unless it is one a{sv} with at least one
// property. Values of another D-Bus type than their property's are ignored;
// texts are capped at 1,024 characters, icons at 8 pictures of at most
// 1,024 x 1,024 whose bytes match their size.
std::optional<StatusItemProperties> statusItemPropertiesFromReply(const QDBusMessage& reply);
// A GetLayout reply (u(ia{sv}av)) read, at most 1,000 entries and 16
// levels; none for any other reply. Children of another type are skipped.
std::optional<StatusMenuEntry> statusMenuFromReply(const QDBusMessage& reply);

class StatusItems {
 public:
  virtual ~StatusItems() = default;

  // The watcher's entries, a bus name with an optional object path, in its
  // order; none when no watcher is on the bus or it did not answer.
  virtual void registered(std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  // An entry's properties; none when it did not answer.
  virtual void properties(const std::string& entry,
                          std::function<void(std::optional<StatusItemProperties>)> done) = 0;
  // The item's primary action at a point on screen.
  virtual void activate(const std::string& entry, int x, int y, std::function<void(StatusCallResult)> done) = 0;
  // The item's own context menu at a point on screen.
  virtual void contextMenu(const std::string& entry, int x, int y) = 0;
  // The item's dbusmenu at `path` (at most 1,000 entries, 16 levels); none
  // when it did not answer.
  virtual void menu(const std::string& entry, const std::string& path,
                    std::function<void(std::optional<StatusMenuEntry>)> done) = 0;
  // A chosen dbusmenu entry.
  virtual void menuEvent(const std::string& entry, const std::string& path, int id) = 0;
  // Called with an entry whose icon, status, title or tool tip changed.
  virtual void setChanged(std::function<void(const std::string& entry)> changed) = 0;
};

// The items on `bus` (the session bus in the application).
std::unique_ptr<StatusItems> makeStatusItems(const QDBusConnection& bus);

// An entry's bus name and object path ("/StatusNotifierItem" when it names none).
std::pair<std::string, std::string> statusItemAddress(const std::string& entry);

// A dbusmenu path that stands for no menu ("", "/", "/NO_DBUSMENU").
bool statusItemHasMenu(const std::string& path);

}  // namespace nimbar
