#include "panel/views/shared_cat.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/glyphs/pixel_glyph.h"
#include "panel/views/compact_badge.h"
#include "panel/views/view_metrics.h"

#include <QPainter>

namespace nimbar {

NimbarSharedCat::NimbarSharedCat(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("nimbar-agents-glyph");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(static_cast<int>(nimbarCompactGlyphPx * agentCatColumns) + 24, 16 + kBadgeRoom);
}

void NimbarSharedCat::setBadge(std::optional<int> count, bool badgeShown) {
  if (count == badge_ && badgeShown == badgeShown_) return;
  badge_ = count;
  badgeShown_ = badgeShown;
  const std::string n = count ? std::to_string(*count) : std::string();
  setAccessibleName(count ? LQ(n + " 个 AI 会话", n + " AI sessions") : QString());
  update();
}

void NimbarSharedCat::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  paintPixelGlyph(p, "bot", model_.fg(), nimbarCompactGlyphPx, QPointF(0, kBadgeRoom));
  if (!badge_ || !badgeShown_) return;
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(nimbarCompactBadgeFont());
  p.setPen(nimbarColors().green);
  const QFontMetricsF metrics(nimbarCompactBadgeFont());
  p.drawText(QPointF(nimbarCompactBadgeLeading(), kBadgeRoom - 3 + metrics.ascent()), QString::number(*badge_));
}

}  // namespace nimbar
