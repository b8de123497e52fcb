// The task finder offscreen: trimming, at most five matches, the add row,
// Return, and the swap a match row sends.
#include "model/nimbar_model.h"
#include "model_host.h"
#include "panel/views/task_finder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using test::ModelHost;
using json = nlohmann::json;

// A key as the keyboard sends it to the field.
void key(QWidget* w, int code, const QString& text = {}) {
  // sendEvent delivers at once and does not take ownership, so the events can live on the stack.
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

// The finder works on the host's model, so it is declared last and destroyed first.
struct Finder : ::testing::Test {
  ModelHost host;
  NimbarModel* model = nullptr;
  std::unique_ptr<NimbarTaskFinder> finder;

  void SetUp() override {
    model = &host.make();
    json tasks = json::array();
    // Seven open titles contain "report", two more than the finder may list, so the limit shows.
    // The done task must not be offered at all, and "Groceries" is the one match for "groc".
    for (int i = 0; i < 7; ++i) tasks.push_back(ModelHost::task("r" + std::to_string(i), {{"title", "report part " + std::to_string(i)}}));
    tasks.push_back(ModelHost::task("done", {{"title", "Report finished"}, {"done", true}}));
    tasks.push_back(ModelHost::task("running", {{"title", "Report running"}}));
    tasks.push_back(ModelHost::task("other", {{"title", "Groceries"}}));
    // The running timer "tm" is what a match row swaps the task of, so the swap test depends on
    // it.
    model->receive(ModelHost::snapshotJson(
        {{"revision", 2},
         {"tasks", tasks},
         {"timer", {{"id", "tm"}, {"title", "x"}, {"status", "running"}, {"mode", "focus"}, {"remainingMs", 1000},
                    {"durationMs", 2000}, {"target", {{"taskId", "running"}}}}}}));
    finder = std::make_unique<NimbarTaskFinder>(*model);
    finder->resize(360, 240);
    finder->show();
  }

  QStringList rows() {
    // processEvents() alone does not carry out deleteLater() when no event loop is running.
    // Without this line, rows from an earlier query could still be found among the children.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QStringList out;
    for (auto* b : finder->findChildren<QAbstractButton*>())
      if (b->isVisibleTo(finder.get())) out << b->accessibleName();
    return out;
  }
  void type(const QString& text) {
    finder->field()->clear();
    // The query is kept in the model as well as in the field, so both are emptied before the next
    // text.
    model->taskQuery = "";
    // The line edit inserts the event's text, not its key code, so Key_A can stand for every
    // character but the space.
    for (const QChar c : text) key(finder->field(), c == ' ' ? Qt::Key_Space : Qt::Key_A, c);
  }
};

TEST_F(Finder, ListsAtMostFiveOpenMatchesAndAlwaysTheAddRow) {
  struct Case {
    QString typed;
    QStringList expected;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"  groc  ", {"Groceries", QStringLiteral("New task “groc”")}},
      {"REPORT",
       {"report part 0", "report part 1", "report part 2", "report part 3", "report part 4",
        QStringLiteral("New task “REPORT”")}},
      {"Groceries", {"Groceries", QStringLiteral("New task “Groceries”")}},
  };
  // An empty or blank query gives no rows, not even the add row. "REPORT" gives six: five matches
  // regardless of case, then the add row with the text as typed.
  for (const auto& c : cases) {
    type(c.typed);
    EXPECT_EQ(rows(), c.expected) << c.typed.toStdString();
  }
  // save() does not create directories, so the path is made first. The picture is for looking at;
  // nothing here compares it.
  QDir().mkpath(NIMBAR_BINARY_DIR "/renders/map");
  type("report");
  finder->resize(finder->sizeHint());
  finder->grab().save(NIMBAR_BINARY_DIR "/renders/map/finder.png");
}

TEST_F(Finder, ReturnAndTheAddRowAddTheTrimmedLineAndAMatchSwaps) {
  type("   ");
  key(finder->field(), Qt::Key_Return);
  EXPECT_TRUE(host.sent().empty()) << "a blank line sends nothing";
  type("  buy milk ");
  key(finder->field(), Qt::Key_Return);
  json sent = host.lastSent();
  EXPECT_EQ(sent["action"], "new-task");
  EXPECT_EQ(sent["text"], "buy milk");
  EXPECT_EQ(sent["mode"], "add");
  // No length was typed, so the 25 minutes come from the finder or the model.
  EXPECT_EQ(sent["minutes"], 25);
  EXPECT_FALSE(sent.contains("taskId"));
  // The reply carries the request's own id, so the new task is answered before the swap is asked
  // for.
  model->ack(json{{"requestId", sent["requestId"]}}.dump());

  type("groc");
  // Called only to flush pending deletions and events, so that the click below lands on a current
  // row.
  rows();
  for (auto* b : finder->findChildren<QAbstractButton*>())
    if (b->accessibleName() == "Groceries") b->click();
  sent = host.lastSent();
  EXPECT_EQ(sent["action"], "swap");
  EXPECT_EQ(sent["taskId"], "other");
  EXPECT_EQ(sent["timerId"], "tm");
  // A swap names an existing task and the timer, so the fields of a new task must stay out.
  EXPECT_FALSE(sent.contains("text"));
  EXPECT_FALSE(sent.contains("mode"));
}

}  // namespace
}  // namespace nimbar
