/*
 * Renders painted buttons and a clock into images and reads single pixels from them, so that
 * fills, press washes, shrinking and hover can be checked as colour values. The button tests go
 * through shown(), which sizes a button to its hint and draws it over the body colour that matches
 * its light flag; besideLabel() then samples the background next to the text. The last test draws
 * the looks in both schemes, compares resting with pressed pictures pair by pair, and saves sheets
 * for a person to look at.
 */
#include "controls_support.h"
#include "panel/controls/clock.h"
#include "panel/controls/map_buttons.h"
#include "panel/controls/panel_button.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

QColor panelBody(bool light) { return light ? Qt::white : Qt::black; }

// The body colour is taken from light() at the time of the call, so setLight() and setDown() have
// to come first. Resizing to the hint gives the button the height that the tests check.
QImage shown(NimbarPaintedButton& button) {
  button.resize(button.sizeHint());
  return test::renderOn(button, panelBody(button.light()));
}

// A point on the background beside the label, left of the text.
QColor besideLabel(const QImage& image) { return image.pixelColor(4, image.height() / 2); }

TEST(NimbarButton, PrimaryIsFilledWithTheBaseColourAndInvertsItsLabel) {
  struct Case {
    bool light;
    QColor fill;
    QColor text;
  };
  const Case cases[] = {
      {false, QColor(0xF5, 0xF5, 0xF7), Qt::black},
      {true, Qt::black, Qt::white},
  };
  for (const auto& c : cases) {
    NimbarButton button("Start", true);
    button.setLight(c.light);
    const QImage image = shown(button);
    EXPECT_EQ(image.height(), 28);
    EXPECT_EQ(besideLabel(image), c.fill) << c.light;
    // The search stays 14 pixels in from each side and on 20 of the 28 rows. In both cases the
    // label has the colour of the body, so a search of the whole picture could match bare body
    // where the fill does not reach.
    EXPECT_TRUE(test::hasColor(image, c.text, QRect(14, 4, image.width() - 28, 20))) << c.light;
  }
}

TEST(NimbarButton, PressingAPlainButtonDeepensItsWashAndShrinksItUnlessMotionIsReduced) {
  NimbarButton button("Later");
  const int rest = besideLabel(shown(button)).red();
  // 0xF5 is 245, so the resting wash over black reads about 24.5 and the pressed one, at 0.17,
  // about 41.7. The 1.5 leaves room for rounding in the blend. These numbers hold only on the
  // black body, so the test relies on a new button not being light.
  EXPECT_NEAR(rest, 0.10 * 0xF5, 1.5);
  button.setDown(true);
  const QImage pressed = shown(button);
  EXPECT_NEAR(besideLabel(pressed).red(), 0.17 * 0xF5, 1.5);
  // Shrunk about the centre: the outer column is (almost) bare body.
  EXPECT_LE(pressed.pixelColor(0, pressed.height() / 2).red(), 4);
  // The button is still down. The outer column now carries the pressed wash, so reduced motion
  // drops the shrinking but keeps the deeper colour.
  button.setReduceMotion(true);
  EXPECT_NEAR(shown(button).pixelColor(0, pressed.height() / 2).red(), 0.17 * 0xF5, 1.5);
}

TEST(NimbarMapActionButton, PrimaryKeepsItsFillWhenPressedAndIconsAreSquare) {
  NimbarMapActionButton primary("Start focus", true);
  primary.setLight(true);
  const QColor fill(0x1C, 0x1C, 0x1E);
  EXPECT_EQ(besideLabel(shown(primary)), fill);
  primary.setDown(true);
  const QImage pressed = shown(primary);
  EXPECT_EQ(besideLabel(pressed), fill);
  // The body is white here, so a value near 255 in column 0 means that the fill has drawn back
  // from the edge, while the sample beside the label still hits it.
  EXPECT_GE(pressed.pixelColor(0, pressed.height() / 2).red(), 250);  // shrunk to 0.97

  // The long label would widen the hint if it counted, so a 30 by 30 result shows that the text of
  // an icon button has no say in its size.
  NimbarMapActionButton icon("Show another, a label longer than the square", false, true);
  EXPECT_EQ(icon.sizeHint(), QSize(30, 30));
  EXPECT_EQ(NimbarMapActionButton("Pick again").sizeHint().height(), 30);
}

TEST(NimbarMapUndoButton, WashesOnlyUnderThePointer) {
  test::useEnglish(true);
  int undone = 0;
  // Declared before the button, so the button is destroyed first and takes itself off the window's
  // list of children. In the opposite order the window would try to delete an object that lives on
  // the stack.
  QWidget window;
  NimbarMapUndoButton button(true, [&] { ++undone; });
  EXPECT_EQ(button.text(), "Undo");
  EXPECT_EQ(button.sizeHint().height(), 20);
  EXPECT_EQ(besideLabel(shown(button)), QColor(Qt::white));  // clear on the light body

  // The button joins the window before show() and so becomes visible with it; a child added to a
  // window already on screen stays hidden until it is shown itself.
  button.setParent(&window);
  button.move(10, 10);
  window.resize(100, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The button covers y 10 to 29, so a pointer entering at y 35 is clear of it, and the move that
  // follows has to cross into the button for hovering to begin.
  test::enterWindow(window, QPoint(90, 35));
  QTest::mouseMove(window.windowHandle(), button.geometry().center());
  EXPECT_TRUE(button.hovering());
  // shown() sets the size the button already has, so it stays under the pointer and the picture
  // includes the hover wash.
  const QImage hovered = shown(button);
  EXPECT_NEAR(besideLabel(hovered).red(), 255 * 0.92, 1.5);  // black at 0.08
  button.setLight(false);
  test::saveRender("undo_button", test::row({hovered, shown(button)}, Qt::gray));
  button.setLight(true);
  // Sent to the window and not to the button, so Qt's own hit testing has to find the button at
  // that point.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button.geometry().center());
  EXPECT_EQ(undone, 1);
  QTest::mouseMove(window.windowHandle(), QPoint(90, 35));
  EXPECT_FALSE(button.hovering());
}

TEST(NimbarClock, DrawsTheLeadAndTheRestInTheirColoursAndReadsAsOneText) {
  NimbarClock clock("25:00", QColor(0xFF, 0x40, 0x40), QColor(0x30, 0xD1, 0x58));
  clock.resize(clock.sizeHint());
  const QImage image = test::renderOn(clock, Qt::black);
  // The clock's text is expected to start at x 0, so the width of "25" is where the colours
  // change. Both search areas stop a pixel short of that place, which keeps smoothed edge pixels
  // out of the checks.
  const int split = clock.fontMetrics().horizontalAdvance("25");
  const QRect lead(0, 0, split - 1, image.height());
  const QRect rest(split + 1, 0, image.width() - split - 1, image.height());
  EXPECT_TRUE(test::hasColor(image, QColor(0xFF, 0x40, 0x40), lead));
  // The wider tolerance makes a check for absence stricter: a pixel that comes within 40 of the
  // other colour in each channel already fails it.
  EXPECT_FALSE(test::hasColor(image, QColor(0x30, 0xD1, 0x58), lead, 40));
  EXPECT_TRUE(test::hasColor(image, QColor(0x30, 0xD1, 0x58), rest));
  EXPECT_FALSE(test::hasColor(image, QColor(0xFF, 0x40, 0x40), rest, 40));

  auto* face = QAccessible::queryAccessibleInterface(&clock);
  EXPECT_EQ(face->text(QAccessible::Name), "25:00");
  // The interface fetched before the change is asked again, so the accessible name has to follow
  // the clock's present text.
  clock.setClock("1:02:03");
  EXPECT_EQ(face->text(QAccessible::Name), "1:02:03");
  clock.resize(clock.sizeHint());
  test::saveRender("clock", test::column({image, test::renderOn(clock, Qt::black)}, Qt::black));
}

// A swap-like glyph, as a map view hands the icon button.
QIcon glyph() {
  QPixmap pixmap(28, 28);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(4, 9, 24, 9);
  painter.drawLine(18, 3, 24, 9);
  painter.drawLine(24, 19, 4, 19);
  painter.drawLine(10, 25, 4, 19);
  return QIcon(pixmap);
}

// Whether anything but the bare body shows in the picture.
bool drawsOn(const QImage& image, const QColor& body) {
  // The comparison is exact, so one pixel a single step away from the body is enough. It proves
  // that something was painted, not what.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != body) return true;
  return false;
}

TEST(ControlRenders, EveryButtonLookInBothSchemes) {
  test::useEnglish(true);
  for (bool light : {false, true}) {
    std::vector<QImage> rows;
    auto look = [&](NimbarPaintedButton& button, bool down) {
      button.setLight(light);
      button.setDown(down);
      return shown(button);
    };
    std::vector<QImage> panel, map;
    // The resting round fills the first half of each list and the pressed round the second, in the
    // same order. The pairing by index further down depends on that, so a new look has to be added
    // once per round.
    for (bool down : {false, true}) {
      NimbarButton plain("Later"), primary("Start", true);
      panel.push_back(look(plain, down));
      panel.push_back(look(primary, down));
      NimbarMapActionButton mapPlain("Pick again"), mapPrimary("Start focus", true),
          icon("Show another", false, true);
      icon.setIcon(glyph());
      map.push_back(look(mapPlain, down));
      map.push_back(look(mapPrimary, down));
      map.push_back(look(icon, down));
    }
    NimbarMapUndoButton undo(light, [] {});
    std::vector<QImage> undoRow{shown(undo)};
    // Every look draws on the body, and pressing each button shows: the
    // pressed row differs from the resting one button by button.
    for (const auto* looks : {&panel, &map}) {
      // panel holds 4 pictures, so picture 0, the plain button at rest, is compared with picture
      // 2, the same button pressed. map holds 6, so there 0 goes with 3.
      const std::size_t half = looks->size() / 2;
      for (std::size_t i = 0; i < looks->size(); ++i)
        EXPECT_TRUE(drawsOn((*looks)[i], panelBody(light))) << light << " look " << i;
      for (std::size_t i = 0; i < half; ++i)
        EXPECT_NE((*looks)[i], (*looks)[half + i]) << light << " pressing look " << i << " shows nothing";
    }
    EXPECT_TRUE(drawsOn(undoRow.front(), panelBody(light))) << light;
    rows.push_back(test::row(panel, panelBody(light)));
    rows.push_back(test::row(map, panelBody(light)));
    rows.push_back(test::row(undoRow, panelBody(light)));
    test::saveRender(light ? "buttons_light" : "buttons_dark", test::column(rows, panelBody(light)));
  }
}

}  // namespace
}  // namespace nimbar
