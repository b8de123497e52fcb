#pragma once

#include <functional>

#include <map>
#include <set>

class QGraphicsOpacityEffect;
class QPainter;
class QRectF;

class QWidget;

namespace nimbar {

// A tab icon being dragged is drawn lifted: larger about its centre and a
// little see-through.
void nimbarApplyDragLook(QPainter& painter, const QRectF& bounds);

// Fades `view` in (from transparent) or out over 0.2 s, then runs `done`;
// with `reduceMotion` the change is immediate.
void nimbarFade(QWidget* view, bool in, bool reduceMotion, std::function<void()> done);

// Sets a fading layer's opacity. While Qt takes the opacity for full (a
// rounding error below 1 included) the layer is drawn without its effect:
// Qt would draw it straight onto the window with the window's painter held,
// and a control inside dimmed by an effect of its own could not be drawn.
void nimbarSetFadeOpacity(QGraphicsOpacityEffect& fade, double opacity);

// Deletes the widgets whose keys are not in `wanted`.
template <typename Widget>
void nimbarDropUnlisted(std::map<int, Widget*>& widgets, const std::set<int>& wanted) {
  for (auto it = widgets.begin(); it != widgets.end();) {
    if (wanted.count(it->first)) {
      ++it;
    } else {
      delete it->second;
      it = widgets.erase(it);
    }
  }
}

}  // namespace nimbar
