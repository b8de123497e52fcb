// Renders the composer in its states, light and dark, into
// <build>/renders/composer/ for a person to look at, and checks the pixels
// and names that show a fault.
#include "composer_fixture.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "agents/terminal/agent_input.h"
#include "panel/agents/composer_field.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// Draws the message composer in a chosen tone, saves each state as a PNG and counts pixels near an
// expected colour, so a fault fails the test and the picture stays for a look. Each Render brings
// its own fixture. A test puts the composer into a state, save() lays it out and returns the
// image, and inImage() with pixelsNear() turns one control into a pixel count. The language is a
// process-wide setting, so a test that switches it sets English again at its end.
struct Render {
  test::ComposerFixture fixture;
  bool light;

  explicit Render(bool lightTone) : light(lightTone) {
    NimbarPreferences pref = *fixture.model.pref;
    pref.light = lightTone;
    fixture.model.pref = pref;
  }
  // Painted under the composer before it is drawn. Translucent parts blend with this colour, so a
  // test on them has to expect the blend and not the pure colour.
  QColor surface() const { return light ? QColor(0xF2, 0xF2, 0xF7) : QColor(0x1C, 0x1C, 0x1E); }
  QImage save(const std::string& name, int width = 360) {
    auto& composer = *fixture.composer;
    // The height follows from the width, so a longer draft gives a taller image. Resizing posts
    // layout work, which the event pass below finishes before drawing.
    composer.resize(width, composer.heightForWidth(width));
    QApplication::processEvents();
    // A margin of 10 pixels on each side: a composer 360 wide gives an image 380 wide. inImage()
    // adds the same 10, so the two must change together.
    QImage image(composer.size() + QSize(20, 20), QImage::Format_ARGB32_Premultiplied);
    image.fill(surface());
    // DrawChildren without DrawWindowBackground keeps the surface filled in above.
    composer.render(&image, QPoint(10, 10), QRegion(), QWidget::DrawChildren);
    const QString folder = QStringLiteral(NIMBAR_BINARY_DIR) + "/renders/composer";
    QDir().mkpath(folder);
    image.save(folder + "/" + QString::fromStdString(name) + (light ? "-light" : "-dark") + ".png");
    return image;
  }
};

// Pixels of `area` near `color`.
int pixelsNear(const QImage& image, const QRect& area, const QColor& color, int tolerance = 60) {
  int n = 0;
  // The area is clipped to the image, so pixelColor() gets no position outside it. QRect's
  // bottom() and right() are the last pixels inside, hence the <=.
  for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
    for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The three channel differences are added up and alpha is ignored. At tolerance 60,
      // differences of 20, 20 and 19 count, but 20, 20 and 20 do not.
      if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) <
          tolerance)
        ++n;
    }
  return n;
}

QRect inImage(const QWidget* part, const QWidget* composer) {
  return QRect(part->mapTo(composer, QPoint(0, 0)) + QPoint(10, 10), part->size());
}

TEST(SessionComposerRender, StatesInBothThemes) {
  for (bool light : {false, true}) {
    {
      Render r(light);
      // Opened with false, the composer has no route to a terminal yet, so its field must refuse
      // input.
      r.fixture.open(false);
      r.save("finding-route");
      EXPECT_FALSE(r.fixture.composer->field()->isEnabled());
    }
    {
      Render r(light);
      auto& composer = r.fixture.open();
      // A focused field has a blinking caret, which would make the picture vary from run to run.
      composer.field()->clearFocus();
      const QImage image = r.save("empty");
      // An empty composer: the Send arrow is half-transparent grey on the row.
      const QRect send = inImage(composer.sendButton(), &composer);
      // Samples the row as it was really drawn: x 13 is 3 pixels inside the composer, past the
      // margin of 10.
      const QColor row = image.pixelColor(13, send.center().y());
      // Grey 128 at half opacity is the mean of 128 and the row: a row channel of 28 gives 78.
      const QColor dim((128 + row.red()) / 2, (128 + row.green()) / 2, (128 + row.blue()) / 2);
      EXPECT_EQ(pixelsNear(image, send, r.fixture.model.fg(), 30), 0);
      EXPECT_GT(pixelsNear(image, send, dim, 12), 100);
    }
    {
      Render r(light);
      auto& composer = r.fixture.open();
      const auto red = (r.fixture.home / "red.png").string(), blue = (r.fixture.home / "blue.png").string();
      test::solidPicture(60, 40, QColor(220, 40, 40)).save(QString::fromStdString(red));
      test::solidPicture(40, 60, QColor(40, 90, 220)).save(QString::fromStdString(blue));
      // The third path names no file, yet it still gets a chip, so three are expected below.
      composer.attachImages({red, blue, "/gone/missing.png"});
      QTest::keyClicks(composer.field(), "what went wrong here?");
      composer.field()->clearFocus();
      const QImage image = r.save("with-pictures");
      const auto chips = composer.chips()->chips();
      ASSERT_EQ(chips.size(), 3u);
      EXPECT_GT(pixelsNear(image, inImage(chips[0], &composer), QColor(220, 40, 40)), 300);
      EXPECT_GT(pixelsNear(image, inImage(chips[1], &composer), QColor(40, 90, 220)), 300);
      // Text to send: the arrow in full colour.
      EXPECT_GT(pixelsNear(image, inImage(composer.sendButton(), &composer), r.fixture.model.fg(), 30), 20);
      composer.setDraft("three lines:\n- the build\n- the tests");
      // The composer itself is 64 high; the 20 is the margin above and below.
      EXPECT_EQ(r.save("three-lines").height(), 64 + 20);
    }
    {
      Render r(light);
      auto& composer = r.fixture.open();
      r.fixture.session.status = AgentStatus::working;
      composer.setSession(r.fixture.session);
      composer.setBusy(true);
      // A Terminal route cannot stop: a route that can is needed here.
      EXPECT_FALSE(composer.stopButton()->isVisibleTo(&composer));
    }
    {
      Render r(light);
      auto& composer = r.fixture.open();
      QTest::keyClicks(composer.field(), "hello there");
      QTest::keyClick(composer.field(), Qt::Key_Return);
      // The note about the failure belongs to a send that has ended, so wait for that first.
      ASSERT_TRUE(test::waitUntil([&] { return !composer.sending(); }));
      composer.field()->clearFocus();
      const QImage image = r.save("failure-note");
      ASSERT_TRUE(composer.noteLabel()->isVisibleTo(&composer));
      // Thin antialiased letters rarely reach their full colour, hence the wide tolerance and the
      // low count.
      EXPECT_GT(pixelsNear(image, inImage(composer.noteLabel(), &composer), QColor(128, 128, 128), 90), 20);
    }
  }
}

TEST(SessionComposerRender, StopButtonAndChinese) {
  for (bool light : {false, true}) {
    Render r(light);
    auto& composer = r.fixture.open(false);
    // A tmux pane route (no server needed to draw it).
    composer.setRouteLookup([](const AgentSession&) { return AgentInputRoute::tmux("work:0.0", "/dev/pts/1"); });
    // Being busy is not enough for Stop: it also needs a route that can be interrupted, so it
    // appears only once resolveRoute() has delivered.
    composer.setBusy(true);
    ASSERT_FALSE(composer.stopButton()->isVisibleTo(&composer));  // no route yet
    composer.resolveRoute();
    ASSERT_TRUE(test::waitUntil([&] { return composer.stopButton()->isVisibleTo(&composer); }));
    const QImage image = r.save("stop");
    EXPECT_GT(pixelsNear(image, inImage(composer.stopButton(), &composer), r.fixture.model.fg(), 30), 20);

    setNimbarEnglish(false);
    composer.setBusy(false);
    composer.setSession(r.fixture.session);
    r.save("zh");
    EXPECT_EQ(composer.field()->placeholderText(), "给 Claude Code 发消息，回车发送");
    // Back to English before the next theme opens a composer or another test compares English
    // text.
    setNimbarEnglish(true);
  }
}

// A terminal that takes no input says why in the placeholder: the row holds
// every line of it, at the panel's width and a narrow one, in both languages.
TEST(SessionComposerRender, AReasonForNoInputShowsWhole) {
  const struct {
    const char* name;
    bool english;
    int width;
  } cases[] = {{"no-input", true, 360}, {"no-input-narrow", true, 240}, {"no-input-zh", false, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the composer is built, so its texts are made in this language from the start.
    setNimbarEnglish(c.english);
    Render r(false);
    auto& composer = r.fixture.open(false);
    composer.setRouteLookup([](const AgentSession& session) {
      // Changes a copy, so the fixture's own session keeps its terminal and tty.
      AgentSession elsewhere = session;
      elsewhere.terminal = "xterm";
      elsewhere.tty.clear();
      return agentInputRoute(elsewhere);
    });
    composer.resolveRoute();
    ASSERT_TRUE(test::waitUntil([&] { return composer.route().has_value(); }));
    // A route that was found can still be one that takes no input; this case needs exactly that.
    ASSERT_FALSE(composer.route()->available());
    // Saving also lays the composer out at this width, so it must come before the geometry is read
    // below.
    r.save(c.name, c.width);
    auto* field = composer.field();
    const QString placeholder = field->placeholderText();
    ASSERT_EQ(placeholder.toStdString(), composer.route()->reason);
    const QRect viewport(field->viewport()->mapTo(&composer, QPoint(0, 0)), field->viewport()->size());
    // Measures the wrapped text apart from the field: the viewport's width is fixed and the height
    // is practically unlimited, so nothing is cut off.
    const QRectF ink = QFontMetricsF(field->font())
                           .boundingRect(QRectF(0, 0, viewport.width(), 1e6), Qt::TextWordWrap, placeholder);
    // Guards the check itself: a reason that fits on one line would prove nothing about wrapping.
    EXPECT_GT(ink.height(), QFontMetricsF(field->font()).lineSpacing()) << "the reason takes more than one line";
    EXPECT_LE(ink.height(), viewport.height());
    EXPECT_TRUE(composer.rect().contains(viewport));
  }
  setNimbarEnglish(true);
}

TEST(SessionComposerRender, EveryControlCarriesItsText) {
  test::ComposerFixture fixture;
  auto& composer = fixture.open();
  composer.attachImages({"/pics/a.png"});
  EXPECT_EQ(composer.sendButton()->accessibleName(), "Send message");
  EXPECT_EQ(composer.sendButton()->accessibleDescription(), "↩");
  EXPECT_EQ(composer.stopButton()->accessibleName(), "Stop (like pressing Esc in the terminal)");
  EXPECT_EQ(composer.field()->accessibleName(), "Message Claude Code, Return to send");
  EXPECT_EQ(composer.chips()->chips().front()->accessibleName(), "Remove this image");
  // The casts give the braced list a single element type, without which the loop could not deduce
  // it.
  for (auto* control : {static_cast<QWidget*>(composer.sendButton()), static_cast<QWidget*>(composer.stopButton()),
                        static_cast<QWidget*>(composer.field())})
    EXPECT_FALSE(control->objectName().isEmpty());
}

}  // namespace
}  // namespace nimbar
