#pragma once

#include "menubar/menubar_records.h"
#include "platform/status_items.h"

#include <optional>
#include <string>

namespace nimbar {

// How a desktop status item (StatusNotifierItem) becomes a menu-bar item.

// Pictures larger than this on either side are not decoded.
inline constexpr int nimbarStatusPictureLimit = 512;

// Where an item's picture comes from: the attention icon first while the
// item needs attention, then its own pixmaps (the largest sound one), then
// its icon name. `key` tells pictures apart without decoding them; empty
// when the item has no picture.
struct StatusItemPictureSource {
  std::string key;
  const StatusItemPixmap* pixmap = nullptr;
  std::string iconName;
  std::string themePath;
};
StatusItemPictureSource statusItemPictureSource(const StatusItemProperties& p);

// The picture of a source; a null image when it cannot be made: the
// pixmap, else the file the item names (a path, or its icon in the folder
// it names), else the icon theme's picture of that name (not for a path).
// Main thread.
QImage statusItemPicture(const StatusItemPictureSource& source);
// Whether the picture comes from a file the item names: such a file is
// another application's and may be slow, so it is read off the main thread.
bool statusItemPictureReadsFile(const StatusItemPictureSource& source);
// The picture of the pixmap or of the file the item names, read through
// the icon reader (a FIFO or a device there is no picture); a null image
// otherwise. Any thread (the source's pixmap must outlive the call).
QImage statusItemFilePicture(const StatusItemPictureSource& source);
// The icon theme's picture of the source's name (none for a path). Main
// thread.
QImage statusItemThemePicture(const StatusItemPictureSource& source);

// The first non-empty line of a text, trimmed of spaces and tabs.
std::string statusItemFirstLine(const std::string& text);
// Outside markup reduced to its plain text (tags dropped, entities read).
std::string statusItemPlainText(const std::string& markup);

// The item for an entry's last answer (none: it never answered, so it is
// unnamed, visible and has no picture). Its frame is the picture's size.
NimbarMenuBarItem statusMenuBarItem(uint32_t id, const std::optional<StatusItemProperties>& answer,
                                    NimbarMenuBarImage picture);

}  // namespace nimbar
