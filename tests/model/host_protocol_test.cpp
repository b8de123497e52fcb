/*
 * Checks what passes between the panel model and its host. The first group sends actions, reads
 * the JSON the host caught and answers it with acks that are matching, failed, late, malformed or
 * meant for a background request. The second group feeds snapshots and looks at what their intake
 * changes: language, greeting, selection, announcements and redraws. One action may wait at a
 * time, so a test acknowledges it, lets it time out or clears `pending` before sending another.
 * Time is the host's clock, moved by hand, so the timeouts need no real waiting.
 */
#include "model_host.h"

#include "core/defaults_store.h"
#include "core/language.h"
#include "agents/usage/usage_texts.h"
#include "model/calendar_rules.h"

#include <gtest/gtest.h>

#include <regex>

using namespace nimbar;
using nimbar::test::ModelHost;
using json = nlohmann::json;

namespace {

const std::string kTimeout =
    "The workspace didn't respond. The result is unknown; check the main window and try again.";

// A sorted set, so the comparison finds missing and surplus keys alike, whatever their order in
// the message.
std::set<std::string> keys(const json& object) {
  std::set<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.insert(it.key());
  return out;
}

// Builds the answer that belongs to a caught action by copying its requestId, without which the
// model could not match the two.
json ackFor(const json& action, json extra = json::object()) {
  extra["requestId"] = action["requestId"];
  return extra;
}

}  // namespace

TEST(HostProtocol, ActionMessagesCarryOnlyTheKeysTheirArgumentsGive) {
  ModelHost host;
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson(
      {{"revision", 7},
       {"tasks", {ModelHost::task("t1", {{"stepIds", {"s0", "s1"}}}), ModelHost::task("t2")}},
       {"timer", {{"id", "round-1"}, {"title", "x"}, {"status", "running"}, {"mode", "focus"},
                  {"remainingMs", 1000}, {"durationMs", 1500000}, {"deadline", 1.0e15}}}}));
  // Copies, so the pointers in the table don't depend on the snapshot staying as it is.
  const NimbarTask t1 = model.snapshot->tasks[0];
  const NimbarTask t2 = model.snapshot->tasks[1];

  struct Case {
    std::string action;
    const NimbarTask* task;
    // Not an argument of send: the loop puts it into model.step, from where the message takes it.
    std::int64_t step;
    std::optional<std::string> text;
    std::optional<std::int64_t> minutes;
    std::optional<std::string> mode;
    std::optional<std::string> entity;
    std::set<std::string> expected;
  };
  // The keys common to all the cases; timerId is among them because the snapshot has a running
  // round.
  const std::set<std::string> base = {"requestId", "revision", "action", "timerId"};
  auto with = [&](std::set<std::string> more) {
    more.insert(base.begin(), base.end());
    return more;
  };
  const Case cases[] = {
      {"pause", nullptr, 0, {}, {}, {}, {}, base},
      {"start", &t1, 1, "", 25, "focus", {}, with({"taskId", "step", "text", "minutes", "mode"})},
      {"start", &t1, 2, {}, {}, {}, {}, with({"taskId"})},   // step outside the step ids
      {"start", &t1, -1, {}, {}, {}, {}, with({"taskId"})},
      {"complete", &t2, 0, {}, {}, {}, {}, with({"taskId"})},  // a task without step ids
      {"undo-schedule", nullptr, 0, {}, {}, {}, "cal-9", with({"entityId"})},
      {"journal", nullptr, 0, "note", {}, {}, {}, with({"text", "links", "images"})},
      {"cat-chat", nullptr, 0, "hi", {}, "thalen", {}, with({"text", "mode", "history"})},
  };
  for (const auto& c : cases) {
    model.step = c.step;
    host.clearSent();
    // No answer comes in this loop, and a waiting action would make the model drop the next one.
    model.pending = std::nullopt;
    model.send(c.action, c.task, c.text, c.minutes, c.mode, c.entity);
    ASSERT_EQ(host.sent().size(), 1u) << c.action;
    json sent = host.lastSent();
    EXPECT_EQ(keys(sent), c.expected) << c.action << " step " << c.step;
    EXPECT_EQ(sent["action"], c.action);
    EXPECT_EQ(sent["revision"], 7);
    EXPECT_EQ(sent["timerId"], "round-1");
    // The id has the shape of a UUID in capital letters: 8, 4, 4, 4 and 12 hex digits.
    EXPECT_TRUE(std::regex_match(sent["requestId"].get<std::string>(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(*model.pending, sent["requestId"].get<std::string>());
    if (sent.contains("step")) {
      // The index 1 goes out as the id at that position. Indexes 2 and -1 have no id among s0 and
      // s1, so those cases expect no step at all.
      EXPECT_EQ(sent["step"], "s1");
    }
    if (c.action == "journal") {
      // A journal entry without links or images still sends both keys, with empty arrays.
      EXPECT_EQ(sent["links"], json::array());
      EXPECT_EQ(sent["images"], json::array());
    }
  }
}

TEST(HostProtocol, JournalSendsItsLinksAndImagesAndCatChatTheLastTwelveTurns) {
  ModelHost host;
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson());
  model.journalLinks = {{3, 9, "task:t1"}};
  // Images travel as Base64: four bytes fill one group of three and leave one over, hence the two
  // equals signs in the expected text.
  model.journalImages = std::vector<QByteArray>{QByteArray("\x89PNG", 4)};
  model.send("journal", nullptr, std::string("see [[t1]]"));
  json sent = host.lastSent();
  EXPECT_EQ(sent["links"], json::parse(R"([{"start":3,"end":9,"targetId":"task:t1"}])"));
  EXPECT_EQ(sent["images"], json::array({"iVBORw=="}));

  model.pending = std::nullopt;
  // Turns 0 to 14 make 15, so the last twelve begin at 15 - 12 = 3. The new draft is not among
  // them; it goes out trimmed as the text.
  for (int i = 0; i < 15; ++i) model.catTurns.push_back({{"role", i % 2 ? "assistant" : "user"}, {"text", std::to_string(i)}});
  model.catDraft = "  hello\n";
  model.sendCat();
  sent = host.lastSent();
  ASSERT_EQ(sent["history"].size(), 12u);
  EXPECT_EQ(sent["history"][0]["text"], "3");
  EXPECT_EQ(sent["history"][11]["text"], "14");
  EXPECT_EQ(sent["text"], "hello");
  EXPECT_EQ(sent["mode"], model.pref->persona);
  EXPECT_EQ(*model.message, "The cat is thinking…");
}

TEST(HostProtocol, RefusedActionsSendNothing) {
  ModelHost host;
  auto& model = host.make();
  // There is no snapshot yet, so the action is refused with a message and nothing is left waiting.
  model.send("pause");
  EXPECT_EQ(*model.message, "The workspace isn't ready yet. Please wait a moment.");
  EXPECT_FALSE(model.pending->has_value());

  model.receive(ModelHost::snapshotJson());
  model.send("pause");
  ASSERT_EQ(host.sent().size(), 1u);
  // A second action while the first waits is dropped silently, whatever its name.
  model.send("resume");
  model.catDraft = "hi";
  model.sendCat();
  EXPECT_EQ(host.sent().size(), 1u);
  // The message and the pending name still belong to the first action, so the dropped ones left no
  // trace.
  EXPECT_EQ(*model.message, "Saving…");
  EXPECT_EQ(model.pendingAction, "pause");

  ModelHost demo;
  auto& preview = demo.make({}, false);
  preview.preview = true;
  preview.receive(ModelHost::snapshotJson());
  EXPECT_EQ(preview.snapshot->revision, 0);
  // In preview mode the action ends in a message to the user and doesn't reach the host.
  preview.send("pause");
  EXPECT_TRUE(demo.sent().empty());
  EXPECT_EQ(*preview.message, "Preview mode · actions don't touch your real workspace");
}

TEST(HostProtocol, TextThatCannotBeSerialisedSendsNothingAndChangesNothing) {
  ModelHost host;
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson());
  model.message = "before";
  // The byte ff can't occur in UTF-8, so the JSON library refuses to write the message. The
  // failure must come before the model records a waiting action or changes its text.
  model.send("capture", nullptr, std::string("bad \xff byte"));
  EXPECT_TRUE(host.sent().empty());
  EXPECT_FALSE(model.pending->has_value());
  EXPECT_EQ(*model.message, "before");
  // Longer than both the usual wait and that of the cat chat, so a timeout left behind would have
  // replaced the message by now.
  host.clock.advance(60);
  EXPECT_EQ(*model.message, "before");
}

TEST(HostProtocol, FailedAcksShowTheMessageOfTheirCode) {
  struct Case {
    json ack;
    std::string message;
  };
  // A known code picks its own text and hides the host's error. An unknown code, a code that is
  // not a string or none at all shows the error as it came.
  const Case cases[] = {
      {{{"error", "x"}, {"code", "fenwa"}}, "Open Fenwa first"},
      {{{"error", "x"}, {"code", "stale"}}, "The workspace isn't ready or has changed. Please try again."},
      {{{"error", "x"}, {"code", "busy"}}, "Too many pending actions. Please try again shortly."},
      {{{"error", "Disk full"}, {"code", "io"}}, "Disk full"},
      {{{"error", "Nope"}}, "Nope"},
      {{{"error", "Nope"}, {"code", 5}}, "Nope"},
  };
  for (const auto& c : cases) {
    ModelHost host;
    auto& model = host.make();
    model.receive(ModelHost::snapshotJson());
    model.journal = "draft";
    model.send("journal", nullptr, std::string("draft"));
    // Counted after sending, so the comparison below covers just what the failed answer does.
    const int sizeChanges = host.sizeChanges;
    model.ack(ackFor(host.lastSent(), c.ack).dump());
    EXPECT_EQ(*model.message, c.message) << c.ack.dump();
    EXPECT_FALSE(model.pending->has_value());
    EXPECT_EQ(*model.journal, "draft") << "a failed action has no local effect";
    EXPECT_EQ(host.sizeChanges, sizeChanges);
  }
}

TEST(HostProtocol, AcksThatAnswerNothingPendingChangeNothing) {
  ModelHost host;
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson());
  model.send("pause");
  json action = host.lastSent();

  // An id nobody waits for, text that is no JSON and JSON that is no object must all leave the
  // waiting action alone.
  model.ack(R"({"requestId":"OTHER","error":"x"})");
  model.ack("not json");
  model.ack("[1,2]");
  EXPECT_EQ(*model.pending, action["requestId"].get<std::string>());

  // The wait lasts eight seconds: at 7.9 the action is still pending, at 8.1 it has been given up.
  host.clock.advance(7.9);
  EXPECT_TRUE(model.pending->has_value());
  host.clock.advance(0.2);
  EXPECT_FALSE(model.pending->has_value());
  EXPECT_EQ(*model.message, kTimeout);

  // The answer that comes after the time-out changes nothing, not even the message.
  model.ack(ackFor(action, {{"entityId", "e1"}}).dump());
  EXPECT_EQ(*model.message, kTimeout);
  EXPECT_FALSE(model.lastEntity);
}

TEST(HostProtocol, AnAckWithoutRequestIdWhileIdleAnswersTheLastAction) {
  ModelHost host;
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson());
  model.send("schedule");
  // The timeout empties `pending`, which brings the model into the idle state this case is about.
  host.clock.advance(8);
  model.ack(R"({"entityId":"cal-1"})");
  // The focus flow took the answer as the schedule's.
  EXPECT_EQ(*model.message, "Added to calendar");
  // The id is stored twice: as that of the last answer in general, and for the focus flow as the
  // entry that undo-schedule would remove.
  EXPECT_EQ(model.lastEntity, "cal-1");
  EXPECT_EQ(model.scheduleEntity, "cal-1");
}

TEST(HostProtocol, AHostThatAnswersInsideTheCallbackIsHandledBeforeTheTimeout) {
  ModelHost host;
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson());
  // The answer arrives while send is still running, so the action must be on record as pending
  // before the callback is called, or the ack would match nothing.
  host.onSend([&](const json& action) { model.ack(ackFor(action, {{"entityId", "e7"}}).dump()); });
  model.send("finish");
  EXPECT_FALSE(model.pending->has_value());
  EXPECT_EQ(*model.message, "Saved");
  EXPECT_EQ(host.clock.planned(), 1);
  // Moves past the eight seconds: an answered action must not be reported as timed out.
  host.clock.advance(10);
  EXPECT_EQ(*model.message, "Saved");
  EXPECT_EQ(model.lastEntity, "e7");
}

TEST(HostProtocol, CatChatWaitsLongerAndKeepsTheLastTwelveTurns) {
  ModelHost host;
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson());
  const std::string companionLine = *model.quote;

  model.catDraft = "first";
  model.sendCat();
  // The cat gets 45 seconds instead of eight: at 44 the action still waits, one second later it is
  // given up. The draft stays, so the user can send it again.
  host.clock.advance(44);
  EXPECT_TRUE(model.pending->has_value());
  host.clock.advance(1);
  EXPECT_EQ(*model.message, "The cat didn't reply. Please try again.");
  EXPECT_EQ(*model.catDraft, "first");

  for (int i = 0; i < 11; ++i) model.catTurns.push_back({{"role", "user"}, {"text", "old"}});
  model.sendCat();
  // An empty reply counts as success but not as a conversation: no turn is added, and the draft
  // stays.
  model.ack(ackFor(host.lastSent(), {{"reply", ""}}).dump());
  EXPECT_EQ(*model.message, "Saved");
  EXPECT_EQ(model.catTurns.size(), 11u);
  EXPECT_EQ(*model.catDraft, "first");
  EXPECT_EQ(*model.quote, companionLine) << "an empty reply leaves the companion line";

  model.sendCat();
  // A real reply adds the question and the answer as a pair. 11 + 2 = 13 is one over the limit, so
  // the oldest turn falls out and the pair ends up at 10 and 11.
  model.ack(ackFor(host.lastSent(), {{"reply", "Meow"}}).dump());
  ASSERT_EQ(model.catTurns.size(), 12u);
  EXPECT_EQ(model.catTurns[10], (std::map<std::string, std::string>{{"role", "user"}, {"text", "first"}}));
  EXPECT_EQ(model.catTurns[11], (std::map<std::string, std::string>{{"role", "assistant"}, {"text", "Meow"}}));
  EXPECT_EQ(*model.catDraft, "");
  EXPECT_EQ(*model.message, "");
  EXPECT_EQ(*model.quote, "Meow");
}

TEST(HostProtocol, SendCatIgnoresABlankDraftAndAnswersLocallyInPreview) {
  ModelHost host;
  auto& model = host.make({}, false);
  model.receive(ModelHost::snapshotJson());
  const std::string companionLine = *model.quote;
  // Trimming leaves nothing, so neither the host nor the companion line hears of it.
  model.catDraft = " \n\t ";
  model.sendCat();
  EXPECT_TRUE(host.sent().empty());
  EXPECT_EQ(*model.quote, companionLine);

  // Preview gives a fixed answer itself and clears the draft at once, as no ack will follow.
  model.preview = true;
  model.catDraft = "hello";
  model.sendCat();
  EXPECT_TRUE(host.sent().empty());
  EXPECT_EQ(*model.catDraft, "");
  EXPECT_EQ(*model.quote, "Meow, I'm listening. Tell me a little more?");
}

TEST(HostProtocol, AJournalAckClearsTheDraftOnlyWhenItWasNotEditedMeanwhile) {
  for (bool edited : {false, true}) {
    ModelHost host;
    auto& model = host.make();
    model.receive(ModelHost::snapshotJson());
    model.journal = "note";
    model.journalImages = std::vector<QByteArray>{QByteArray("png")};
    model.send("journal", nullptr, std::string("note"));
    // Changes the draft between sending and the answer. The images are then kept as well, since
    // they belong to the entry still being written.
    if (edited) model.journal = "note more";
    model.ack(ackFor(host.lastSent()).dump());
    EXPECT_EQ(*model.journal, edited ? "note more" : "");
    EXPECT_EQ(model.journalImages->size(), edited ? 1u : 0u);
    EXPECT_EQ(*model.message, "Noted");
  }
}

TEST(HostProtocol, BackgroundAcksGoToTheirHandlerOnly) {
  ModelHost host;
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson());
  std::vector<json> received;
  // Handlers are found by request id and used once: the entry is removed when its answer comes.
  model.backgroundAcks["BG-1"] = [&](const json& ack) { received.push_back(ack); };
  model.send("pause");
  // Carries an error on purpose: it is the handler's business, so neither the message nor the
  // waiting pause may change.
  model.ack(R"({"requestId":"BG-1","error":"nope","reply":"r"})");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["reply"], "r");
  EXPECT_TRUE(model.backgroundAcks.empty());
  EXPECT_TRUE(model.pending->has_value());
  EXPECT_EQ(*model.message, "Saving…");
  model.ack(R"({"requestId":"BG-1"})");  // the entry is gone: an unknown request now
  EXPECT_EQ(received.size(), 1u);
}

TEST(SnapshotIntake, OneBadTaskRejectsTheWholeSnapshotAndThePreviousStays) {
  ModelHost host;
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson({{"revision", 2}, {"tasks", {ModelHost::task("a")}}}));
  const int sizeChanges = host.sizeChanges;
  // A new length the display has not drawn yet: a redraw would show it.
  model.duration = 40;

  json tasks = json::array();
  for (int i = 0; i < 100; ++i) tasks.push_back(ModelHost::task("t" + std::to_string(i)));
  // One required field is taken from one task in a hundred, to show that an intake is all or
  // nothing and doesn't keep the 99 good ones.
  tasks[57].erase("focusMs");
  // Besides the bad task: an object without any fields, text that is no JSON, and a revision that
  // is not a whole number.
  for (const std::string& text : {ModelHost::snapshotJson({{"revision", 3}, {"tasks", tasks}}), std::string("{}"),
                                  std::string("not json"), ModelHost::snapshotJson({{"revision", 3.5}})}) {
    model.receive(text);
    EXPECT_EQ(model.snapshot->revision, 2);
    ASSERT_EQ(model.snapshot->tasks.size(), 1u);
  }
  EXPECT_EQ(host.sizeChanges, sizeChanges);
  EXPECT_EQ(*model.clock, "25:00") << "a rejected snapshot redraws nothing";
}

TEST(SnapshotIntake, LocaleSetsTheLanguageUnlessOverridden) {
  struct Case {
    std::optional<bool> override;
    bool englishBefore;
    std::optional<std::string> locale;
    bool english;
  };
  // An override wins over the locale. Without one, Chinese turns English off, any other locale
  // listed, even German, turns it on, and a snapshot without a locale leaves the language as it
  // was.
  const Case cases[] = {
      {{}, true, "zh-Hans", false}, {{}, false, "en-GB", true},  {{}, false, "de", true},
      {{}, false, {}, false},       {{}, true, {}, true},         {true, true, "zh-Hans", true},
      {false, true, "en", false},
  };
  for (const auto& c : cases) {
    ModelHost host;
    NimbarModelHooks hooks;
    hooks.languageOverride = [&] { return c.override; };
    auto& model = host.make(hooks);
    setNimbarEnglish(c.englishBefore);
    // The companion line of the current phase, in the language before.
    model.tick();
    // Taken after the tick, so the line is already in the earlier language and a later difference
    // comes from the snapshot.
    const std::string line = *model.quote;
    json extra = json::object();
    if (c.locale) extra["locale"] = *c.locale;
    model.receive(ModelHost::snapshotJson(extra));
    EXPECT_EQ(nimbarEnglish(), c.english) << c.locale.value_or("none");
    // A new language picks a new line in it; the same language keeps the line.
    EXPECT_EQ(*model.quote != line, c.english != c.englishBefore) << c.locale.value_or("none");
    // The locale is stored even when an override keeps it from taking effect.
    if (c.locale) {
      EXPECT_EQ(DefaultsStore::shared().string(nimbarLastLocaleKey), *c.locale);
    }
  }
  // The language is global, so the last case's setting would otherwise reach the tests that
  // follow.
  setNimbarEnglish(true);
}

TEST(SnapshotIntake, TheFirstRealSnapshotAsksForTheGreeting) {
  ModelHost host;
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson({{"revision", 5}}));
  model.receive(ModelHost::snapshotJson({{"revision", 6}}));
  // Going from 5 to 6 asks no second time.
  EXPECT_EQ(host.controller.count("greet(once)"), 1);
  // Revision 0 stands for a snapshot that isn't real yet, so the step from 0 to 1 counts as a
  // first one again and brings the count to two.
  model.receive(ModelHost::snapshotJson({{"revision", 0}}));
  model.receive(ModelHost::snapshotJson({{"revision", 1}}));
  EXPECT_EQ(host.controller.count("greet(once)"), 2);

  ModelHost other;
  auto& notOwned = other.make({}, false);
  notOwned.receive(ModelHost::snapshotJson({{"revision", 5}}));
  EXPECT_EQ(other.controller.count("greet(once)"), 0);
}

TEST(SnapshotIntake, RecommendsWhenTheSelectionIsGone) {
  ModelHost host;
  auto& model = host.make();
  // Stands second in the snapshot but has the higher priority, so choosing it shows a
  // recommendation rather than the first entry.
  const json urgent = ModelHost::task("urgent", {{"priority", 3}});
  model.receive(ModelHost::snapshotJson({{"tasks", {ModelHost::task("a"), urgent}}}));
  EXPECT_EQ(*model.selected, "urgent");
  // A selection that is still there stays, even beside a better task.
  model.selected = std::string("a");
  model.receive(ModelHost::snapshotJson({{"tasks", {ModelHost::task("a"), urgent}}}));
  EXPECT_EQ(*model.selected, "a");
  // The selected a is missing here, so the model recommends again and finds b.
  model.receive(ModelHost::snapshotJson({{"tasks", {ModelHost::task("b")}}}));
  EXPECT_EQ(*model.selected, "b");
}

TEST(SnapshotIntake, AnnouncesACompletionTheHostDidNotReport) {
  struct Case {
    std::string status;
    std::optional<double> deadlineFromNow;  // seconds
    std::optional<std::string> resultId;
    bool announced;
  };
  // A round that vanishes is announced if it was running and its deadline has passed or is right
  // now. A deadline ahead, no deadline, a paused round or a result the user has already dismissed
  // each prevent it.
  const Case cases[] = {
      {"running", -1, {}, true},          {"running", 0, "r1", true},   {"running", 5, {}, false},
      {"running", {}, {}, false},         {"paused", -1, {}, false},    {"running", -1, "seen", false},
  };
  for (const auto& c : cases) {
    ModelHost host;
    auto& model = host.make();
    model.dismissedResult = "seen";
    json timer = {{"id", "round"}, {"title", "x"}, {"status", c.status}, {"mode", "focus"}, {"remainingMs", 0},
                  {"durationMs", 1000}};
    // The deadline is in milliseconds of the host's clock; -1 places it 1000 ms in the past.
    if (c.deadlineFromNow) timer["deadline"] = host.clock.nowMs() + *c.deadlineFromNow * 1000;
    model.receive(ModelHost::snapshotJson({{"timer", timer}}));
    // Only the intake of the snapshot without the timer is looked at: the
    // display may have announced the round already.
    model.notifiedTimer = std::nullopt;
    // Drops what the first snapshot caused, so the tone counted below comes from the second.
    host.controller.calls.clear();
    json next = json::object();
    if (c.resultId) next["lastResult"] = {{"id", *c.resultId}, {"mode", "focus"}};
    model.receive(ModelHost::snapshotJson(next));
    EXPECT_EQ(model.notifiedTimer == "round", c.announced) << c.status << " " << c.resultId.value_or("-");
    EXPECT_EQ(host.controller.count("playTone 880"), c.announced ? 1 : 0) << c.status << " " << c.resultId.value_or("-");
  }
}

TEST(SnapshotIntake, RunsTheDisplayAndPeekPlanningAfterEveryIntake) {
  ModelHost host;
  std::vector<std::string> calls;
  auto& model = host.make();
  model.duration = 40;
  // A display timer of an earlier plan: planning anew drops it, as nothing
  // runs.
  model.tickTimer = std::make_unique<NimbarRepeatingTimer>(host.clock, 1.0, [] {});
  // Notes whether the peek was already set at the moment the size change was reported.
  model.sizeChanged = [&] { calls.push_back(std::string("size") + (model.eventPeek->has_value() ? " peek" : "")); };
  // An entry starting right now: the peek comes after the timer's planning.
  const double minute = nimbarMinuteOfDay(host.clock.nowMs());
  const json item = {{"id", "e"}, {"title", "Now"}, {"date", nimbarDateKey(host.clock.nowMs() / 1000)},
                     {"startMin", minute}, {"endMin", minute + 30}, {"allDay", false}, {"color", "#3366ff"}};
  model.receive(ModelHost::snapshotJson({{"agenda", json::array({item})}}));
  // The display was drawn (the new length shows) and its timer planned,
  // before the peek and the new size.
  EXPECT_EQ(*model.clock, "40:00");
  EXPECT_TRUE(model.tickTimer == nullptr);
  // Both reports find the peek in place, so the size is worked out with it and not one step too
  // early.
  EXPECT_EQ(calls, (std::vector<std::string>{"size peek", "size peek"}));
}
