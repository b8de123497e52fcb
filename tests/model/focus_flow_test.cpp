// The focus flow of the model: recommendation, selection, the actions the
// flow sends and what each successful acknowledgement does.
#include "core/language.h"
#include "model/focus_flow.h"
#include "model_host.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using json = nlohmann::json;
using test::ModelHost;

// A test pushes a snapshot, calls the model, reads the message the host caught and answers it with
// ackLast, which is when the effects of an action take place. The fixture is built anew for each
// test, so no selection or waiting action carries over.
struct Flow : ::testing::Test {
  ModelHost host;
  NimbarModel* model = nullptr;

  void SetUp() override {
    model = &host.make();
    installFocusFlow(*model);
  }

  void push(json extra) { model->receive(ModelHost::snapshotJson(extra)); }

  // Acknowledges the last action sent, successfully unless `extra` says otherwise.
  void ackLast(json extra = json::object()) {
    // The id is taken from the last message caught, so an action must have been sent before. It
    // overwrites any requestId in `extra`.
    extra["requestId"] = host.lastSent()["requestId"];
    model->ack(extra.dump());
  }

  // The deadline lies so far ahead that the round doesn't run out during a test. Without a task id
  // the target is left out, which makes it a round without a task.
  static json runningTimer(const std::string& task = "", std::string mode = "focus") {
    json timer = {{"id", "timer-1"}, {"title", "Round"}, {"status", "running"}, {"mode", mode},
                  {"deadline", 1.0e15}, {"remainingMs", 1500000}, {"durationMs", 1500000}};
    if (!task.empty()) timer["target"] = {{"taskId", task}};
    return timer;
  }
};

TEST_F(Flow, ScoresRankTodayFirstAndKeepSnapshotOrderOnTies) {
  push({{"tasks",
         {ModelHost::task("a", {{"priority", 3}, {"estimate", 30}}), ModelHost::task("b", {{"priority", 2}, {"due", "2026-01-01"}, {"estimate", 0}}),
          ModelHost::task("c", {{"priority", 2}, {"due", "x"}, {"estimate", 0}})}}});
  // Priority alone doesn't decide: a has the higher one but scores 28, while b, with a due date in
  // the past, reaches 32.
  EXPECT_DOUBLE_EQ(model->score(model->snapshot->tasks[0]), 28.0);
  EXPECT_DOUBLE_EQ(model->score(model->snapshot->tasks[1]), 32.0);
  EXPECT_EQ(**model->selected, "b");  // b and c tie at 32: snapshot order

  // The task marked for today wins although the other has priority 9 and stands first in the
  // snapshot.
  push({{"tasks", {ModelHost::task("high", {{"priority", 9}}), ModelHost::task("low", {{"today", true}})}}});
  EXPECT_EQ(**model->selected, "low");
}

TEST_F(Flow, RejectWalksDownTheRankingAndSelectingMakesATaskEligibleAgain) {
  // Falling priorities fix the ranking as a, b, c, so the rejections below have one possible
  // order. The remembered step s2 is the third id, index 2.
  push({{"tasks", {ModelHost::task("a", {{"priority", 3}}), ModelHost::task("b", {{"priority", 2}}),
                   ModelHost::task("c", {{"priority", 1}, {"stepIds", {"s0", "s1", "s2"}}, {"steps", {"x", "y", "z"}},
                                         {"rememberedStep", "s2"}})}}});
  EXPECT_EQ(**model->selected, "a");
  model->reject();
  EXPECT_EQ(**model->selected, "b");
  model->reject();
  EXPECT_EQ(**model->selected, "c");
  model->step = 2;
  model->reject();
  // With all three rejected the selection is empty, so the double dereference used above would not
  // be valid here. The step falls back to 0, as there is no task for it to belong to.
  EXPECT_FALSE(model->selected->has_value());
  EXPECT_EQ(*model->step, 0);

  // Selecting restores the remembered step by its position in the step ids. The second argument
  // opens the entry and zooms in.
  model->select("c", true);
  EXPECT_EQ(*model->step, 2);
  EXPECT_TRUE(*model->entry);
  EXPECT_DOUBLE_EQ(*model->zoom, 2.8);
  model->recommend();
  EXPECT_EQ(**model->selected, "c");  // a and b stay rejected, c is eligible again

  model->select("a", false);
  EXPECT_EQ(*model->step, 0);  // no step ids
}

TEST_F(Flow, ConfirmStartsAtOnceWhileTheFocusTabIsHidden) {
  push({{"revision", 4}, {"tasks", {ModelHost::task("a", {{"stepIds", {"s0"}}})}}, {"lastResult", {{"id", "r1"}, {"mode", "focus"}}}});
  model->emptyText = "notes";
  model->duration = 15;
  // The message is put together from the flow's state: the selected task, the id of step 0, the
  // typed text and the chosen 15 minutes.
  model->confirm();
  const json sent = host.lastSent();
  EXPECT_EQ(sent["action"], "start");
  EXPECT_EQ(sent["taskId"], "a");
  EXPECT_EQ(sent["step"], "s0");
  EXPECT_EQ(sent["text"], "notes");
  EXPECT_EQ(sent["minutes"], 15);
  EXPECT_EQ(sent["mode"], "focus");
  EXPECT_FALSE(model->ready);
  EXPECT_FALSE(model->dismissedResult.has_value());

  // The answer has to come first, because the model drops a second action while one is waiting.
  ackLast();
  // With true the round is a break: the task passed in is left out, and the length comes from the
  // rest preference instead of the 15 minutes chosen above.
  model->start(&model->snapshot->tasks[0], true);
  EXPECT_FALSE(host.lastSent().contains("taskId"));
  EXPECT_EQ(host.lastSent()["minutes"], model->pref->rest);
  EXPECT_EQ(host.lastSent()["mode"], "short-break");
}

// A round without a task: the text and length of the flow, mode "focus",
// and the confirmation is spent.
TEST_F(Flow, AFreeRoundStartsWithoutATask) {
  // The snapshot offers a task on purpose, so a missing taskId shows that the flow left it out.
  push({{"tasks", {ModelHost::task("a")}}});
  model->ready = true;
  model->emptyText = "reading";
  model->duration = 40;
  model->startFree();
  const json sent = host.lastSent();
  EXPECT_EQ(sent["action"], "start");
  EXPECT_FALSE(sent.contains("taskId"));
  EXPECT_EQ(sent["text"], "reading");
  EXPECT_EQ(sent["minutes"], 40);
  EXPECT_EQ(sent["mode"], "focus");
  EXPECT_FALSE(model->ready);
}

// The comparison is strict. With five of 25 minutes left, 20 are used up and a length of 20 is
// refused without a message to the host; with six left, 19 are used up and the same 20 is sent.
TEST_F(Flow, ARoundIsLengthenedOnlyBeyondTheTimeFocused) {
  json timer = runningTimer();
  timer["deadline"] = host.clock.nowMs() + 300000;  // 20 of 25 minutes gone
  push({{"timer", timer}});
  model->setRoundMinutes(20);
  EXPECT_EQ(*model->message, "The new duration must be longer than the time already focused this round.");
  EXPECT_TRUE(host.sent().empty());
  timer["deadline"] = host.clock.nowMs() + 360000;  // 19 minutes gone
  push({{"timer", timer}});
  model->setRoundMinutes(20);
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(host.lastSent()["action"], "duration");
  EXPECT_EQ(host.lastSent()["minutes"], 20);
}

TEST_F(Flow, CustomMinutesParseASignedWholeNumberAndClamp) {
  // The whole text must be a number, with an optional sign; otherwise the fallback 25 is returned.
  // Clamping to 1 to 120 comes after parsing, so 500 gives 120, but a number too large to parse
  // gives 25. Spaces are not trimmed.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"90", 90}, {"0", 1}, {"-5", 1}, {"500", 120}, {"+15", 15}, {"+30", 30}, {"", 25}, {"abc", 25},
      {" 30", 25}, {"30 ", 25}, {"+", 25}, {"99999999999999999999", 25}, {"1.5", 25}};
  for (const auto& [text, minutes] : cases) EXPECT_EQ(nimbarCustomMinutes(text, 25), minutes) << "'" << text << "'";
}

TEST_F(Flow, TaskMatchesTrimFoldCaseLimitToFiveAndSkipTheActiveTask) {
  json tasks = json::array();
  // Of the seven tasks, number 2 is done and number 0 belongs to the running round, which leaves
  // exactly the five expected. The umlaut checks that case is folded beyond ASCII.
  for (int i = 0; i < 7; ++i) tasks.push_back(ModelHost::task(std::to_string(i), {{"title", "Äpfel " + std::to_string(i)}}));
  tasks[2]["done"] = true;
  push({{"tasks", tasks}, {"timer", runningTimer("0")}});
  // A query of spaces counts as empty and matches nothing, rather than matching every title.
  model->taskQuery = "   ";
  EXPECT_TRUE(model->taskMatches().empty());
  model->taskQuery = " äPFEL\n";
  std::vector<std::string> ids;
  for (const auto& task : model->taskMatches()) ids.push_back(task.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "4", "5", "6"}));
}

TEST_F(Flow, ActiveTaskWithoutATimerComesFromTheLastFocusResultOrItsRecord) {
  // The result names no task itself, so the record with the same id r1 supplies b.
  push({{"tasks", {ModelHost::task("a"), ModelHost::task("b")}},
        {"lastResult", {{"id", "r1"}, {"mode", "focus"}}},
        {"lastRecord", {{"id", "r1"}, {"title", "Rec"}, {"durationMs", 0}, {"target", {{"taskId", "b"}}}}}});
  ASSERT_NE(model->activeTask(), nullptr);
  EXPECT_EQ(model->activeTask()->id, "b");
  // A break's result gives no active task, even though it carries a target.
  push({{"tasks", {ModelHost::task("a")}}, {"lastResult", {{"id", "r1"}, {"mode", "short-break"}, {"target", {{"taskId", "a"}}}}}});
  EXPECT_EQ(model->activeTask(), nullptr);
}

// One row per action: what the model holds after its successful ack.
TEST_F(Flow, EveryFocusAcknowledgementHasItsEffect) {
  const json tasks = {ModelHost::task("a"), ModelHost::task("b")};
  // One row of the table: the action, an edit made while it waits, the extra fields of the answer
  // and the checks that follow.
  struct Row {
    std::string name;
    std::function<void()> act;       // sends the action
    std::function<void()> meanwhile; // edits a field before the ack
    json ack;
    std::function<void()> check;
  };
  // The rows fetch the model through a call, which keeps the fixture's `this` out of each lambda.
  auto m = [this] { return model; };
  const std::vector<Row> rows = {
      {"start", [&] { m()->help = true; m()->swap = true; m()->start(m()->current(), false); }, [] {}, json::object(),
       [&] {
         EXPECT_EQ(*m()->message, "");
         EXPECT_TRUE(m()->tabShown(*m()->tab));
         EXPECT_FALSE(*m()->help);
         EXPECT_FALSE(*m()->swap);
       }},
      {"pause", [&] { m()->send("pause"); }, [] {}, json::object(), [&] { EXPECT_EQ(*m()->message, "Saved"); }},
      {"duration", [&] { m()->send("duration", nullptr, std::nullopt, 40); }, [] {}, json::object(),
       [&] {
         EXPECT_EQ(*m()->duration, 40);
         EXPECT_EQ(*m()->message, "This round is now 40 min");
       }},
      {"new-task add", [&] { m()->taskQuery = " Buy milk "; m()->addTask(); }, [&] { m()->taskQuery = "Buy milk and"; },
       json::object(),
       [&] {
         // The field was edited while the action waited, so the newer text stays. The next row
         // leaves it untouched, and there the answer clears it.
         EXPECT_EQ(*m()->taskQuery, "Buy milk and");
         EXPECT_EQ(*m()->message, "Added to your task list");
       }},
      {"new-task add cleared", [&] { m()->taskQuery = " Buy milk "; m()->addTask(); }, [] {}, json::object(),
       [&] { EXPECT_EQ(*m()->taskQuery, ""); }},
      {"new-task swap", [&] { m()->emptyText = "Write"; m()->send("new-task", nullptr, *m()->emptyText, 25, std::string("swap")); },
       [] {}, {{"entityId", "new-1"}},
       [&] {
         // The host creates the task and returns its id as entityId, so the flow can select it
         // only once the answer is in. The old result r9 is dismissed along with it.
         EXPECT_EQ(**m()->selected, "new-1");
         EXPECT_TRUE(m()->ready);
         EXPECT_EQ(*m()->emptyText, "");
         EXPECT_EQ(m()->dismissedResult, std::optional<std::string>("r9"));
       }},
      {"swap free", [&] { m()->swap = true; m()->ready = true; m()->send("swap", nullptr, std::nullopt, 25); }, [] {},
       json::object(),
       [&] {
         // Without a task the next round is already running, so no confirmation is left open. With
         // a task, as in the next row, the flow selects it and waits for the user to confirm.
         EXPECT_FALSE(m()->ready);
         EXPECT_FALSE(*m()->swap);
         EXPECT_EQ(*m()->message, "Last round saved. Free focus started.");
       }},
      {"swap task", [&] { m()->swap = true; m()->taskQuery = "b"; m()->send("swap", &m()->snapshot->tasks[1]); }, [] {},
       json::object(),
       [&] {
         EXPECT_EQ(**m()->selected, "b");
         EXPECT_TRUE(m()->ready);
         EXPECT_FALSE(*m()->swap);
         EXPECT_EQ(*m()->taskQuery, "");
         EXPECT_EQ(*m()->message, "Last round saved. Ready for the next task.");
       }},
      {"capture", [&] { m()->capture = "idea"; m()->send("capture", nullptr, *m()->capture); },
       [&] { m()->capture = "idea two"; }, json::object(),
       [&] {
         // The same rule as for a new task: text typed after sending is not thrown away.
         EXPECT_EQ(*m()->capture, "idea two");
         EXPECT_EQ(*m()->message, "Saved to Ideas");
       }},
      {"complete", [&] { m()->ready = true; m()->send("complete", &m()->snapshot->tasks[0]); }, [] {}, json::object(),
       [&] {
         // The id is kept so that the completion can be undone; the answer to undo-complete in the
         // next row drops it.
         EXPECT_EQ(m()->completedTask, std::optional<std::string>("a"));
         EXPECT_FALSE(m()->ready);
         EXPECT_TRUE(m()->tabShown(*m()->tab));
         EXPECT_EQ(*m()->message, "Task completed");
         EXPECT_EQ(m()->dismissedResult, std::optional<std::string>("r9"));
       }},
      {"undo-complete", [&] { m()->send("undo-complete", &m()->snapshot->tasks[0]); }, [] {}, json::object(),
       [&] { EXPECT_FALSE(m()->completedTask.has_value()); }},
      {"schedule", [&] { m()->send("schedule", &m()->snapshot->tasks[0]); }, [] {}, {{"entityId", "cal-3"}},
       [&] {
         // The id of the calendar entry comes from the answer and is what undo-schedule sends back
         // in the last row.
         EXPECT_EQ(m()->scheduleEntity, std::optional<std::string>("cal-3"));
         EXPECT_EQ(*m()->message, "Added to calendar");
       }},
      {"undo-schedule", [&] { m()->send("undo-schedule", nullptr, std::nullopt, std::nullopt, std::nullopt, std::string("cal-3")); },
       [] {}, json::object(), [&] { EXPECT_FALSE(m()->scheduleEntity.has_value()); }},
  };
  // All rows share one model, so their order matters: both undo rows start from what the row
  // before them left. A fresh snapshot brings the tasks and result r9 back each time, and the sent
  // messages are cleared so that exactly one is counted.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    push({{"tasks", tasks}, {"lastResult", {{"id", "r9"}, {"mode", "focus"}}}});
    host.clearSent();
    row.act();
    ASSERT_EQ(host.sent().size(), 1u);
    row.meanwhile();
    ackLast(row.ack);
    row.check();
  }
}

// The same action succeeds in the table above, where it changes the selection and clears the text.
// Here the error in the answer must stop all that and just show its message.
TEST_F(Flow, AFailedAcknowledgementLeavesTheFlowAsItWas) {
  push({{"tasks", {ModelHost::task("a"), ModelHost::task("b")}}});
  model->swap = true;
  model->emptyText = "keep";
  model->send("new-task", nullptr, *model->emptyText, 25, std::string("swap"));
  ackLast({{"error", "nope"}});
  EXPECT_TRUE(*model->swap);
  EXPECT_EQ(*model->emptyText, "keep");
  EXPECT_EQ(*model->message, "nope");
}

TEST_F(Flow, FocusMapTaskSelectsTheActiveTaskOnlyWhileARoundOrResultShows) {
  // Priority 5 makes the model recommend a, so ending up at b proves that focusMapTask follows the
  // round's task. The zoom also returns from 2.0 to 1.0.
  push({{"tasks", {ModelHost::task("a", {{"priority", 5}}), ModelHost::task("b")}}, {"timer", runningTimer("b")}});
  model->zoom = 2.0;
  model->focusMapTask();
  EXPECT_EQ(**model->selected, "b");
  EXPECT_DOUBLE_EQ(*model->zoom, 1.0);
  push({{"tasks", {ModelHost::task("a", {{"priority", 5}}), ModelHost::task("b")}},
        {"lastResult", {{"id", "r1"}, {"mode", "focus"}, {"target", {{"taskId", "a"}}}}}});
  model->select("b", false);
  // Once its result is dismissed, a is no longer on show, so the selection b stays.
  model->dismissedResult = "r1";
  model->focusMapTask();
  EXPECT_EQ(**model->selected, "b");
}

}  // namespace
}  // namespace nimbar
