// The first-run windows on a real X server without a compositor: the card
// window's rounded corners and clear margins show what lies behind it, and
// the permission guide's tile drags into another program's window.
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/permissions/permission_guide.h"
#include "onboarding/views/app_tile.h"
#include "onboarding/views/onboarding_windows.h"
#include "onboarding/views/permission_guide_window.h"
#include "temp_home.h"
#include "x11_test_app.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
using Step = NimbarOnboardingStep;

namespace {

// Both tests judge real windows from outside: one reads screenshots of the first-run flow over a
// red wall, the other lets xdotool drag the guide's tile into a second process. That process is
// this same executable started with --drop-target, so main picks between the drop window and the
// test runner. The drop window writes the addresses it receives to a file in the test's temporary
// home, and the test reads it back after ending the process. Without the private display both
// tests are skipped, and the drag test also needs xdotool.
const QColor behind(200, 40, 40);

// A plain full-screen window in one colour, under everything else.
std::unique_ptr<QWidget> wall() {
  auto w = std::make_unique<QWidget>();
  w->setWindowFlags(Qt::FramelessWindowHint);
  w->setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, behind);
  w->setPalette(palette);
  w->setGeometry(0, 0, 1280, 800);
  w->show();
  // The caller holds the pointer for as long as the wall must stay, since deleting the widget
  // takes its window off the screen.
  return w;
}

// Each channel may differ by at most 11: against the wall's red of 200, 211 still matches and 212
// does not.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
}

TEST(OnboardingWindowX11, ShowsTheSkyAndCornersShowWhatLiesBehind) {
  if (privateDisplay().empty()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  TempHome home;
  DefaultsStore store(home / "defaults.json");
  ManualScheduler clock;
  NimbarOnboardingHost neutral;
  // The windows need a flow to be built on, so the flow starts with a neutral host and gets the
  // windows as its host afterwards.
  NimbarOnboarding flow(neutral, {&store, &store}, clock, false);
  NimbarOnboardingWindows windows(flow);
  windows.reducesMotion = [] { return true; };
  flow.setHost(windows);
  auto background = wall();
  settle(300);

  // The welcome covers the screen and shows the sky (its glows), not black.
  flow.show(false, false);
  settle(800);
  const QImage welcome =
      screenshot(privateDisplay(), test::binaryDir().parent_path() / "renders" / "onboarding-x11-welcome.png");
  ASSERT_FALSE(welcome.isNull());
  // Sums the blue share, 0 to 1, over a patch of 200 by 200 pixels. The mean must pass 0.1, about
  // 26 of 255, while plain black gives 0.
  double blue = 0;
  for (int y = 450; y < 650; ++y)
    for (int x = 100; x < 300; ++x) blue += welcome.pixelColor(x, y).blueF();
  EXPECT_GT(blue / (200 * 200), 0.1);

  flow.go(Step::connect, false);
  settle(800);
  screenshot(privateDisplay(), test::binaryDir().parent_path() / "renders" / "onboarding-x11-connect.png");
  flow.go(Step::first, false);
  settle(800);
  // The window's geometry is in screen coordinates, so its points serve directly as pixel
  // positions in the full screenshot.
  const QRect frame = windows.window()->geometry();
  const QImage shot = screenshot(privateDisplay(), home / "first.png");
  ASSERT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((test::binaryDir().parent_path() / "renders" / "onboarding-x11-first.png").string()));
  struct Case {
    QPoint at;
    bool shows;
    const char* where;
  };
  // The clear margin's width. The corner points lie one pixel further in on both axes, where a
  // square card would cover the wall and a rounded one does not. With a left edge of 100 and a
  // width of 600 they fall at x 133 and 666, as the right edge is 699.
  const int m = 32;
  const Case cases[] = {
      {frame.topLeft() + QPoint(4, 4), true, "the margin"},
      {frame.topLeft() + QPoint(m + 1, m + 1), true, "the card's rounded corner"},
      {frame.topRight() + QPoint(-m - 1, m + 1), true, "the other corner"},
      {frame.bottomLeft() + QPoint(m + 1, -m - 1), true, "a lower corner"},
      {frame.center(), false, "the card"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(near(shot.pixelColor(c.at), behind), c.shows) << c.where << " " << shot.pixelColor(c.at).name().toStdString();
  flow.finish();
}

// Another program's window that takes dropped files, copying them, and
// writes their addresses to a file.
class DropTarget : public QWidget {
 public:
  explicit DropTarget(QString out) : out_(std::move(out)) {
    setAcceptDrops(true);
    setWindowFlags(Qt::FramelessWindowHint);
    // The lower half of the screen. The test gives the guide a main screen of only the upper 400
    // rows, which keeps the two apart.
    setGeometry(0, 400, 1280, 400);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    // Qt sends the later move and drop events only to a widget that accepted the enter event.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
  void dropEvent(QDropEvent* event) override {
    // Naming the copy here, whatever action was proposed, makes the drag's source receive a copy
    // as its result.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    QFile file(out_);
    // One address per line. The file closes as the handler returns, so killing the process later
    // loses nothing.
    if (file.open(QIODevice::WriteOnly))
      for (const QUrl& url : event->mimeData()->urls()) file.write(url.toString().toUtf8() + "\n");
  }

 private:
  QString out_;
};

int runDropTarget(int argc, char** argv, const char* out) {
  QApplication app(argc, argv);
  DropTarget target(QString::fromUtf8(out));
  target.show();
  return app.exec();
}

TEST(OnboardingWindowX11, GuideTileDragsIntoAnotherProgram) {
  if (privateDisplay().empty()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (!xdotool("version")) NIMBAR_SKIP_MISSING_TOOL("xdotool not available");
  setNimbarEnglish(true);
  TempHome home;
  const QString dropped = QString::fromStdString((home / "dropped.txt").string());
  QProcess target;
  target.start(QCoreApplication::applicationFilePath(), {"--drop-target", dropped});
  ASSERT_TRUE(target.waitForStarted());
  // A started process does not yet have its window up, so the target gets time to show it.
  settle(1500);

  ManualScheduler clock;
  PermissionGuideSources sources;
  // These sources give the same answers throughout, so no change in them can end the guide during
  // the drag.
  sources.status = [](PermissionKind) { return 0; };
  sources.settingsWindows = [] { return PermissionSettingsWindows{}; };
  sources.mainScreen = [] { return std::optional<QRect>(QRect(0, 0, 1280, 400)); };
  const auto texts = nimbarPermissionGuideTexts("accessibility");
  PermissionGuide guide(PermissionKind::accessibility, texts, false, sources,
                        nimbarPermissionGuideWindows()(PermissionKind::accessibility, texts, false), clock);
  settle(800);
  // Top-level widgets are not children of the application object, so the loop below searches each
  // one until a tile is found.
  auto* tile = qApp->findChild<NimbarAppTile*>();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!tile) tile = w->findChild<NimbarAppTile*>();
  ASSERT_TRUE(tile);
  const QPoint from = tile->mapToGlobal(tile->rect().center());

  // The pointer presses on the tile, moves down into the other window and
  // lets go there, while this program's loop runs the drag.
  const std::string script = "sh -c 'DISPLAY=" + privateDisplay() + " xdotool mousemove " +
                             std::to_string(from.x()) + " " + std::to_string(from.y()) +
                             " sleep 0.3 mousedown 1 sleep 0.3 mousemove_relative 8 8 sleep 0.3 "
                             "mousemove 640 560 sleep 0.4 mousemove 650 600 sleep 0.4 mousemove 660 610 sleep 0.4 "
                             "mouseup 1' >/dev/null 2>&1 &";
  // The trailing ampersand lets the shell return at once, leaving this thread free to run the
  // drag. A result of 0 therefore tells only that the script was launched.
  ASSERT_EQ(std::system(script.c_str()), 0);
  // The script's own pauses add up to 2.1 seconds, well within this limit.
  EXPECT_TRUE(waitUntil([&] { return guide.finished(); }, 10000)) << "a copy into another program ends the guide";
  // The guide can end before the other process has written its file, so wait a little before
  // killing it.
  settle(300);
  target.kill();
  target.waitForFinished();
  QFile file(dropped);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "nothing was dropped";
  EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed(), NimbarAppTile::applicationUrl().toString());
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the test runner, or the child would run the tests instead of opening the drop
  // window.
  if (argc == 3 && std::string(argv[1]) == "--drop-target") return runDropTarget(argc, argv, argv[2]);
  return nimbar::test::runOnPrivateX11(argc, argv, true);
}
