#pragma once

#include <QPointF>
#include <QSizeF>

#include <string>

namespace nimbar {

// A tab icon being dragged; the views draw it at start plus offset.
struct NimbarTabDrag {
  int tab = 0;
  bool compact = false;  // the drag started on the compact bar
  QPointF start;
  QSizeF offset;
  bool operator==(const NimbarTabDrag&) const = default;
};

// The peek shown under the compact bar before a calendar event.
struct NimbarEventPeek {
  std::string id;
  std::string title;
  double startMin = 0;
  std::string color;
  bool starting = false;  // the peek at the start, not the one before it
  bool operator==(const NimbarEventPeek&) const = default;
};

}  // namespace nimbar
