// Renders the agents tab over session fixtures and checks the pixels and
// widgets that show a fault. The PNGs go to <build>/renders/agents/.
#include "agents/list/agent_cursor.h"
#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_row_text.h"
#include "agents/list/agent_status_text.h"
#include "core/gui/colors.h"
#include "core/defaults_store.h"
#include "core/snapshot.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/agents/agent_card_column.h"
#include "panel/agents/agent_expanded_rows.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/agent_row.h"
#include "panel/agents/agent_virtual_list.h"
#include "panel/agents/desktop_access_notice.h"
#include "temp_home.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace nimbar {
namespace {

AgentSession fixture(int i, AgentStatus status) {
  static const char* sources[] = {"claude", "codex", "gemini", "kimi", "gajae", "opencode", "vibe", "unknown"};
  auto s = agentNewSession("s" + std::to_string(i), sources[i % 8], "/home/me/project" + std::to_string(i), status,
                           1'699'999'000 - i, 1'699'999'000 - i);
  s.prompt = "Make the build green " + std::to_string(i);
  if (i % 3 == 0) s.reply = "All tests pass now.";
  if (agentBusy(status)) s.tool = "Bash", s.detail = "cmake --build build";
  if (status == AgentStatus::failed) s.detail = "429 rate limit";
  if (status == AgentStatus::waiting) s.tool = "Edit", s.detail = "src/main.cpp";
  s.terminal = i % 2 ? "tmux" : "kitty";
  return s;
}

struct Tab {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  std::unique_ptr<AgentPanel> panel;

  explicit Tab(int sessions, bool hooks = true) {
    model.agentHooksInstalled = hooks;
    const AgentStatus statuses[] = {AgentStatus::working, AgentStatus::waiting, AgentStatus::ready, AgentStatus::failed,
                                    AgentStatus::idle, AgentStatus::question, AgentStatus::compacting, AgentStatus::ended};
    AgentSessionTable table;
    std::vector<std::string> order;
    for (int i = 0; i < sessions; ++i) {
      table[("s" + std::to_string(i))] = fixture(i, statuses[i % 8]);
      order.push_back("s" + std::to_string(i));
    }
    // Dragged into the fixture's order: the statuses mix on every screenful.
    model.agentManualOrderIds = order;
    model.setAgents(table);
    scheduler.advance(1);
    panel = std::make_unique<AgentPanel>(model);
    panel->setFixedWidth(420);
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    panel->adjustSize();
    const int h = panel->hasHeightForWidth() ? panel->heightForWidth(420) : panel->sizeHint().height();
    panel->resize(420, std::max(h, panel->sizeHint().height()));
    QApplication::processEvents();
  }
  QImage render(const std::string& name) {
    settle();
    QImage image(panel->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x1C, 0x1C, 0x1E));
    panel->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QDir().mkpath(QString(NIMBAR_BINARY_DIR) + "/renders/agents");
    image.save(QString(NIMBAR_BINARY_DIR) + "/renders/agents/" + QString::fromStdString(name) + ".png");
    return image;
  }
};

bool hasColorNear(const QImage& image, const QRect& area, const QColor& color, int tolerance = 40) {
  for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
    for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < tolerance)
        return true;
    }
  return false;
}

TEST(AgentPanelUi, RendersTabsOfManySizes) {
  for (int n : {0, 1, 12, 200}) {
    Tab tab(n);
    tab.render("agents-" + std::to_string(n));
    if (n == 0) {
      EXPECT_EQ(tab.panel->list(), nullptr);
      continue;
    }
    ASSERT_NE(tab.panel->list(), nullptr);
    EXPECT_LE(tab.panel->height(), agentListMaxHeight + 1);
    // Only rows within one viewport above and below exist as widgets.
    EXPECT_LE(tab.panel->findChildren<AgentRow*>().size(), n == 200 ? 30u : static_cast<size_t>(n));
  }
  Tab noHooks(3, false);
  noHooks.render("agents-no-hooks");
  EXPECT_TRUE(noHooks.panel->findChildren<AgentRow*>().isEmpty());
  EXPECT_NE(noHooks.panel->findChild<QAbstractButton*>("nimbar-agent-connect-button"), nullptr);
}

TEST(AgentPanelUi, StatusColoursCursorAndUnreadDot) {
  Tab tab(2);  // s0 working, s1 waiting
  auto unread = *tab.model.agentUnread;
  unread.insert("s1");
  tab.model.agentUnread = unread;
  tab.settle();
  const QImage image = tab.render("agents-unread");
  const auto rows = tab.panel->list()->mountedRows();
  ASSERT_EQ(rows.size(), 2u);
  AgentRow* waiting = rows[0]->session().id == "s1" ? rows[0] : rows[1];
  const QRect r = waiting->geometry().translated(waiting->parentWidget()->mapTo(tab.panel.get(), QPoint()));
  // The waiting cursor bar (x 42..58) and the unread dot near the avatar's corner.
  EXPECT_TRUE(hasColorNear(image, QRect(r.left() + 42, r.top(), 18, r.height()), agentStatusColor(AgentStatus::waiting)));
  EXPECT_TRUE(hasColorNear(image, QRect(r.left() + 30, r.top(), 12, r.height() / 2), nimbarColors().info));
}

// The "tmux" corner tag hangs off the avatar's corner and stops short of the
// status cursor: below the cursor, up to the texts, the row stays empty.
TEST(AgentPanelUi, TmuxCornerTagStaysClearOfTheCursor) {
  Tab tab(2);  // s1 runs in tmux
  const QImage image = tab.render("agents-tmux-corner");
  AgentRow* row = nullptr;
  for (AgentRow* r : tab.panel->list()->mountedRows())
    if (r->session().id == "s1") row = r;
  ASSERT_TRUE(row);
  const QRect r = row->geometry().translated(row->parentWidget()->mapTo(tab.panel.get(), QPoint()));
  const int cy = r.top() + qRound(agentRowBodyHeight(row->session()) / 2);
  const QColor background = image.pixelColor(r.left() + 60, r.top() + 1);
  const int cursorLeft = r.left() + int(agentRowInset + agentRowAvatar + agentCursorGap);
  // The tag itself is there, left of the cursor column.
  EXPECT_TRUE(hasColorNear(image, QRect(r.left() + 20, cy + 5, cursorLeft - r.left() - 20, 11), agentGray(), 60));
  for (int y = cy + qRound(agentCursorBox / 2) + 1; y <= cy + 16; ++y)
    for (int x = cursorLeft; x < r.left() + int(agentRowTextStart); ++x)
      ASSERT_EQ(image.pixelColor(x, y), background) << "at " << x - r.left() << "," << y - cy;
}

TEST(AgentPanelUi, OneSessionChangeRepaintsOneRow) {
  Tab tab(6);
  // Still rows: the second that passes below wakes no ticker.
  auto pref = *tab.model.pref;
  pref.pixelAnim = false;
  tab.model.pref = pref;
  tab.panel->show();
  tab.settle();
  auto rows = tab.panel->list()->mountedRows();
  ASSERT_EQ(rows.size(), 6u);
  std::map<std::string, int> before;
  for (auto* row : rows) before[row->session().id] = row->paintCount();
  auto changed = tab.model.agents().at("s2");
  changed.prompt = "Something new";
  tab.model.setAgent(changed);
  tab.scheduler.advance(1);
  tab.settle();
  std::vector<std::string> repainted;
  for (auto* row : tab.panel->list()->mountedRows())
    if (row->paintCount() > before[row->session().id]) repainted.push_back(row->session().id);
  EXPECT_EQ(repainted, std::vector<std::string>{"s2"});
}

// Paint counts of the list's mounted rows by session id.
std::map<std::string, int> paintCounts(AgentVirtualList* list) {
  std::map<std::string, int> counts;
  for (auto* row : list->mountedRows()) counts[row->session().id] = row->paintCount();
  return counts;
}

bool rowVisible(AgentVirtualList* list, AgentRow* row) {
  const int top = list->verticalScrollBar()->value();
  return row->y() + row->height() > top && row->y() < top + list->height();
}

void stillRows(Tab& tab) {
  auto pref = *tab.model.pref;
  pref.pixelAnim = false;
  tab.model.pref = pref;
}

TEST(AgentPanelUi, TickerRepaintsVisibleMovingRowsAtTheirOwnRate) {
  Tab tab(200);
  tab.panel->show();
  tab.settle();
  auto* list = tab.panel->list();
  EXPECT_DOUBLE_EQ(list->tickInterval(), agentBusyFrame);
  const auto before = paintCounts(list);
  for (int i = 0; i < 25; ++i) {  // one second
    tab.scheduler.advance(agentBusyFrame);
    QApplication::processEvents();
  }
  int busy = 0, blinking = 0, hidden = 0;
  for (auto* row : list->mountedRows()) {
    const int paints = row->paintCount() - before.at(row->session().id);
    const AgentStatus status = row->session().status;
    SCOPED_TRACE(row->session().id + " " + agentStatusColorKey(status));
    if (!rowVisible(list, row)) {
      ++hidden;
      EXPECT_EQ(paints, 0);  // mounted below the viewport: never woken
    } else if (agentBusy(status)) {
      ++busy;
      EXPECT_NEAR(paints, 25, 1);
    } else if (agentCursorBlinks(status)) {
      ++blinking;
      // Ticks at 10 a second, but the cursor comes or goes once or twice.
      EXPECT_GE(paints, 1);
      EXPECT_LE(paints, 2);
    } else {
      EXPECT_EQ(paints, 0);
    }
  }
  EXPECT_GT(busy, 0);
  EXPECT_GT(blinking, 0);
  EXPECT_GT(hidden, 0);
}

// Records the rectangles a widget is asked to repaint.
struct PaintLog : QObject {
  std::vector<QRect> rects;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }
};

TEST(AgentPanelUi, AMovingRowRepaintsOnlyItsAvatarAndCursor) {
  Tab tab(2);  // s0 working, s1 waiting
  tab.panel->show();
  tab.settle();
  for (auto* row : tab.panel->list()->mountedRows()) {
    SCOPED_TRACE(row->session().id);
    PaintLog log;
    row->installEventFilter(&log);
    for (int i = 0; i < 25; ++i) {
      tab.scheduler.advance(agentBusyFrame);
      QApplication::processEvents();
    }
    row->removeEventFilter(&log);
    ASSERT_FALSE(log.rects.empty());
    for (const QRect& r : log.rects) {
      EXPECT_LE(r.right(), agentRowTextStart) << "the texts stay untouched";
      EXPECT_LT(r.width(), row->width() / 2);
    }
  }
}

TEST(AgentPanelUi, StillRowsWakeOnlyForTheTimeTags) {
  Tab tab(8);
  stillRows(tab);
  tab.panel->show();
  tab.settle();
  auto* list = tab.panel->list();
  EXPECT_DOUBLE_EQ(list->tickInterval(), agentTimeTagFrame);
  const auto before = paintCounts(list);
  for (int i = 0; i < 29; ++i) {
    tab.scheduler.advance(1);
    QApplication::processEvents();
  }
  EXPECT_EQ(paintCounts(list), before);
  tab.scheduler.advance(1.5);
  QApplication::processEvents();
  for (auto* row : list->mountedRows()) EXPECT_EQ(row->paintCount(), before.at(row->session().id) + 1);
  // "16m" became "17m" above; 30 s later each tag still reads "17m".
  const auto after = paintCounts(list);
  tab.scheduler.advance(30);
  QApplication::processEvents();
  EXPECT_EQ(paintCounts(list), after) << "a time tag that reads the same repaints nothing";
}

// The host pushes a theme whose tones differ from the fallback only in the
// accent `orange`.
void pushThemeWithOrange(NimbarModel& model, const std::string& orange) {
  NimbarSnapshot snapshot = *model.snapshot;
  NimbarTone tone = NimbarTone::fallback();
  tone.orange = orange;
  snapshot.theme = NimbarTheme{tone, tone};
  model.receive(encodeNimbarSnapshot(snapshot).dump());
}

TEST(AgentPanelUi, ThemeTextSizeLanguageAndStatusColoursRepaintEveryRow) {
  Tab tab(6);
  stillRows(tab);
  tab.panel->show();
  tab.settle();
  auto* list = tab.panel->list();
  auto setPref = [&](const std::function<void(NimbarPreferences&)>& change) {
    auto pref = *tab.model.pref;
    change(pref);
    tab.model.pref = pref;
  };
  const bool english = nimbarEnglish();
  const struct {
    const char* name;
    std::function<void()> change;
    bool repaints;
  } cases[] = {
      {"light", [&] { setPref([](NimbarPreferences& p) { p.light = !p.light; }); }, true},
      {"text size", [&] { setPref([](NimbarPreferences& p) { p.fontPt = 12; }); }, true},
      {"theme accent", [&] { pushThemeWithOrange(tab.model, "#00ffff"); }, true},
      {"same theme again", [&] { pushThemeWithOrange(tab.model, "#00ffff"); }, false},
      {"language", [&] { setNimbarEnglish(!english); }, true},
      {"status colours", [&] { setPref([](NimbarPreferences& p) { p.agentStatusColors = "waiting=#ff00ff"; }); }, true},
      {"unrelated setting", [&] { setPref([](NimbarPreferences& p) { p.sound = !p.sound; }); }, false},
      {"sound style", [&] { setPref([](NimbarPreferences& p) { p.tone = "soft"; }); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = paintCounts(list);
    ASSERT_EQ(before.size(), 6u);
    c.change();
    tab.settle();
    for (const auto& [id, count] : paintCounts(list)) EXPECT_EQ(count > before.at(id), c.repaints) << id;
  }
  EXPECT_EQ(agentStatusColor(AgentStatus::waiting), QColor("#ff00ff"));
  setPref([](NimbarPreferences& p) { p.agentStatusColors = ""; });
  // Without a palette of its own the waiting row takes the theme's accent.
  EXPECT_TRUE(hasColorNear(tab.render("theme-accent"), tab.panel->rect(), QColor("#00ffff"), 20));
  pushThemeWithOrange(tab.model, NimbarTone::fallback().orange);
  setNimbarEnglish(english);
  QApplication::processEvents();
}

// A shown list that loses most of its sessions shrinks at once; its rows,
// mounted by the longer list, are not placed by it (a sanitizer build shows
// such a read past the shorter layout), only the rows it keeps, in place.
TEST(AgentPanelUi, AShownListThatShrinksPlacesOnlyTheRowsItKeeps) {
  Tab tab(12);
  tab.panel->show();
  tab.settle();
  ASSERT_GE(tab.panel->list()->mountedRows().size(), 6u);
  AgentSessionTable one;
  one["s4"] = tab.model.agents().at("s4");
  tab.model.setAgents(one);
  tab.scheduler.advance(1);
  tab.settle();
  const auto rows = tab.panel->list()->mountedRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front()->session().id, "s4");
  EXPECT_EQ(rows.front()->y(), 0);
  EXPECT_EQ(rows.front()->width(), tab.panel->list()->viewport()->width());
}

TEST(AgentPanelUi, RebuiltListRestoresItsOffsetAndTheBodyScrollAreas) {
  Tab tab(200);
  // The tab inside a scrolling body, between other content.
  QScrollArea body;
  body.setWidgetResizable(true);
  body.resize(440, 300);
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  auto spacer = [&] {
    auto* w = new QWidget(content);
    w->setFixedHeight(400);
    stack->addWidget(w);
  };
  spacer();
  AgentPanel* panel = tab.panel.release();
  stack->addWidget(panel);
  spacer();
  body.setWidget(content);
  body.show();
  auto settle = [] {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
  };
  settle();
  QPointer<AgentVirtualList> first = panel->list();
  ASSERT_TRUE(first);
  body.verticalScrollBar()->setValue(250);
  first->verticalScrollBar()->setValue(1000);
  settle();

  // Opening a session replaces the list; the body scrolls elsewhere meanwhile.
  tab.model.agentDetail = first->mountedRows().front()->session().id;
  settle();
  EXPECT_FALSE(first);
  body.verticalScrollBar()->setValue(0);
  tab.model.agentDetail = std::nullopt;
  settle();

  AgentVirtualList* second = panel->list();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->verticalScrollBar()->value(), 1000);
  EXPECT_EQ(body.verticalScrollBar()->value(), 250);
  // Restored once: scrolling afterwards is the user's.
  second->verticalScrollBar()->setValue(40);
  body.verticalScrollBar()->setValue(10);
  settle();
  EXPECT_EQ(second->verticalScrollBar()->value(), 40);
  EXPECT_EQ(body.verticalScrollBar()->value(), 10);
}

TEST(AgentPanelUi, OpenedSessionKeepsTheRowsAboveWhereTheyWereAndMountsThemLazily) {
  Tab tab(200);
  QScrollArea body;
  body.setWidgetResizable(true);
  body.resize(440, 300);
  AgentPanel* panel = tab.panel.release();
  body.setWidget(panel);
  body.show();
  auto settle = [] {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
  };
  settle();
  AgentVirtualList* list = panel->list();
  ASSERT_TRUE(list);
  list->verticalScrollBar()->setValue(3000);
  settle();
  AgentRow* topRow = nullptr;
  for (AgentRow* row : list->mountedRows())
    if (row->geometry().bottom() > 3000 && (!topRow || row->y() < topRow->y())) topRow = row;
  ASSERT_NE(topRow, nullptr);
  const std::string opened = topRow->session().id;
  const int rowTop = topRow->y();

  tab.model.agentDetail = opened;
  settle();
  QPointer<AgentExpandedRows> above = panel->findChild<AgentExpandedRows*>();
  ASSERT_TRUE(above);
  const auto rowsAbove = tab.model.agentRowsAbove(opened).size();
  ASSERT_GT(rowsAbove, 20u);
  // The body now scrolls the rows; it went to the list's offset, so the
  // opened row stays where it was on screen.
  EXPECT_EQ(body.verticalScrollBar()->value(), 3000);
  EXPECT_EQ(above->height(), rowTop - 2);
  // Only the rows within a viewport of the visible part are built.
  EXPECT_GT(above->mountedCount(), 0);
  EXPECT_LT(above->mountedCount(), static_cast<int>(rowsAbove) / 2);
  // (The mount window clamps the offset to the rows' own height, so it reaches
  // at most two viewports up.)
  for (AgentRow* row : above->mountedRows()) EXPECT_GT(row->geometry().bottom(), 3000 - 2 * 300);

  // Scrolling the body up mounts the first rows; a rebuild while the session
  // stays open leaves the body's offset alone.
  body.verticalScrollBar()->setValue(0);
  settle();
  ASSERT_TRUE(above);
  ASSERT_FALSE(above->mountedRows().empty());
  EXPECT_EQ(above->mountedRows().front()->session().id, tab.model.agentRowsAbove(opened).front().id);
  tab.model.agentHookError = "rebuild";
  settle();
  EXPECT_EQ(body.verticalScrollBar()->value(), 0);
}

// A rebuild of an opened session that changes only what its pieces show
// (another session's hook event) keeps the rows above it and the note of
// the sessions below: its column is left as it stands, the rows show the
// new records, and the note is made again only for another count.
TEST(AgentPanelUi, AnOpenedSessionsRebuildLeavesItsColumnAsItStands) {
  fillAgentSessionNoticeSlots();
  Tab tab(8);
  tab.model.agentDetail = std::string("s3");
  tab.settle();
  auto* column = tab.panel->findChild<AgentCardColumn*>("nimbar-agent-opened");
  ASSERT_NE(column, nullptr);
  const std::vector<QWidget*> shown = column->widgets();
  auto* above = tab.panel->findChild<AgentExpandedRows*>();
  ASSERT_NE(above, nullptr);
  ASSERT_EQ(tab.model.agentRowsAbove("s3").size(), 3u);
  auto* note = tab.panel->findChild<QAbstractButton*>("nimbar-agent-hidden-sessions");
  ASSERT_NE(note, nullptr);
  const QString count = note->accessibleName();

  auto changed = tab.model.agents().at("s1");
  changed.prompt = "Now the docs";
  changed.updated += 1;
  tab.model.setAgent(changed);
  tab.settle();
  EXPECT_EQ(column->widgets(), shown) << "the opened view's pieces were made again";
  bool updated = false;
  for (AgentRow* row : above->mountedRows())
    if (row->session().id == "s1") updated = row->session().prompt == "Now the docs";
  EXPECT_TRUE(updated) << "a row above shows the session's old record";

  auto table = tab.model.agents();
  table.erase("s7");
  tab.model.setAgents(table);
  tab.settle();
  note = tab.panel->findChild<QAbstractButton*>("nimbar-agent-hidden-sessions");
  ASSERT_NE(note, nullptr);
  EXPECT_NE(note->accessibleName(), count) << "the note counts the sessions below as they were";
  agentPanelSlots() = {};
}

TEST(AgentPanelUi, MouseDragReordersAndSavesManualOrder) {
  Tab tab(3);
  auto* list = tab.panel->list();
  tab.panel->show();
  tab.settle();
  auto rows = list->mountedRows();
  ASSERT_EQ(rows.size(), 3u);
  AgentRow* first = rows[0];
  const std::string id = first->session().id;
  const QPointF start(60, 10);
  auto send = [&](QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
    QMouseEvent e(type, local, first->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(first, &e);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  for (double dy = 4; dy <= 160; dy += 12) send(QEvent::MouseMove, start + QPointF(0, dy), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, start + QPointF(0, 160), Qt::NoButton);
  const auto saved = DefaultsStore::shared().value(nimbarAgentManualOrderKey);
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->size(), 3u);
  EXPECT_EQ(saved->back(), id);
  // A click right after the drag does nothing.
  EXPECT_FALSE(tab.model.agentDetail->has_value());
  tab.model.clickAgentRow(id, 1, true);
  EXPECT_FALSE(tab.model.agentDetail->has_value());
}

}  // namespace
}  // namespace nimbar

namespace nimbar {
namespace {

// Rows, their hover controls and the footer all carry names a screen reader reads.
// The opened session's chevron shows without the pointer; the pointer
// coming onto the row to click it brings the archive button, which must
// not push the chevron aside (the click would land on the row and jump).
TEST(AgentPanelUi, TheOpenedRowsChevronStaysPutWhenThePointerComes) {
  Tab tab(3);
  tab.model.toggleAgentDetail("s2", false);
  tab.settle();
  AgentRow* row = nullptr;
  for (auto* r : tab.panel->findChildren<AgentRow*>())
    if (r->session().id == "s2" && r->isVisibleTo(tab.panel.get())) row = r;
  ASSERT_TRUE(row);
  QAbstractButton* chevron = nullptr;
  for (auto* b : row->findChildren<QAbstractButton*>())
    if (b->accessibleName() == "Collapse session" && b->isVisibleTo(row)) chevron = b;
  ASSERT_TRUE(chevron);
  const QRect before = chevron->geometry();
  QEnterEvent enter(QPointF(before.center()), QPointF(before.center()), QPointF(row->mapToGlobal(before.center())));
  QApplication::sendEvent(row, &enter);
  ASSERT_TRUE(row->hovering());
  EXPECT_EQ(chevron->geometry(), before);
}

TEST(AgentPanelUi, EveryControlHasAnAccessibleName) {
  Tab tab(12);
  ASSERT_FALSE(tab.panel->findChildren<AgentRow*>().empty());
  tab.model.agentRowHovered = std::string("s0");  // shows the row's hover controls
  tab.settle();
  for (auto* control : tab.panel->findChildren<QAbstractButton*>())
    EXPECT_FALSE(control->accessibleName().isEmpty())
        << control->metaObject()->className() << " " << control->objectName().toStdString();
}

// Tab reaches a session row and the "Show all" footer (a click does not);
// each draws the focus ring while it has the keyboard.
TEST(AgentPanelUi, RowsAndTheShowAllFooterDrawTheFocusRing) {
  Tab tab(6);
  tab.model.agentAttentionOnly = true;
  tab.settle();
  tab.panel->show();
  QApplication::setActiveWindow(tab.panel.get());
  const QColor ring(10, 132, 255);
  QAbstractButton* footer = nullptr;
  for (auto* button : tab.panel->findChildren<QAbstractButton*>())
    if (button->isVisibleTo(tab.panel.get()) && button->accessibleName().startsWith("Show all")) footer = button;
  const auto rows = tab.panel->findChildren<AgentRow*>();
  ASSERT_TRUE(footer && !rows.empty());
  for (QAbstractButton* control : {static_cast<QAbstractButton*>(rows.front()), footer}) {
    SCOPED_TRACE(control->accessibleName().toStdString());
    EXPECT_EQ(control->focusPolicy(), Qt::TabFocus);
    const QRect place(control->mapTo(tab.panel.get(), QPoint(0, 0)), control->size());
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    EXPECT_FALSE(hasColorNear(tab.render("focus-ring-none"), place, ring, 30));
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    EXPECT_TRUE(hasColorNear(tab.render(std::string("focus-ring-") + control->metaObject()->className()), place, ring, 30));
  }
}

}  // namespace
}  // namespace nimbar
