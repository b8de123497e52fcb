#pragma once

#include <QRect>

#include <functional>
#include <memory>
#include <optional>

namespace nimbar {

// The status item that holds the panel's place when it is docked in the
// menu bar. On Linux a tray icon (StatusNotifierItem, else XEmbed) showing
// the agents' pixel glyph, with no menu or action of its own; where the
// tray reports where the icon is, the panel hangs under it.
class NimbarStatusItem {
 public:
  virtual ~NimbarStatusItem() = default;

  // Whether the desktop has a tray to show it in.
  virtual bool available() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool shown() const = 0;
  // Where the icon is on the screen, when the tray says.
  virtual std::optional<QRect> geometry() const = 0;
};

std::unique_ptr<NimbarStatusItem> makeNimbarStatusItem();

}  // namespace nimbar
