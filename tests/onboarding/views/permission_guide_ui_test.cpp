// The permission guide's window: its controls named by their texts, the
// emphasised names, the granted line, and a PNG for a person to look at.
#include "core/language.h"
#include "model/scheduler.h"
#include "onboarding/permissions/permission_guide.h"
#include "onboarding/views/app_tile.h"
#include "onboarding/views/permission_guide_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

// The tests build the guide's window and check it from within the process: its buttons, title and
// arrow in one, the tile's drag in the other. For the drag, DragRun swaps the tile's runDrag for a
// function that records what would be dragged and returns a chosen drop action, and mouse events
// sent to the tile set it off. The checks that follow each event read the result directly, without
// waiting. English is set first because names and titles are compared as text. Pictures are drawn
// over a light fill, without the window's own background, into a folder made on demand.
void save(QWidget& w, const char* name) {
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR "/renders/onboarding");
  QDir().mkpath(folder);
  QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(236, 236, 240));
  w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_TRUE(image.save(folder + "/" + name + ".png"));
}

TEST(PermissionGuideWindow, ShowsTheTileArrowLineAndButtons) {
  setNimbarEnglish(true);
  const auto texts = nimbarPermissionGuideTexts("accessibility");
  NimbarPermissionGuideWindow plain(PermissionKind::accessibility, texts, false);
  EXPECT_EQ(plain.size(), QSize(537, 112));
  std::vector<QString> names;
  for (auto* b : plain.findChildren<QAbstractButton*>()) names.push_back(b->accessibleName());
  // The whole list is compared, so any further button fails this too.
  EXPECT_EQ(names, std::vector<QString>{"Back"}) << "no Done button for a kind the system can check";
  const QString html = plain.titleLabel()->text();
  EXPECT_EQ(html.count("font-weight: 500"), 2) << html.toStdString();
  save(plain, "permission-guide");

  // The texts are still those for accessibility although the kind is system audio, which is why
  // the granted title below names Accessibility.
  NimbarPermissionGuideWindow audio(PermissionKind::systemAudio, texts, true);
  bool done = false;
  for (auto* b : audio.findChildren<QAbstractButton*>()) done |= b->accessibleName() == "Done";
  EXPECT_TRUE(done);
  // Narrowed from 537 pixels before the granted line is shown, so the saved picture has that line
  // at the smaller width.
  audio.resize(380, 112);
  audio.showGranted();
  EXPECT_FALSE(audio.arrowShown());
  // The closing tag right after the name shows that the emphasis ends before "allowed".
  EXPECT_TRUE(audio.titleLabel()->text().contains("Accessibility</span> allowed"));
  save(audio, "permission-guide-granted-narrow");
}

void mouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  const QPointF global = w.mapToGlobal(QPointF(at));
  // Qt keeps the button that caused an event apart from those held down: a move is caused by none,
  // even while the left one is held.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), global, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &event);
}

// A guide on screen whose window is the real one; the drag loop is the
// test's, answering with `result`.
struct DragRun {
  // Declared before the guide so that it is destroyed after it, as members go in reverse order.
  ManualScheduler clock;
  std::unique_ptr<PermissionGuide> guide;
  // Not owned here: the surface moves into the guide, so this pointer is good only while the guide
  // keeps its window.
  NimbarPermissionGuideWindow* window = nullptr;
  int drags = 0;
  QList<QUrl> urls;
  QSize picture;
  QPoint hotSpot;

  DragRun(PermissionKind kind, Qt::DropAction result) {
    PermissionGuideSources sources;
    sources.status = [](PermissionKind) { return 0; };
    sources.settingsWindows = [] { return PermissionSettingsWindows{}; };
    sources.mainScreen = [] { return std::optional<QRect>(QRect(0, 0, 1280, 800)); };
    auto surface = nimbarPermissionGuideWindows()(kind, nimbarPermissionGuideTexts("accessibility"), false);
    // Taken before the surface is moved away below. The cast is unchecked and relies on the
    // factory making this type of window.
    window = static_cast<NimbarPermissionGuideWindow*>(surface.get());
    // The function writes into this object through its address, so a DragRun must stay where it
    // was built. The result is captured by value because the parameter ends with the constructor.
    window->tile()->runDrag = [this, result](QDrag& drag) {
      ++drags;
      urls = drag.mimeData()->urls();
      picture = drag.pixmap().size();
      hotSpot = drag.hotSpot();
      return result;
    };
    guide = std::make_unique<PermissionGuide>(kind, nimbarPermissionGuideTexts("accessibility"), false, sources,
                                              std::move(surface), clock);
  }
};

TEST(PermissionGuideWindow, TileDragsTheApplicationOutAndEndsTheGuide) {
  setNimbarEnglish(true);
  struct Case {
    PermissionKind kind;
    bool buttonHeld;
    Qt::DropAction result;
    int drags;
    bool ended;
    const char* what;
  };
  const Case cases[] = {
      {PermissionKind::accessibility, true, Qt::CopyAction, 1, true, "copied into the list"},
      {PermissionKind::screenRecording, true, Qt::IgnoreAction, 1, false, "dropped nowhere"},
      {PermissionKind::accessibility, false, Qt::CopyAction, 0, false, "moved without the button"},
      {PermissionKind::microphone, true, Qt::CopyAction, 0, false, "a kind the list does not take"},
  };
  for (const Case& c : cases) {
    DragRun run(c.kind, c.result);
    NimbarAppTile& tile = *run.window->tile();
    EXPECT_EQ(tile.accessibleName(), "Zarn Nimbar") << c.what;
    EXPECT_EQ(tile.cursor().shape(), tile.draggable() ? Qt::OpenHandCursor : Qt::ArrowCursor) << c.what;
    // The press is at 20,20 and the moves go to 23,20 and 26,20, so the hot spot check below can
    // tell the pressed point from the moved ones.
    const QPoint at(20, 20);
    if (c.buttonHeld) mouse(tile, QEvent::MouseButtonPress, at, Qt::LeftButton);
    EXPECT_EQ(run.drags, 0) << "a press alone starts nothing: " << c.what;
    mouse(tile, QEvent::MouseMove, at + QPoint(3, 0), c.buttonHeld ? Qt::LeftButton : Qt::NoButton);
    // A second movement of the same press starts no second drag.
    mouse(tile, QEvent::MouseMove, at + QPoint(6, 0), c.buttonHeld ? Qt::LeftButton : Qt::NoButton);
    // Counted after both moves. The row dropped nowhere matters here, as its guide is still
    // running when the second move arrives.
    EXPECT_EQ(run.drags, c.drags) << c.what;
    EXPECT_EQ(run.guide->finished(), c.ended) << c.what;
    // An ended guide must also have stopped being the current one, and a running guide must still
    // be it.
    EXPECT_EQ(PermissionGuide::current() == nullptr, c.ended) << c.what;
    // Without a drag the recorded addresses, picture and hot spot were never filled in.
    if (!c.drags) continue;
    EXPECT_EQ(run.urls, QList<QUrl>{NimbarAppTile::applicationUrl()}) << c.what;
    // On an empty list value(0) gives an empty address, so this check fails rather than crashes.
    EXPECT_TRUE(run.urls.value(0).isLocalFile());
    EXPECT_EQ(run.picture, tile.size()) << "the tile's own picture follows the pointer";
    EXPECT_EQ(run.hotSpot, at) << "held where it was pressed";
  }
}

}  // namespace
