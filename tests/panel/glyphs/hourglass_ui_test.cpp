/*
 * Drives the hourglass widget itself: when its repaint timer runs and at what interval, and what
 * it paints in the neck. The timer follows visibility, while the interval follows the level and
 * the animated flag. Painting is tested on a widget that is never shown, with a replaced clock, so
 * no test waits for real time.
 */
#include "panel/glyphs/hourglass.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace nimbar;

namespace {

constexpr double kReference = 978307200;  // 2001-01-01 in seconds since 1970

QImage rendered(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // Leaving out DrawWindowBackground keeps the window's background out of the image, so only what
  // the widget paints is in it.
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

}  // namespace

TEST(HourglassWidget, TimerRunsOnlyWhileShown) {
  QWidget window;
  auto* glass = new NimbarHourglass(Qt::white, 0.6, 2, true, &window);
  EXPECT_EQ(glass->size(), QSize(14, 18));
  EXPECT_FALSE(glass->ticking());  // never shown yet

  // The glass becomes visible with its parent. No event loop runs in this test, so the timer must
  // start and stop within show() and hide() themselves.
  window.show();
  EXPECT_TRUE(glass->ticking());
  EXPECT_EQ(glass->tickInterval(), 500);

  window.hide();
  EXPECT_FALSE(glass->ticking()) << "hiding the window stops the blink";
  window.show();
  EXPECT_TRUE(glass->ticking());

  glass->hide();
  EXPECT_FALSE(glass->ticking());
  glass->setLevel(0.3);
  EXPECT_FALSE(glass->ticking()) << "a change while hidden does not restart it";
  glass->show();
  EXPECT_TRUE(glass->ticking());

  glass->setLevel(std::nullopt);
  EXPECT_EQ(glass->tickInterval(), 60 * 1000);
  glass->setLevel(0.3);
  glass->setAnimated(false);
  EXPECT_EQ(glass->tickInterval(), 60 * 1000);
  EXPECT_TRUE(glass->ticking());
}

TEST(HourglassWidget, GrainInTheNeckBlinksWithTheClock) {
  const QColor glassColor(30, 30, 200);
  NimbarHourglass glass(glassColor, 0.6, 2, true);
  const QPoint neck(3 * 2 + 1, 4 * 2 + 1);

  glass.setClock([] { return kReference + 100.2; });  // even half-second
  EXPECT_EQ(rendered(glass).pixelColor(neck), nimbarSandColor());

  glass.setClock([] { return kReference + 100.7; });  // odd half-second
  EXPECT_EQ(rendered(glass).pixelColor(neck), glassColor);

  // The clock still stands at the odd half-second, so sand here can only come from the animation
  // being off.
  glass.setAnimated(false);  // a still glass shows the grain steadily
  EXPECT_EQ(rendered(glass).pixelColor(neck), nimbarSandColor());
}
