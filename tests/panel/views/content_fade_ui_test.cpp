// The expanded content fades in and out through an opacity effect, and a
// control inside it may be dimmed by an effect of its own (a disabled
// keep-awake button, the dimmed focus tab, a message still being sent).
#include "model/nimbar_model.h"
#include "panel/shell_state.h"
#include "panel/views/expanded_content.h"
#include "panel/views/nimbar_view.h"
#include "panel/views/shell_animator.h"
#include "painter_warnings.h"

#include <QGraphicsOpacityEffect>
#include <QPixmap>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

void ignoreHostMessage(const char*) {}

// A frame a hair before the fade's end gives an opacity Qt takes for full:
// it then draws the layer straight onto the window with the window's
// painter held, and the dimmed control inside cannot begin its own.
TEST(ContentFade, ADimmedControlDrawsInEveryFrameOfTheFade) {
  NimbarModel model(&ignoreHostMessage);
  NimbarShellState shell;
  NimbarViewSlots views;
  nimbarUsePanelViews(views);
  double now = 10;
  NimbarView view(model, shell, views, nullptr, [&] { return now; });
  view.resize(700, 340);
  shell.setBodySize(QSizeF(640, 300));
  shell.setContentMounted(true);
  ASSERT_NE(view.expandedContent(), nullptr);
  auto* dimmed = new QWidget(view.expandedContent());
  dimmed->setAutoFillBackground(true);
  dimmed->setGeometry(40, 60, 120, 28);
  auto* dim = new QGraphicsOpacityEffect(dimmed);
  dim->setOpacity(0.45);
  dimmed->setGraphicsEffect(dim);
  dimmed->show();
  view.show();

  const double fade = 0.35;
  shell.contentAnimation = NimbarAnimation::curve(fade, 0, {0.23, 1}, {0.32, 1});
  shell.setContentShown(true);
  test::PainterWarnings warnings;
  for (double at : {0.0, 0.5, 1 - 1e-5, 1.0}) {  // start, mid-way, within a rounding error of full, full
    now = 10 + fade * at;
    view.animator().step();
    view.grab();
    EXPECT_EQ(warnings.count(), 0) << "at " << at << ", content opacity " << view.animator().frame().contentOpacity;
    warnings.forget();
  }

  // Fading out starts from full: the first frame a moment later is again a
  // rounding error below it.
  shell.contentAnimation = NimbarAnimation::easeIn(0.2);
  shell.setContentShown(false);
  now += 1e-8;
  view.animator().step();
  view.grab();
  EXPECT_EQ(warnings.count(), 0) << "content opacity " << view.animator().frame().contentOpacity;
}

}  // namespace
}  // namespace nimbar
