/*
 * Works out the menu-bar panel's texts, colours and sizes from the bar's current state without
 * changing it. The content height builds on the same icon width rule as single icons, so a change
 * to that rule also moves the panel's height.
 */
#include "menubar/menubar_panel_rules.h"

#include "core/language.h"
#include "menubar/nimbar_menubar.h"

#include <algorithm>

namespace nimbar {

std::string nimbarMenuBarNoServiceText() {
  return L("这个桌面没有运行状态图标服务，没有可以列出的菜单栏图标",
           "This desktop runs no status icon service, so there are no menu bar icons to list");
}

// Scales the frame to the icon height, keeping its proportions but never narrower than a square: a
// 44 x 22 frame gives twice the icon height. The limit is applied last and wins over that minimum.
// A frame without height gives a square, which avoids dividing by zero.
double nimbarMenuBarIconWidth(const NimbarMenuBarItem& item, std::optional<double> limit) {
  const double h = item.frame.height();
  if (h <= 0) return nimbarMenuBarIconHeight;
  const double w = std::max(nimbarMenuBarIconHeight, item.frame.width() * nimbarMenuBarIconHeight / h);
  return limit ? std::min(w, *limit) : w;
}

// The strip contrasts with the glyphs: dark behind light glyphs on a light panel, pale behind dark
// glyphs on a dark one. In the other two cases a faint tint is enough.
QColor nimbarMenuBarStripColor(bool lightGlyphs, bool lightPanel) {
  if (lightGlyphs) return lightPanel ? QColor(0x1C, 0x1C, 0x1E) : QColor(255, 255, 255, int(0.06 * 255 + 0.5));
  return lightPanel ? QColor(0, 0, 0, int(0.05 * 255 + 0.5)) : QColor(0xE8, 0xE8, 0xED);
}

// The first state that applies gives the text: a running move, a notice, a drag, the hovered icon,
// then the general hints.
std::string nimbarMenuBarCaption(const NimbarMenuBar& bar, std::optional<uint32_t> hovered) {
  const bool moves = bar.movesItems();
  if (bar.moving()) return L("正在菜单栏里移动…", "Moving in the menu bar…");
  if (bar.notice()) return *bar.notice();
  if (const auto& drag = bar.drag()) {
    auto visibleOf = [&](uint32_t id) -> std::optional<bool> {
      for (const auto& item : bar.items())
        if (item.id == id) return item.visible;
      return std::nullopt;
    };
    // A target no longer in the list has no visibility and counts as hidden here.
    if (drag->drop && visibleOf(drag->item) == true && visibleOf(drag->drop->target) != true)
      return L("放进被挡住的会腾出位置，挨着分界的图标可能会露出来",
               "Hiding it frees room; the nearest hidden icon may move into the menu bar");
    return L("松开放到这里；拖到「菜单栏里」就不再被挡住",
             "Release to place it here; drop it in “In the menu bar” to unhide it");
  }
  if (hovered)
    for (const auto& item : bar.items())
      if (item.id == *hovered) {
        const std::string name = item.name();
        return name.empty() ? L("这个图标", "This icon") : name;
      }
  if (!bar.accessibility()) return L("允许辅助功能后，点一下就能打开它的菜单", "After allowing Accessibility, click an icon to open its menu");
  if (moves) return L("点一下打开它的菜单，按住 Ctrl 拖动调整位置", "Click to open its menu; Ctrl-drag to rearrange");
  return L("点一下打开它的菜单", "Click to open its menu");
}

double nimbarMenuBarContentHeight(const NimbarMenuBar& bar, double rowWidth) {
  std::vector<double> hidden, shown;
  for (const auto& item : bar.items())
    (item.visible ? shown : hidden).push_back(nimbarMenuBarIconWidth(item, std::nullopt));
  auto strip = [&](const std::vector<double>& widths) {
    // A strip without icons still takes one row.
    const double rows = std::max<double>(1, nimbarMenuBarRows(widths, rowWidth, nimbarMenuBarIconSpacing).size());
    return nimbarMenuBarIconHeight * rows + nimbarMenuBarIconSpacing * (rows - 1) + 35;
  };
  // Each missing permission adds 38 points, so the sum is 0, 38 or 76.
  const double permissions = 38.0 * (!bar.accessibility() + !bar.screenRecording());
  // Without the service the message replaces both strips; until the bar has loaded, the strips are
  // still counted.
  if (bar.loaded() && !bar.serviceAvailable()) return permissions + nimbarMenuBarNoServiceHeight + 10 + nimbarMenuBarCaptionHeight;
  double height = strip(hidden) + permissions + 10;
  if (!shown.empty()) height += strip(shown) + 10;
  return height + nimbarMenuBarCaptionHeight;
}

std::string nimbarMenuBarIconName(const NimbarMenuBarItem& item) {
  const std::string name = item.name();
  return name.empty() ? L("菜单栏图标", "Menu bar icon") : name;
}

}  // namespace nimbar
