// The agent cat drawn offscreen from a model: moods, fur, accessories,
// water, the mouth, worn looks and the look picture's crop; PNGs under
// <build>/renders/cat/ for a person to look at.
#include "agents/list/agent_status_text.h"
#include "cat/cat_wardrobe.h"
#include "core/gui/colors.h"
#include "model_host.h"
#include "tabs/cat/agent_cat.h"
#include "tabs/cat/cat_skin_view.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

QString renders() {
  const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/cat";
  QDir().mkpath(dir);
  return dir;
}

// The widget drawn as it stands, on `background`.
QImage drawn(QWidget& w, QColor background = Qt::transparent) {
  QImage image(w.size(), QImage::Format_ARGB32);
  image.fill(background);
  QPainter p(&image);
  w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// The widget drawn on a transparent image (the cat's own pixels), once what
// was posted to the main thread has arrived.
QImage grab(QWidget& w, const QString& name = {}, QColor background = Qt::transparent) {
  QCoreApplication::processEvents();
  const QImage image = drawn(w, background);
  if (!name.isEmpty()) image.save(renders() + "/" + name + ".png");
  return image;
}

bool near(QColor a, QColor b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

struct AgentCatView : ::testing::Test {
  test::ModelHost host;
  NimbarModel* model = nullptr;
  fs::path root = host.home.path() / "wardrobe";
  std::unique_ptr<CatWardrobe> wardrobe;
  int next = 0;

  void SetUp() override {
    model = &host.make();
    wardrobe = std::make_unique<CatWardrobe>(root, false);
  }
  double now() const { return host.clock.nowMs() / 1000.0; }
  void add(AgentStatus status, std::optional<double> activeAgo = {}) {
    AgentSession s;
    s.id = "s" + std::to_string(next++);
    s.status = status;
    s.updated = now();
    s.started = now() - 100;
    if (activeAgo) s.active = now() - *activeAgo;
    model->setAgent(s);
    settle();
  }
  void animate(bool on) {
    auto p = *model->pref;
    p.pixelAnim = on;
    model->pref = p;
    settle();
  }
  // A cat reads the model's changes on the next turn of the event loop.
  static void settle() { QCoreApplication::processEvents(); }
  void wear(const CatOutfit& outfit) { wardrobe->wear(outfit); }
  // The colour in the middle of sprite cell (column, row).
  static QColor cell(const QImage& image, int column, int row, double px) {
    const QPointF at = AgentCat::frameOrigin(px) + QPointF((column + 0.5) * px, (row + 0.5) * px);
    return image.pixelColor(at.toPoint());
  }
};

TEST_F(AgentCatView, EveryMoodPlainAndDressed) {
  animate(false);
  CatOutfit dressed;
  dressed.hat = "crown";
  dressed.eyes = "shades";
  dressed.neck = "scarf";
  dressed.fur = "gray";
  struct Mood {
    const char* name;
    std::function<void()> make;
    AgentCatMood mood;
  };
  const std::vector<Mood> moods{
      {"calm", [] {}, AgentCatMood::calm},
      {"working", [&] { add(AgentStatus::working); }, AgentCatMood::working},
      {"compacting", [&] { add(AgentStatus::compacting); }, AgentCatMood::compacting},
      {"waiting", [&] { add(AgentStatus::waiting); }, AgentCatMood::waiting},
      {"done", [&] { add(AgentStatus::ended, 5); }, AgentCatMood::done},
      {"failed", [&] { add(AgentStatus::failed); }, AgentCatMood::failed},
  };
  for (const auto& m : moods) {
    model->setAgents({});
    m.make();
    for (double px : {2.0, 6.0}) {
      for (bool dress : {false, true}) {
        wear(dress ? dressed : CatOutfit::plain());
        AgentCat cat(*model, *wardrobe, px);
        ASSERT_EQ(cat.mood(), m.mood) << m.name;
        const QString name = QString("%1-%2-px%3").arg(m.name, dress ? "dressed" : "plain").arg(px);
        const QImage image = grab(cat, name);
        const QColor ear = cell(image, 0, 0, px);
        if (m.mood == AgentCatMood::compacting) continue;  // its first row is empty only when squashed
        const QColor body = m.mood == AgentCatMood::calm ? nimbarCatCalmColor(dress ? dressed : CatOutfit::plain(), false)
                                                         : agentCatColor(m.mood);
        EXPECT_TRUE(near(ear, body)) << name.toStdString() << " " << ear.name().toStdString();
        if (dress) {
          EXPECT_TRUE(near(cell(image, 1, 0, px), colorFromHex(0xF2C14E))) << name.toStdString();
        }
        EXPECT_EQ(cell(image, 2, 0, px).alpha(), 0) << name.toStdString();
      }
    }
  }
}

TEST_F(AgentCatView, WaitingTurnsTheFurAndTheName) {
  animate(true);
  AgentCat cat(*model, *wardrobe, 6);
  EXPECT_EQ(cat.mood(), AgentCatMood::calm);
  EXPECT_DOUBLE_EQ(cat.interval(), 0.1);
  add(AgentStatus::waiting);
  EXPECT_EQ(cat.mood(), AgentCatMood::waiting);
  host.clock.advance(0.4);  // past the change of mood
  cat.tick();
  EXPECT_DOUBLE_EQ(cat.interval(), 0.05);
  const QImage image = grab(cat, "waiting-animated");
  EXPECT_TRUE(near(cell(image, 0, 1, 6), agentStatusColor(AgentStatus::waiting)));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&cat);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role(), QAccessible::Graphic);
  EXPECT_EQ(a->text(QAccessible::Name), QString::fromStdString(agentCatAccessibility(AgentCatMood::waiting)));
  animate(false);
  EXPECT_DOUBLE_EQ(cat.interval(), 30);
  auto p = *model->pref;
  p.pixelAnim = true;
  p.reduceMotion = true;
  model->pref = p;
  settle();
  EXPECT_DOUBLE_EQ(cat.interval(), 30);
  EXPECT_EQ(cat.scene().frame.dy, 0);
}

// A change of mood while the cat moves fades the old picture into the new
// one over 0.35 s, eased; a still cat changes at once.
TEST_F(AgentCatView, AChangeOfMoodEasesOverAThirdOfASecond) {
  animate(true);
  AgentCat cat(*model, *wardrobe, 6);
  EXPECT_DOUBLE_EQ(cat.moodChange(), 1) << "the first picture comes without a change";
  const QColor calm = nimbarCatCalmColor({}, false), waiting = agentStatusColor(AgentStatus::waiting);
  add(AgentStatus::waiting);
  EXPECT_DOUBLE_EQ(cat.moodChange(), 0);
  EXPECT_NEAR(cat.interval(), 1.0 / 30, 1e-3) << "the change redraws smoothly";
  EXPECT_TRUE(near(cell(grab(cat), 0, 1, 6), calm));
  host.clock.advance(0.175);
  cat.tick();
  EXPECT_NEAR(cat.moodChange(), 0.5, 1e-6);
  const QColor half = cell(grab(cat, "mood-change-half"), 0, 1, 6);
  EXPECT_FALSE(near(half, calm, 20));
  EXPECT_FALSE(near(half, waiting, 20));
  host.clock.advance(0.3);
  cat.tick();
  EXPECT_DOUBLE_EQ(cat.moodChange(), 1);
  EXPECT_TRUE(near(cell(grab(cat), 0, 1, 6), waiting));
  EXPECT_DOUBLE_EQ(cat.interval(), 0.05);

  animate(false);
  model->setAgents({});
  settle();
  EXPECT_DOUBLE_EQ(cat.moodChange(), 1) << "a still cat changes at once";
  EXPECT_TRUE(near(cell(grab(cat), 0, 1, 6), calm));
}

// Records how often a widget is asked to repaint.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Ten seconds of a calm cat's ticks: a repaint for each new picture (a
// blink, the tail) and none for a tick that shows the same, and the timer
// sleeps until the next new picture; hidden, the cat keeps no timer.
TEST_F(AgentCatView, RepaintsOnlyANewPictureAndOnlyWhileShown) {
  animate(true);
  AgentCat cat(*model, *wardrobe, 6);
  cat.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(cat.ticking());
  PaintCounter counter;
  cat.installEventFilter(&counter);
  int pictures = 0, ticks = 0;
  double longest = 0;
  for (; ticks < 100; ++ticks) {
    const AgentCatScene before = cat.scene();
    host.clock.advance(0.1);
    cat.tick();
    if (!agentCatSamePicture(before, cat.scene())) ++pictures;
    longest = std::max(longest, cat.nextTick());
    EXPECT_NEAR(std::fmod(cat.nextTick() + 1e-9, 0.1), 0, 1e-6) << "whole intervals";
    QCoreApplication::processEvents();
  }
  EXPECT_GE(longest, 0.5) << "a still stretch sleeps through its ticks";
  EXPECT_GT(pictures, 0) << "the calm cat moves now and then";
  EXPECT_LT(pictures, ticks / 2);
  EXPECT_EQ(counter.paints, pictures);
  cat.hide();
  EXPECT_FALSE(cat.ticking());
  cat.show();
  EXPECT_TRUE(cat.ticking());
}

// The areas a widget is asked to paint.
struct PaintAreas : QObject {
  std::vector<QRect> areas;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) areas.push_back(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }
};

// The cat's own timer draws only the pixel frame it changes, so the bar
// under it paints that little square again rather than the whole cat's room.
TEST_F(AgentCatView, ItsTimerRepaintsOnlyThePixelFrame) {
  animate(true);
  AgentCat cat(*model, *wardrobe, 6);
  cat.show();
  QCoreApplication::processEvents();
  PaintAreas painted;
  cat.installEventFilter(&painted);
  // The timer runs on the model's clock: moving it on fires the ticks that
  // fall due, and the next blink is a few seconds away.
  for (int step = 0; step < 400 && painted.areas.size() < 2; ++step) host.clock.advance(0.25);
  ASSERT_GE(painted.areas.size(), 2u) << "the timer drew no new pictures";
  const QPointF origin = AgentCat::frameOrigin(6);
  const QRect frame = QRectF(origin, QSizeF(6 * agentCatColumns, 6 * agentCatRows)).toAlignedRect();
  for (const QRect& area : painted.areas) {
    EXPECT_NE(area, cat.rect());
    // A frame may shift by a pixel cell (a hop, a stretch).
    EXPECT_TRUE(frame.adjusted(-6, -6, 6, 6).contains(area)) << area.x() << "," << area.y() << " " << area.width()
                                                              << "x" << area.height();
  }
}

// A cat that comes back to a picture it drew lately draws it again as a
// new cat would: a change of fur or water in between is never mistaken
// for the old picture.
TEST_F(AgentCatView, APictureDrawnAgainMatchesANewCatsDrawing) {
  animate(false);
  AgentCat cat(*model, *wardrobe, 6);
  const QImage plain = grab(cat);
  CatOutfit gray;
  gray.fur = "gray";
  wear(gray);
  cat.tick();
  const QImage dressed = grab(cat);
  EXPECT_NE(dressed, plain);
  {
    AgentCat fresh(*model, *wardrobe, 6);
    EXPECT_EQ(grab(fresh), dressed);
  }
  add(AgentStatus::ready);
  EXPECT_NE(grab(cat), dressed) << "the water rose";
  model->setAgents({});
  settle();
  wear(CatOutfit::plain());
  cat.tick();
  EXPECT_EQ(grab(cat), plain);
}

TEST_F(AgentCatView, WaterLevels) {
  animate(true);
  const QColor water = agentStatusColor(AgentStatus::ready);
  {
    add(AgentStatus::working);
    AgentCat cat(*model, *wardrobe, 6);
    EXPECT_EQ(cat.scene().fill, 0);
    const QImage image = grab(cat, "water-0");
    EXPECT_FALSE(near(cell(image, 1, 7, 6), water));
  }
  add(AgentStatus::ready);  // one of two live sessions: 4 rows
  {
    AgentCat cat(*model, *wardrobe, 6);
    EXPECT_EQ(cat.scene().fill, 4);
    EXPECT_NEAR(cat.interval(), 1.0 / 30, 1e-3);
    const QImage image = grab(cat, "water-4");
    EXPECT_TRUE(near(cell(image, 1, 7, 6), water));
    EXPECT_TRUE(near(cell(image, 0, 1, 6), agentStatusColor(AgentStatus::working)));
  }
  for (const auto& [id, s] : AgentSessionTable(model->agents()))
    if (s.status == AgentStatus::working) model->removeAgent(id);
  {
    animate(false);
    AgentCat cat(*model, *wardrobe, 6);
    EXPECT_EQ(cat.scene().fill, 8);
    const QImage image = grab(cat, "water-8");
    EXPECT_TRUE(near(cell(image, 0, 0, 6), water));  // the whole fur under a flat surface
  }
}

TEST_F(AgentCatView, DoneWithWaterKeepsTheCalmBody) {
  animate(false);
  add(AgentStatus::ready, 3);
  add(AgentStatus::idle);
  AgentCat cat(*model, *wardrobe, 6);
  EXPECT_EQ(cat.mood(), AgentCatMood::done);
  EXPECT_EQ(cat.scene().fill, 4);
  const QImage image = grab(cat, "done-water");
  EXPECT_TRUE(near(cell(image, 0, 1, 6), nimbarCatCalmColor({}, false)));
  EXPECT_TRUE(near(cell(image, 1, 7, 6), agentStatusColor(AgentStatus::ready)));
}

TEST_F(AgentCatView, TheMouthIsCutFromTheCatNotTheBar) {
  animate(false);
  AgentCat cat(*model, *wardrobe, 6);
  // Pixel (19, 27) of the frame lies on the mouth's left stroke, inside the
  // muzzle's row of fur.
  const QPoint mouth = AgentCat::frameOrigin(6).toPoint() + QPoint(19, 27);
  const QPoint cheek = AgentCat::frameOrigin(6).toPoint() + QPoint(8, 27);
  const QImage alone = grab(cat, "mouth");
  EXPECT_LT(alone.pixelColor(mouth).alpha(), 100);
  EXPECT_EQ(alone.pixelColor(cheek).alpha(), 255);
  const QColor bar(0x12, 0x34, 0x56);
  EXPECT_TRUE(near(grab(cat, "mouth-on-bar", bar).pixelColor(mouth), bar, 40));
  add(AgentStatus::working);
  EXPECT_LT(grab(cat).pixelColor(mouth).alpha(), 100);
}

TEST_F(AgentCatView, WornLookReplacesThePixelCat) {
  animate(false);
  QImage look(32, 32, QImage::Format_ARGB32);
  look.fill(QColor(0, 200, 0));
  fs::create_directories(root / "skins" / "7");
  look.save(QString::fromStdString((root / "skins" / "7" / "calm.png").string()));
  test::writeText(root / "skins" / "7" / "skin.json", R"({"crops":{}})");
  CatOutfit outfit;
  outfit.skin = "7";
  wear(outfit);
  AgentCat cat(*model, *wardrobe, 2);
  // Drawing never decodes: the pixel cat shows until the look's frame is
  // read on the wardrobe's thread, and then the cat draws the look.
  EXPECT_FALSE(cat.scene().look);
  const QImage first = drawn(cat);
  EXPECT_FALSE(near(first.pixelColor(1, 1), QColor(0, 200, 0)));
  ASSERT_TRUE(test::waitUntil([&] { return cat.scene().look.has_value(); }, 60000));
  const QImage image = grab(cat, "look");
  // 14 x 14 sprite pixels centred on the 11 x 8 frame: the whole widget.
  EXPECT_EQ(cat.size(), QSize(28, 28));
  EXPECT_TRUE(near(image.pixelColor(1, 1), QColor(0, 200, 0)));
  EXPECT_TRUE(near(image.pixelColor(26, 26), QColor(0, 200, 0)));
}

TEST(CatSkinPicture, CropFillsACentredSquare) {
  // A 200 x 200 picture whose crop (0.25, 0.25, 0.5, 0.5) is red, blue around.
  QImage picture(200, 200, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  QPainter(&picture).fillRect(50, 50, 100, 100, Qt::red);
  QImage out(100, 80, QImage::Format_ARGB32);
  out.fill(Qt::transparent);
  QPainter p(&out);
  paintCatSkinImage(p, QRectF(0, 0, 100, 80), picture, QRectF(0.25, 0.25, 0.5, 0.5));
  p.end();
  out.save(renders() + "/crop-100x80.png");
  EXPECT_EQ(out.pixelColor(50, 40), QColor(Qt::red));
  EXPECT_EQ(out.pixelColor(11, 1), QColor(Qt::red));
  EXPECT_EQ(out.pixelColor(88, 78), QColor(Qt::red));
  EXPECT_EQ(out.pixelColor(5, 40).alpha(), 0);   // outside the square: cut off
  EXPECT_EQ(out.pixelColor(95, 40).alpha(), 0);
}

TEST(CatSkinPicture, PixelArtStaysSharp) {
  const auto checker = [](QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) image.setPixelColor(x, y, (x + y) % 2 ? Qt::white : Qt::black);
    return image;
  };
  const auto mixedShades = [](const QImage& image) {
    int mixed = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const int g = image.pixelColor(x, y).red();
        if (g > 20 && g < 235) ++mixed;
      }
    return mixed;
  };
  QImage sharp(192, 192, QImage::Format_ARGB32);
  sharp.fill(Qt::transparent);
  QPainter a(&sharp);
  paintCatSkinImage(a, QRectF(0, 0, 192, 192), checker({64, 64}), std::nullopt);
  a.end();
  EXPECT_EQ(mixedShades(sharp), 0);
  QImage smooth(195, 120, QImage::Format_ARGB32);
  smooth.fill(Qt::transparent);
  QPainter b(&smooth);
  paintCatSkinImage(b, QRectF(0, 0, 195, 120), checker({65, 40}), std::nullopt);
  b.end();
  EXPECT_GT(mixedShades(smooth), 0);
}

}  // namespace
}  // namespace nimbar

namespace nimbar {
namespace {

// The previews of the cat settings: the worn look's frame for a mood that
// has one, else the pixel cat (a clip mood too, while its clip has shown no
// picture).
TEST_F(AgentCatView, APreviewShowsTheWornLookElseThePixelCat) {
  const fs::path picked = host.home.path() / "picked";
  fs::create_directories(picked);
  QImage calm(20, 20, QImage::Format_ARGB32);
  calm.fill(QColor(255, 140, 0));
  ASSERT_TRUE(calm.save(QString::fromStdString((picked / "calm.png").string())));
  std::ofstream(picked / "working.mov") << "not decoded here";
  const auto id = wardrobe->importSkin({picked / "calm.png", picked / "working.mov"}, std::nullopt);
  ASSERT_TRUE(id);

  CatSettingsPreview preview(*wardrobe, AgentCatMood::calm, false, 6);
  preview.resize(120, 120);
  EXPECT_FALSE(preview.showsLook()) << "no look worn";
  auto* pixels = preview.findChild<CatPixelPreview*>();
  ASSERT_NE(pixels, nullptr);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(pixels);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role(), QAccessible::Graphic);
  EXPECT_EQ(a->text(QAccessible::Name), "Pixel cat");

  CatOutfit outfit;
  outfit.skin = id;
  wear(outfit);
  ASSERT_TRUE(test::waitUntil([&] { return preview.showsLook(); }, 60000)) << "the frame arrives";
  const QImage look = grab(preview, "preview-look");
  EXPECT_TRUE(near(look.pixelColor(60, 60), QColor(255, 140, 0)));
  preview.setMood(AgentCatMood::working);
  EXPECT_FALSE(preview.showsLook()) << "a clip that has shown no picture leaves the pixel cat";
  preview.setMood(AgentCatMood::waiting);
  EXPECT_TRUE(preview.showsLook()) << "a mood without files borrows calm";
}

}  // namespace
}  // namespace nimbar
