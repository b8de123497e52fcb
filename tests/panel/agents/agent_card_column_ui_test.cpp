// The column of the agents tab's rows and cards: children placed top to
// bottom at its width with its spacing, hidden ones left out, its height as
// its enclosing layout asks for it, and a child that grows placed again once
// the turn is over, or once the column shows again.
#include "panel/agents/agent_card_column.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// The turns a change takes to reach the enclosing layout: the column's own
// pass, then the host's.
void settle() {
  for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
}

QWidget* fixedBox(int height) {
  auto* box = new QWidget;
  box->setFixedHeight(height);
  return box;
}

// A column with a spacing of 2 at the top of a window of its own.
struct ColumnHost {
  QWidget host;
  AgentCardColumn* column = new AgentCardColumn(2);

  ColumnHost() {
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(column);
    layout->addStretch(1);
  }

  // Shows the window `height` high and 300 wide, the column holding `children`.
  void show(const std::vector<QWidget*>& children, int height) {
    column->setWidgets(children);
    host.resize(300, height);
    host.show();
    settle();
  }
};

TEST(AgentCardColumn, PlacesItsChildrenInOrderAndReportsTheirHeight) {
  ColumnHost window;
  auto* column = window.column;
  auto* first = fixedBox(30);
  auto* hidden = fixedBox(50);
  auto* wrapped = new QLabel(QString("words ").repeated(60));
  wrapped->setWordWrap(true);
  auto* last = fixedBox(10);
  hidden->hide();
  window.show({first, hidden, wrapped, last}, 1200);

  EXPECT_EQ(first->geometry(), QRect(0, 0, 300, 30));
  EXPECT_FALSE(hidden->isVisible()) << "a child hidden on purpose stays hidden";
  const int text = wrapped->heightForWidth(300);
  EXPECT_GT(text, wrapped->fontMetrics().height()) << "the text wraps at the column's width";
  EXPECT_EQ(wrapped->geometry(), QRect(0, 32, 300, text));
  EXPECT_EQ(last->geometry(), QRect(0, 34 + text, 300, 10));
  EXPECT_EQ(column->heightForWidth(300), 44 + text);
  EXPECT_EQ(column->height(), 44 + text) << "the enclosing layout gives it the height it asks for";

  // Grown, shown and reordered: placed again once the turn is over.
  first->setFixedHeight(40);
  hidden->show();
  settle();
  EXPECT_EQ(hidden->geometry(), QRect(0, 42, 300, 50));
  EXPECT_EQ(column->height(), 106 + text);
  column->setWidgets({last, first});
  settle();
  EXPECT_EQ(last->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(first->geometry().topLeft(), QPoint(0, 12));
  EXPECT_EQ(column->height(), 52);

  // A minimum height holds room below the children.
  column->setMinimumHeight(200);
  settle();
  EXPECT_EQ(column->height(), 200);
  EXPECT_EQ(last->geometry().topLeft(), QPoint(0, 0));
}

// Children that change while the column is hidden (the panel collapsed)
// are placed, and the column's height follows, as soon as it shows again.
TEST(AgentCardColumn, PlacesWhatChangedWhileItWasHiddenWhenItShows) {
  ColumnHost window;
  auto* column = window.column;
  auto* grown = fixedBox(30);
  auto* hidden = fixedBox(20);
  auto* shown = fixedBox(40);
  auto* last = fixedBox(10);
  shown->hide();
  window.show({grown, hidden, shown, last}, 600);
  ASSERT_EQ(last->geometry(), QRect(0, 54, 300, 10));

  window.host.hide();
  grown->setFixedHeight(60);
  hidden->hide();
  shown->show();
  settle();
  window.host.show();
  settle();
  EXPECT_EQ(grown->geometry(), QRect(0, 0, 300, 60));
  EXPECT_EQ(shown->geometry(), QRect(0, 62, 300, 40));
  EXPECT_EQ(last->geometry(), QRect(0, 104, 300, 10));
  EXPECT_EQ(column->height(), 114);
}

}  // namespace
}  // namespace nimbar
