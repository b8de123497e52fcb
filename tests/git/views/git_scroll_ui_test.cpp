// The Git tab's scrolling: the overlay bar (no room taken, shown while
// scrolling, kept after a style change) and the pinned group headers of
// the files list (placement, reuse by key, fill and hairline, gutter,
// clicks, hover).
#include "git_panel_fixture.h"

#include "git/views/git_preview_window.h"
#include "git/views/git_scroll_views.h"
#include "git/views/git_view_metrics.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>
#include <QTextEdit>

using namespace nimbar;

namespace {

QWidget* tallContent(int height) {
  auto* content = new QWidget;
  content->setFixedSize(300, height);
  return content;
}

TEST(GitOverlayScroll, BarLiesOverTheEdgeWhileScrolling) {
  GitOverlayScrollView view;
  view.setWidget(tallContent(1000));
  view.resize(300, 200);
  view.show();
  QCoreApplication::processEvents();
  auto* probe = gitOverlayProbe(&view);
  ASSERT_TRUE(probe);
  EXPECT_EQ(gitOverlayProbe(&view), probe);  // one probe an area
  // No room taken: the viewport keeps the whole width.
  EXPECT_EQ(view.viewport()->width(), 300);
  EXPECT_FALSE(probe->bar()->isVisible());
  view.verticalScrollBar()->setValue(100);
  EXPECT_TRUE(probe->bar()->isVisible());
  EXPECT_EQ(probe->bar()->width(), int(gitOverlayScrollerWidth));
  EXPECT_EQ(probe->bar()->geometry().right(), view.viewport()->geometry().right());
  EXPECT_GT(probe->bar()->thumb().top(), 0);
  EXPECT_TRUE(test::waitUntil([&] { return !probe->bar()->isVisible(); }, 3000));

  // A style that brings scroll bars back is undone.
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view.setStyle(QStyleFactory::create("Fusion"));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // A text area configured the Git way gets the same bar.
  QTextEdit text;
  gitConfigureScroll(&text);
  EXPECT_EQ(text.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(gitOverlayProbe(&text)->bar());
}

struct Pinned : QObject {
  GitFilesScrollView view;
  int toggles = 0;
  int menus = 0;
  std::vector<bool> hovers;
  Pinned() {
    view.setWidget(tallContent(800));
    view.resize(320, 200);
    view.makeHeaderCell = [](QWidget* parent) -> QWidget* {
      auto* cell = new QLabel("Staged Changes", parent);
      cell->setObjectName("header-cell");
      return cell;
    };
    view.show();
    QCoreApplication::processEvents();
  }
  void pin(const std::vector<std::string>& keys) {
    std::vector<GitPinnedEntry> entries;
    for (const auto& key : keys) entries.push_back({key, 26, QRectF(28, 3, 0, 22)});
    view.setPinned(entries, Qt::black, Qt::white, [this](GitPinnedGroupRow& row, const std::string&) {
      row.setExpanded(true);
      row.toggle = [this] { ++toggles; };
      row.makeMenu = [this] {
        ++menus;
        return std::vector<GitMenuEntry>{};
      };
      row.hovered = [this](bool on) { hovers.push_back(on); };
    });
  }
};

TEST(GitPinnedHeaders, PlacementReuseAndEvents) {
  Pinned p;
  p.pin({});
  EXPECT_FALSE(p.view.pinnedHost()->isVisible());

  p.pin({"g:staged", "g:changes"});
  ASSERT_EQ(p.view.pinnedRows().size(), 2u);
  auto* staged = p.view.pinnedRows()[0];
  auto* changes = p.view.pinnedRows()[1];
  EXPECT_TRUE(p.view.pinnedHost()->isVisible());
  EXPECT_EQ(p.view.pinnedHost()->geometry(), QRect(p.view.viewport()->geometry().topLeft(), QSize(320, 52)));
  EXPECT_EQ(staged->geometry(), QRect(0, 0, 320, 26));
  EXPECT_EQ(changes->geometry(), QRect(0, 26, 320, 26));
  EXPECT_EQ(staged->cell()->geometry(), QRect(28, 3, 292, 22));
  EXPECT_EQ(staged->scrollbarGutter, gitOverlayScrollerWidth);

  // Reuse by key: the same header again, the other only taken out.
  p.pin({"g:staged"});
  EXPECT_EQ(p.view.pinnedRows()[0], staged);
  EXPECT_FALSE(changes->isVisible());
  EXPECT_EQ(p.view.cachedRows().size(), 2u);
  p.pin({"g:staged", "g:changes"});
  EXPECT_EQ(p.view.pinnedRows()[1], changes);

  // Fill and hairline by pixel.
  QImage image = staged->grab().toImage();
  EXPECT_EQ(QColor(image.pixel(200, 2)), QColor(Qt::black));
  const QColor hair(image.pixel(200, 25));
  EXPECT_GT(hair.red(), 10);
  EXPECT_LT(hair.red(), 80);

  // The gutter lets a click through; elsewhere a click toggles, a right
  // click asks for the menu; the pointer shows the hover.
  EXPECT_EQ(staged->hit(QPoint(317, 10)), nullptr);
  EXPECT_EQ(staged->hit(QPoint(10, 10)), staged);
  QTest::mouseClick(staged, Qt::LeftButton, {}, QPoint(317, 10));
  EXPECT_EQ(p.toggles, 0);
  QTest::mouseClick(staged, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(p.toggles, 1);
  QTest::mousePress(staged, Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_EQ(p.menus, 1);
  p.hovers.clear();
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(staged, &enter);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(staged, &leave);
  EXPECT_EQ(p.hovers, (std::vector<bool>{true, false}));

  // A toggle that makes the list configure its header again (the focus
  // moves, the headers are rebuilt) still has its captures while it runs.
  static std::weak_ptr<std::string> watched;
  static bool capturesAlive = false;
  auto token = std::make_shared<std::string>("g:staged");
  watched = token;
  staged->toggle = [&p, token] {
    p.pin({"g:staged", "g:changes"});
    capturesAlive = !watched.expired();
  };
  token.reset();
  QTest::mouseClick(staged, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(capturesAlive);

  // Scrolling asks the list for its headers again.
  int asked = 0;
  p.view.refreshPinned = [&] { ++asked; };
  p.view.verticalScrollBar()->setValue(1);
  EXPECT_GE(asked, 1);
}

}  // namespace
