// The collapsed bar's tab glyphs over a model: a glyph Ctrl-dragged in
// either wing follows the pointer and rides above its neighbours.
#include "core/defaults_store.h"
#include "model/nimbar_model.h"
#include "panel/view_slots.h"
#include "panel/views/collapsed_bar.h"
#include "panel/views/panel_geometry.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

NimbarCompactTabGlyph* glyphOf(NimbarCompactContent& bar, int tab) {
  for (auto* glyph : bar.findChildren<NimbarCompactTabGlyph*>())
    if (glyph->tab() == tab && glyph->isVisibleTo(&bar)) return glyph;
  return nullptr;
}

TEST(CollapsedBar, ADraggedTabGlyphFollowsThePointerInEitherWing) {
  test::TempHome home;
  DefaultsStore::setShared(home.configHome() / "defaults.json");
  NimbarModel model(nullptr);
  NimbarViewSlots viewSlots;
  NimbarCompactContent bar(model, viewSlots);
  NimbarPanelGeometry g;
  g.compactNotch = 180;
  g.presentation = NimbarCompactPresentation{};
  g.presentation->tabs = NimbarCompactTabs{std::nullopt, {8, 1}, {5, 2}};
  g.presentation->wings = {160, 120};
  g.collapsedWidth = 180 + 160 + 120;
  const auto layout = [&] { bar.layoutBar(g, NimbarShellProgress{}); };

  for (const int tab : {8, 5}) {  // the Git glyph on the left, keep-awake on the right
    SCOPED_TRACE(tab);
    model.tabDrag = std::nullopt;
    layout();
    auto* glyph = glyphOf(bar, tab);
    ASSERT_TRUE(glyph);
    const QPoint before = glyph->pos();

    model.tabDrag = NimbarTabDrag{tab, true, QPointF(0, 0), QSizeF(10, 3)};
    layout();
    EXPECT_EQ(glyph->pos(), before + QPoint(10, 3));
    EXPECT_EQ(glyph->parentWidget()->children().last(), glyph);  // above its neighbours

    model.tabDrag = NimbarTabDrag{tab, false, QPointF(0, 0), QSizeF(10, 3)};  // a drag in the header
    layout();
    EXPECT_EQ(glyph->pos(), before);
  }
}

}  // namespace
}  // namespace nimbar
