/*
 * Drives a model through ModelHost, which supplies a clock the tests move by hand and keeps the
 * messages the model sends. The timed cases set the clock before make, feed a snapshot through
 * receive, then advance the clock or call the planner and read eventPeek. The journal cases type
 * by assigning model.journal; the open reference query, its matches, the links and the keys all
 * work from that text and from positions in it.
 */
#include "model_host.h"

#include "agents/usage/usage_texts.h"
#include "core/language.h"
#include "model/calendar_rules.h"
#include "model/journal_keys.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace nimbar {
namespace {

using nlohmann::json;
using test::ModelHost;

// Every case runs in one fixed time zone.
struct FixedZone : ::testing::Test {
  // Agenda times are minutes of the local day, so the zone decides which instant they mean. The C
  // library picks up a changed TZ at tzset, which is why it follows the setenv here and the
  // restore in TearDown.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    setNimbarEnglish(true);
  }
  void TearDown() override {
    // An unset TZ and an empty one are different states, so the optional remembers which it was
    // and the variable is removed instead of being set to an empty text.
    if (saved) setenv("TZ", saved->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // Moves the host's clock to a local time of 2026-03-07.
  static void moveTo(ModelHost& host, int h, int m, int s) {
    // QDateTime reads the date and time in local time, so this depends on SetUp having run. The
    // clock moves by a relative number of seconds, hence the difference in milliseconds divided by
    // 1000.
    const double target = double(QDateTime(QDate(2026, 3, 7), QTime(h, m, s)).toMSecsSinceEpoch());
    host.clock.advance((target - host.clock.nowMs()) / 1000);
  }
  std::optional<std::string> saved;
};

// Times count minutes from local midnight: a start of 600 is 10:00 and the entry ends at 630,
// 10:30. Without a value for local the key is left out altogether, which is not the same as
// sending false.
json agendaItem(const std::string& id, double start, std::optional<bool> local = std::nullopt) {
  json item = {{"id", id},         {"title", "Meet " + id}, {"date", "2026-03-07"}, {"startMin", start},
               {"endMin", start + 30}, {"allDay", false},    {"color", "#3366ff"}};
  if (local) item["local"] = *local;
  return item;
}

using EventPeek = FixedZone;

// An entry at 10:00 has its first boundary ten minutes ahead, at 09:50. The notice appears at
// 09:50:00.5, is still there 5.9 seconds later and has gone after 6.1. Its starting flag is false
// because this is the advance notice, not the one for the start.
TEST_F(EventPeek, ShowsSixSecondsAtTheBoundaryAndIsUsedUpWhileOpen) {
  ModelHost host;
  moveTo(host, 9, 41, 20);
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson({{"agenda", json::array({agendaItem("A", 600)})}}));
  EXPECT_FALSE(model.eventPeek->has_value());
  host.clock.advance(520);  // 09:50:00, the re-plan runs half a second later
  EXPECT_FALSE(model.eventPeek->has_value());
  host.clock.advance(0.5);
  ASSERT_TRUE(model.eventPeek->has_value());
  EXPECT_FALSE((*model.eventPeek)->starting);
  EXPECT_EQ((*model.eventPeek)->title, "Meet A");
  host.clock.advance(5.9);
  EXPECT_TRUE(model.eventPeek->has_value());
  host.clock.advance(0.2);
  EXPECT_FALSE(model.eventPeek->has_value());

  // The start notice comes due while the panel is open: used up unseen.
  model.open = true;
  host.clock.advance(600);  // 10:00:00.7
  EXPECT_FALSE(model.eventPeek->has_value());
  // The key joins date, entry id and kind of notice, so the advance notice and the start notice of
  // one entry are used up separately.
  EXPECT_TRUE(model.eventPeeksShown.count("2026-03-07|A|start"));
  model.open = false;
  moveTo(host, 10, 1, 0);
  // Planning again with the panel closed must not bring back a notice that came due while it was
  // open.
  model.scheduleEventPeek(host.clock.nowMs());
  EXPECT_FALSE(model.eventPeek->has_value());
}

TEST_F(EventPeek, NothingWithNoticesOffAndNoPlanAfterTheLastBoundary) {
  ModelHost host;
  // 09:55 lies between the advance boundary and the start, so the start is still ahead. With nMeet
  // off not even that is planned, and eventPeekWork stays null.
  moveTo(host, 9, 55, 0);
  auto& model = host.make();
  auto pref = *model.pref;
  pref.nMeet = false;
  model.pref = pref;
  model.receive(ModelHost::snapshotJson({{"agenda", json::array({agendaItem("A", 600)})}}));
  EXPECT_FALSE(model.eventPeek->has_value());
  EXPECT_EQ(model.eventPeekWork, nullptr);
  pref.nMeet = true;
  model.pref = pref;
  moveTo(host, 10, 5, 0);
  model.scheduleEventPeek(host.clock.nowMs());
  EXPECT_FALSE(model.eventPeek->has_value());
  EXPECT_EQ(model.eventPeekWork, nullptr);
}

TEST_F(EventPeek, OpeningAnEntryCollapsesAndSendsItWithoutARequestId) {
  ModelHost host;
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson());
  model.open = true;
  NimbarAgendaItem item{"ev1", "Stand-up", "2026-03-07", 600, 615.5, false, "#ff0000", std::nullopt};
  model.openAgendaItem(item);
  EXPECT_FALSE(*model.open);
  // The whole message is compared, so an extra key such as a request id, the colour or allDay
  // would fail here. An entry with no value for local goes out as false, and the half minute in
  // 615.5 is kept.
  EXPECT_EQ(host.lastSent(), json({{"action", "open-event"},
                                   {"event",
                                    {{"id", "ev1"}, {"title", "Stand-up"}, {"date", "2026-03-07"},
                                     {"startMin", 600.0}, {"endMin", 615.5}, {"local", false}}}}));
  item.local = true;
  model.openAgendaItem(item);
  EXPECT_EQ(host.lastSent()["event"]["local"], true);
  EXPECT_FALSE(model.pending->has_value());
}

TEST_F(EventPeek, CalendarPreviewReadsTheLocalClock) {
  ModelHost host;
  moveTo(host, 10, 2, 40);
  auto& model = host.make();
  model.receive(ModelHost::snapshotJson(
      {{"events", json::array({{{"id", "a"}, {"title", "A"}, {"startMin", 600}, {"endMin", 630}}})}}));
  NimbarTask task;
  task.title = "Write";
  task.estimate = 30;
  // At 10:02 the entry from 600 to 630 is still running, so a 30-minute task goes right behind it,
  // from 10:30 to 11:00.
  EXPECT_EQ(model.calendarPreview(task), "10:30\u201311:00 \u00b7 Write");
  moveTo(host, 18, 50, 0);
  // From 18:50 the task could end at 19:20 at the earliest; the preview then gives nothing rather
  // than a late slot.
  EXPECT_EQ(model.calendarPreview(task), std::nullopt);
}

TEST(JournalReferences, QueryMatchesAndInsertion) {
  ModelHost host;
  auto& model = host.make();
  json tasks = json::array();
  for (const char* title : {"Write", "rewrite docs", "Wire", "Paint", "WRITE back", "Unwritten", "write six"})
    tasks.push_back(ModelHost::task(std::string("id ") + title, {{"title", title}}));
  model.receive(ModelHost::snapshotJson({{"tasks", tasks}}));

  // A query is the text behind an open [[ up to the end. A closing ]] or a line break ends it. An
  // empty text right after [[ is still a query, unlike nullopt, which means that no reference is
  // being typed.
  const std::pair<const char*, std::optional<std::string>> queries[] = {
      {"", std::nullopt}, {"a [[", ""}, {"a [[wri", "wri"}, {"[[x]] b", std::nullopt}, {"[[x\ny", std::nullopt}};
  for (const auto& [text, query] : queries) {
    model.journal = text;
    EXPECT_EQ(model.referenceQuery(), query) << text;
  }
  model.journal = "[[";
  // An empty query matches all seven tasks, but the list stops at five.
  EXPECT_EQ(model.referenceMatches().size(), 5u);
  model.journal = "[[wri";
  std::vector<std::string> titles;
  for (const auto& t : model.referenceMatches()) titles.push_back(t.title);
  // Matching ignores case and looks anywhere in the title, so "Unwritten" counts while "Wire" and
  // "Paint" drop out.
  EXPECT_EQ(titles, (std::vector<std::string>{"Write", "rewrite docs", "WRITE back", "Unwritten", "write six"}));

  model.journal = "abcdef[[Pa";
  model.insertReference(model.referenceMatches()[0]);
  EXPECT_EQ(*model.journal, "abcdef[[Paint]] ");
  ASSERT_EQ(model.journalLinks.size(), 1u);
  // The insertion replaces the typed [[Pa, which starts at 6. [[Paint]] is nine units long, so the
  // link ends at 15, exclusive, and the space added behind it stays outside.
  EXPECT_EQ(model.journalLinks[0].start, 6);
  EXPECT_EQ(model.journalLinks[0].end, 15);
  EXPECT_EQ(model.journalLinks[0].targetId, "task:id Paint");
  model.journal = *model.journal + "[[";
  model.insertReference(model.referenceMatches()[3]);
  EXPECT_EQ(model.journalLinks.size(), 2u);
  model.journal = "x" + *model.journal;
  EXPECT_EQ(model.journalLinks[0].start, 7);
}

TEST(JournalReferences, KeysMoveTheHighlightInsertAndSubmit) {
  ModelHost host;
  auto& model = host.make();
  json tasks = json::array();
  for (int i = 0; i < 6; ++i) tasks.push_back(ModelHost::task("t" + std::to_string(i)));
  model.receive(ModelHost::snapshotJson({{"tasks", tasks}}));
  model.journal = "see [[Task";
  EXPECT_TRUE(journalTabKey(model, kJournalKeyUp, 0, false, true));
  // Five matches are listed, so Up from 0 wraps to 4 and the next Down wraps back to 0.
  EXPECT_EQ(*model.referenceIndex, 4);
  EXPECT_TRUE(journalTabKey(model, kJournalKeyDown, 0, false, true));
  EXPECT_EQ(*model.referenceIndex, 0);
  EXPECT_FALSE(journalTabKey(model, kJournalKeyDown, 0, true, true));  // an input method composes
  journalTabKey(model, kJournalKeyDown, 0, false, true);
  EXPECT_TRUE(journalTabKey(model, kJournalKeyTab, 0, false, true));
  // The press during composition did not move the highlight. The one Down after it goes from 0 to
  // 1, so Tab inserts the second match and sends nothing.
  EXPECT_EQ(*model.journal, "see [[Task t1]] ");
  EXPECT_TRUE(host.sent().empty());

  // Shift+Return is a line break; Return sends the text with its links and pictures.
  EXPECT_FALSE(journalTabKey(model, kJournalKeyReturn, nimbarShiftFlag, false, true));
  model.journalImages = std::vector<QByteArray>{QByteArray("png")};
  EXPECT_TRUE(journalTabKey(model, kJournalKeyEnter, 0, false, true));
  const json sent = host.lastSent();
  EXPECT_EQ(sent["action"], "journal");
  EXPECT_EQ(sent["text"], "see [[Task t1]] ");
  EXPECT_EQ(sent["links"], json::array({{{"start", 4}, {"end", 15}, {"targetId", "task:t1"}}}));
  EXPECT_EQ(sent["images"], json::array({"cG5n"}));
  // The reply has to carry the id of the request just sent. Accepting it empties the draft and its
  // pictures and sets the message.
  model.ack(json({{"requestId", sent["requestId"]}}).dump());
  EXPECT_EQ(*model.journal, "");
  EXPECT_TRUE(model.journalImages->empty());
  EXPECT_EQ(*model.message, L("已记下", "Noted"));

  // With Ctrl+Return as the submit key, Return alone is a line break.
  auto pref = *model.pref;
  pref.journalSubmit = "cmdEnter";
  model.pref = pref;
  model.journal = "two";
  EXPECT_FALSE(journalTabKey(model, kJournalKeyReturn, 0, false, true));
  // The same key with the last argument false is not handled, so that argument decides whether the
  // submit key counts.
  EXPECT_FALSE(journalTabKey(model, kJournalKeyReturn, nimbarCommandFlag, false, false));
  EXPECT_TRUE(journalTabKey(model, kJournalKeyReturn, nimbarCommandFlag, false, true));
  EXPECT_EQ(host.lastSent()["text"], "two");
}

TEST(JournalPictures, InsertAtTheCaretBetweenPicturesOrAtTheEnd) {
  ModelHost host;
  auto& model = host.make();
  // The mark takes three bytes in the string but one caret position. Position 3 is therefore
  // behind "b", with one mark before it, and the new picture goes in at index 1 of the list. Marks
  // and pictures must stay in the same order.
  const std::string mark = "\xEF\xBF\xBC";
  model.journal = "a" + mark + "b" + mark + "c";
  model.journalImages = std::vector<QByteArray>{"one", "two"};
  model.journalCaret = [] { return 3; };  // between the pictures
  model.insertJournalImage("new");
  EXPECT_EQ(*model.journalImages, (std::vector<QByteArray>{"one", "new", "two"}));
  EXPECT_EQ(*model.journal, "a" + mark + "b" + mark + mark + "c");
  EXPECT_EQ(model.journalCaretAfterInsert, 4);
  model.journalCaret = nullptr;  // no editor: at the end
  model.insertJournalImage("last");
  EXPECT_EQ(model.journalImages->back(), "last");
  // The text now holds six positions, so a mark added at the end leaves the caret at 7.
  EXPECT_EQ(model.journalCaretAfterInsert, 7);
}

}  // namespace
}  // namespace nimbar
