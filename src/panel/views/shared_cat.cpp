/*
 * Places the agent cat in a widget with room for a badge and paints the session count beside it.
 * The constructor and the paint code both measure from frameOffset(), so cat and badge stay
 * aligned. setBadge() stores the count with its laid-out text and asks for a repaint, and painting
 * only draws what was stored.
 */
#include "panel/views/shared_cat.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/views/compact_badge.h"
#include "panel/views/view_metrics.h"
#include "tabs/cat/agent_cat.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {
// Room right of the cat for a badge of three digits.
constexpr int kBadgeWidth = 24;
}  // namespace

NimbarSharedCat::NimbarSharedCat(NimbarModel& model, QWidget* parent)
    : QWidget(parent), model_(model), cat_(new AgentCat(model, nimbarCompactGlyphPx, this)) {
  setObjectName("nimbar-agents-glyph");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const QPoint frame = frameOffset();
  const QPointF catFrame = AgentCat::frameOrigin(nimbarCompactGlyphPx);
  // The cat's frame starts inside its own widget, so that origin is subtracted to land the frame
  // on frameOffset().
  cat_->move(frame - catFrame.toPoint());
  const int width = frame.x() + static_cast<int>(nimbarCompactGlyphPx * agentCatColumns) + kBadgeWidth;
  resize(std::max(width, cat_->geometry().right() + 1), std::max(frame.y() + 16, cat_->geometry().bottom() + 1));
}

QPoint NimbarSharedCat::frameOffset() {
  const QPointF catFrame = AgentCat::frameOrigin(nimbarCompactGlyphPx);
  // Rounding up keeps the cat's reserved room from being cut: an origin of (2.5, 7.2) gives (3,
  // 8), while a y of 2.5 gives the badge's minimum, 6.
  return {static_cast<int>(std::ceil(catFrame.x())), std::max(kBadgeRoom, static_cast<int>(std::ceil(catFrame.y())))};
}

void NimbarSharedCat::setBadge(std::optional<int> count, bool badgeShown) {
  if (count == badge_ && badgeShown == badgeShown_) return;
  badge_ = count;
  badgeShown_ = badgeShown;
  badgeText_.setText(count ? QString::number(*count) : QString());
  badgeText_.prepare(QTransform(), nimbarCompactBadgeFont());
  const std::string n = count ? std::to_string(*count) : std::string();
  setAccessibleName(count ? LQ(n + " 个 AI 会话", n + " AI sessions") : QString());
  update();
}

void NimbarSharedCat::paintEvent(QPaintEvent* event) {
  // A badge that is not shown keeps its count and accessible name; just the painting stops.
  if (!badge_ || !badgeShown_) return;
  // The text's top lies 3 points above the frame (its baseline one ascent lower).
  const QPoint frame = frameOffset();
  const QPointF at(frame.x() + nimbarCompactBadgeLeading(), frame.y() - 3);
  // A repaint of the cat's cells beside the badge leaves it as it is.
  if (!event->rect().intersects(QRectF(at, badgeText_.size()).toAlignedRect().adjusted(-1, -1, 1, 1))) return;
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(nimbarCompactBadgeFont());
  p.setPen(nimbarColors().green);
  p.drawStaticText(at, badgeText_);
}

}  // namespace nimbar
