/*
 * Checks the calendar's pure functions with tables of inputs and results: clock texts, which event
 * is announced and when to look again, the grouped list of later days, weekday names and day
 * labels, and the free slot offered for a task. Times are minutes since midnight and days are ISO
 * date strings, both passed in, so no case depends on the real clock. The language, however, is a
 * global setting, which the label test switches and puts back.
 */
#include "model/calendar_rules.h"

#include "core/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace nimbar {
namespace {

// Entries last 30 minutes, and the id also makes the title, so a test has to choose just the id,
// day and start.
NimbarAgendaItem item(const std::string& id, const std::string& date, double start, bool allDay = false) {
  return {id, "Title " + id, date, start, start + 30, allDay, "#336699", std::nullopt};
}

TEST(CalendarRules, ClockTexts) {
  // Minutes are rounded first and wrapped to one day after that: 1439.6 becomes 1440 and so 00:00,
  // 2000 becomes 2000 - 1440 = 560 or 09:20, and -1 counts back to 23:59. A value as huge as 1e300
  // gives 00:00.
  const std::pair<double, const char*> cases[] = {{545.4, "09:05"}, {1440, "00:00"}, {1439.6, "00:00"},
                                                   {0, "00:00"},     {61, "01:01"},   {754.5, "12:35"},
                                                   {-1, "23:59"},    {2000, "09:20"}, {1e300, "00:00"}};
  for (const auto& [minutes, text] : cases) EXPECT_EQ(nimbarClockText(minutes), text) << minutes;
}

TEST(CalendarRules, PeekDueAndNextCheck) {
  const std::string today = "2026-03-07";
  // A and B tie to test agenda order; D lasts all day and E is tomorrow, so neither may be
  // announced, not even at minute 300 or 590.
  const std::vector<NimbarAgendaItem> agenda = {item("A", today, 600), item("B", today, 600), item("C", today, 605),
                                                item("D", today, 300, true), item("E", "2026-03-08", 590)};
  // A start is announced from its minute until just under two minutes later and goes before a
  // coming event: at 601.99 A still wins, at 602 C's notice follows. Keys in `shown` are passed
  // over, and a lead of zero or less gives no early notice.
  struct Case {
    double minute;
    int lead;
    std::set<std::string> shown;
    const char* expected;  // "id|start" / "id|soon" or "" for none
  } cases[] = {
      {589.99, 10, {}, ""},
      {590, 10, {}, "A|soon"},
      {599.99, 10, {}, "A|soon"},
      {600, 10, {}, "A|start"},
      {600, 10, {today + "|A|start"}, "B|start"},
      {600.5, 10, {today + "|A|start", today + "|B|start"}, "C|soon"},
      {601.99, 10, {}, "A|start"},
      {602, 10, {}, "C|soon"},
      {599, 0, {}, ""},
      {599, -5, {}, ""},
      {300, 10, {}, ""},
  };
  for (const auto& c : cases) {
    const auto due = nimbarEventPeekDue(agenda, today, c.minute, c.lead, c.shown);
    const std::string got = due ? due->first.id + "|" + (due->first.starting ? "start" : "soon") : "";
    EXPECT_EQ(got, c.expected) << c.minute << " lead " << c.lead;
    if (due) {
      // The second value is the key a caller adds to `shown`, such as 2026-03-07|A|soon, so the
      // early notice and the start are remembered apart.
      EXPECT_EQ(due->second, today + "|" + got);
    }
  }
  // The next check is strictly later than now: 600 - 10 = 590 first, at 590 then 605 - 10 = 595,
  // and after that C's own start at 605.
  EXPECT_EQ(nimbarNextEventPeek(agenda, today, 581 + 1 / 3.0, 10), 590);
  EXPECT_EQ(nimbarNextEventPeek(agenda, today, 590, 10), 595);
  EXPECT_EQ(nimbarNextEventPeek(agenda, today, 601, 10), 605);
  EXPECT_EQ(nimbarNextEventPeek(agenda, today, 605, 10), std::nullopt);
}

TEST(CalendarRules, LaterDaysWeekdaysAndLabels) {
  const std::string today = "2025-03-07";
  std::vector<NimbarAgendaItem> agenda = {item("t", today, 60), item("old", "2025-03-01", 60)};
  for (int i = 0; i < 3; ++i) agenda.push_back(item("a" + std::to_string(i), "2025-03-08", 60));
  for (int i = 0; i < 4; ++i) agenda.push_back(item("b" + std::to_string(i), "2025-03-09", 60));
  for (int i = 0; i < 2; ++i) agenda.push_back(item("c" + std::to_string(i), "2025-03-10", 60));
  agenda.push_back(item("a9", "2025-03-08", 60));  // not adjacent: a group of its own
  // The limit covers more than entries. Three and two entries fill 7 when each day takes a row
  // itself, (1 + 3) + (1 + 2), and 10 - 5 = 5 stay hidden. Today's and older entries are not
  // counted.
  auto later = nimbarAgendaLater(agenda, today, 7);
  ASSERT_EQ(later.days.size(), 2u);
  EXPECT_EQ(later.days[0].second.size(), 3u);
  EXPECT_EQ(later.days[1].second.size(), 2u);
  EXPECT_EQ(later.hidden, 5);
  later = nimbarAgendaLater(agenda, today, 100);
  EXPECT_EQ(later.days.size(), 4u);
  EXPECT_EQ(later.days[3].first, "2025-03-08");
  EXPECT_EQ(later.hidden, 0);

  setNimbarEnglish(true);
  EXPECT_EQ(nimbarWeekdayName("2025-03-07"), "Fri");
  // A part that is no number is skipped, while a missing part or a day that doesn't exist gives an
  // empty name.
  EXPECT_EQ(nimbarWeekdayName("2025-x-03-07"), "Fri");
  EXPECT_EQ(nimbarWeekdayName("2025-03"), "");
  EXPECT_EQ(nimbarWeekdayName("2025-02-30"), "");
  EXPECT_EQ(nimbarAgendaDayLabel("2025-03-08", today), "Tomorrow 2025-03-08");
  EXPECT_EQ(nimbarAgendaDayLabel("2025-03-09", today), "Sun 2025-03-09");
  EXPECT_EQ(nimbarAgendaDayLabel("2027-01-01", "2026-12-31"), "Tomorrow 2027-01-01");
  EXPECT_EQ(nimbarAgendaDayLabel("2026-03-29", "2026-03-28"), "Tomorrow 2026-03-29");  // clocks change in Europe
  // With no weekday to show, the separating space stays in front of the text.
  EXPECT_EQ(nimbarAgendaDayLabel("bad", today), " bad");
  // The setting outlives the test, so English is restored at the end for those that run after it.
  setNimbarEnglish(false);
  EXPECT_EQ(nimbarWeekdayName("2025-03-07"), "周五");
  EXPECT_EQ(nimbarAgendaDayLabel("2025-03-08", today), "明天 2025-03-08");
  setNimbarEnglish(true);
}

TEST(CalendarRules, CalendarSlotOfATask) {
  const std::vector<NimbarEvent> none;
  // Deliberately out of order: the search has to find the gap between a and b whatever the order
  // of the list.
  const std::vector<NimbarEvent> two = {{"b", "B", 660, 720}, {"a", "A", 600, 630}};
  // The start is rounded up to five minutes and moved past events in the way. From 602, 30 minutes
  // go to 605, then to a's end at 630, and fit exactly before 660; 45 would reach 675, so they
  // move to 720. Estimates under five count as five, and a slot may end at 19:00 but not later:
  // 1130 + 15 = 1145 gives none.
  struct Case {
    const std::vector<NimbarEvent>& events;
    int now;
    std::int64_t estimate;
    const char* expected;
  } cases[] = {
      {none, 602, 25, "10:05\u201310:30 \u00b7 T"},
      {two, 602, 30, "10:30\u201311:00 \u00b7 T"},
      {two, 602, 45, "12:00\u201312:45 \u00b7 T"},
      {none, 605, 0, "10:05\u201310:10 \u00b7 T"},
      {none, 605, 3, "10:05\u201310:10 \u00b7 T"},
      {none, 1130, 15, ""},
      {none, 1130, 10, "18:50\u201319:00 \u00b7 T"},
      {two, 700, 10, "12:00\u201312:10 \u00b7 T"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nimbarCalendarSlot(c.events, c.now, c.estimate, "T").value_or(""), c.expected) << c.now << " " << c.estimate;
  // The fraction of the end is cut off: 630.5 gives a slot from 630, not from the next five-minute
  // step.
  const std::vector<NimbarEvent> fraction = {{"f", "F", 600, 630.5}};
  EXPECT_EQ(nimbarCalendarSlot(fraction, 600, 10, "T"), "10:30\u201310:40 \u00b7 T");
}

}  // namespace
}  // namespace nimbar
