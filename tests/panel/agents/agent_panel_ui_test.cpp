// Renders the agents tab over session fixtures and checks the pixels and
// widgets that show a fault. The PNGs go to <build>/renders/agents/.
#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_status_text.h"
#include "core/colors.h"
#include "core/defaults_store.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/agent_row.h"
#include "panel/agents/agent_virtual_list.h"
#include "temp_home.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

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
    model.installAgentListHooks();
    model.agentHooksInstalled = hooks;
    const AgentStatus statuses[] = {AgentStatus::working, AgentStatus::waiting, AgentStatus::ready, AgentStatus::failed,
                                    AgentStatus::idle, AgentStatus::question, AgentStatus::compacting, AgentStatus::ended};
    AgentSessionTable table;
    for (int i = 0; i < sessions; ++i) table[("s" + std::to_string(i))] = fixture(i, statuses[i % 8]);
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

TEST(AgentPanelUi, OneSessionChangeRepaintsOneRow) {
  Tab tab(6);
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
