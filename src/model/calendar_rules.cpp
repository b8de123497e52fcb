/*
 * Turns agenda entries and day keys into what the calendar views show: clock texts, due notices,
 * the rows of later days and a free slot for a task. The functions keep no state; the day, the
 * minute and the keys of notices already shown come from the caller. Both notice functions work on
 * the same list of today's timed entries, one answering what is due now and the other when to ask
 * again. Days are compared as "yyyy-MM-dd" text, whose alphabetical order is also the order of
 * time.
 */
#include "model/calendar_rules.h"

#include "core/language.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nimbar {

namespace {

std::vector<NimbarAgendaItem> timedToday(const std::vector<NimbarAgendaItem>& agenda, const std::string& today) {
  std::vector<NimbarAgendaItem> out;
  for (const auto& item : agenda)
    if (item.date == today && !item.allDay) out.push_back(item);
  // A stable sort, so entries that start in the same minute keep their agenda order.
  std::stable_sort(out.begin(), out.end(),
                   [](const NimbarAgendaItem& a, const NimbarAgendaItem& b) { return a.startMin < b.startMin; });
  return out;
}

std::string twoByTwo(long long a, long long b) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", a, b);
  return text;
}

// Empty and non-numeric pieces are skipped, and exactly three numbers must remain. "2024-02-30"
// has three but names no real day, so it gives none as well.
std::optional<QDate> dateOfKey(const std::string& key) {
  std::vector<int> numbers;
  for (const QString& piece : QString::fromStdString(key).split('-', Qt::SkipEmptyParts)) {
    bool ok = false;
    const int value = piece.toInt(&ok);
    if (ok) numbers.push_back(value);
  }
  if (numbers.size() != 3) return std::nullopt;
  const QDate date(numbers[0], numbers[1], numbers[2]);
  if (!date.isValid()) return std::nullopt;
  return date;
}

}  // namespace

double nimbarMinuteOfDay(double ms) {
  const QTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(ms))).time();
  // Seconds become a fraction of a minute: 09:30:30 gives 570.5.
  return time.hour() * 60 + time.minute() + time.second() / 60.0;
}

std::string nimbarClockText(double minutes) {
  // Infinity or NaN has no remainder that could be converted to an integer.
  if (!std::isfinite(minutes)) return "00:00";
  // Rounds before wrapping, so 1439.6 becomes 1440 and then "00:00", not "24:00".
  double m = std::fmod(std::round(minutes), 1440.0);
  // std::fmod keeps the sign of its first argument: -1 stays -1 and becomes 1439 here.
  if (m < 0) m += 1440;
  const auto whole = static_cast<long long>(m);
  return twoByTwo(whole / 60 % 24, whole % 60);
}

std::optional<std::pair<NimbarEventPeek, std::string>> nimbarEventPeekDue(const std::vector<NimbarAgendaItem>& agenda,
                                                                          const std::string& today, double minute,
                                                                          int lead,
                                                                          const std::set<std::string>& shown) {
  const auto candidates = timedToday(agenda, today);
  // All entries are tried for a start notice before one is tried for an advance notice.
  for (bool starting : {true, false}) {
    for (const auto& item : candidates) {
      // With a start of 600 and a lead of 10, the advance notice is due from 590 up to but not
      // including 600, the start notice from 600 up to but not including 602.
      const bool due = starting ? item.startMin <= minute && minute < item.startMin + 2
                                : item.startMin - lead <= minute && minute < item.startMin;
      if (!due) continue;
      // The day is part of the key, so an id that returns on another day gets its notices again.
      // The caller has to add the key to `shown`; until then the same notice is returned.
      const std::string key = today + "|" + item.id + "|" + (starting ? "start" : "soon");
      if (shown.count(key)) continue;
      return std::make_pair(NimbarEventPeek{item.id, item.title, item.startMin, item.color, starting}, key);
    }
  }
  return std::nullopt;
}

std::optional<double> nimbarNextEventPeek(const std::vector<NimbarAgendaItem>& agenda, const std::string& today,
                                          double minute, int lead) {
  std::optional<double> next;
  for (const auto& item : timedToday(agenda, today))
    for (double boundary : {item.startMin - lead, item.startMin})
      if (boundary > minute && (!next || boundary < *next)) next = boundary;
  return next;
}

NimbarAgendaLater nimbarAgendaLater(const std::vector<NimbarAgendaItem>& agenda, const std::string& today, int limit) {
  std::vector<std::pair<std::string, std::vector<NimbarAgendaItem>>> groups;
  int total = 0;
  for (const auto& item : agenda) {
    if (!(item.date > today)) continue;
    // Only the last group is compared, so entries of one day must be adjacent in the agenda to
    // share a heading.
    if (groups.empty() || groups.back().first != item.date) groups.push_back({item.date, {}});
    groups.back().second.push_back(item);
    ++total;
  }
  NimbarAgendaLater later;
  int used = 0;
  int kept = 0;
  for (auto& [date, items] : groups) {
    // One row goes to the heading. With a limit of 5, a day of 3 entries uses 4 rows, which leaves
    // the next day 0 for entries, and the loop stops without a bare heading.
    const int room = limit - used - 1;
    if (room <= 0) break;
    const int keep = std::min(int(items.size()), room);
    items.resize(size_t(keep));
    later.days.push_back({date, items});
    used += keep + 1;
    kept += keep;
  }
  later.hidden = total - kept;
  return later;
}

std::string nimbarWeekdayName(const std::string& date) {
  static const char* chinese[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
  static const char* english[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const auto day = dateOfKey(date);
  if (!day) return "";
  const int index = day->dayOfWeek() % 7;  // Qt counts Monday 1 ... Sunday 7
  return nimbarEnglish() ? english[index] : chinese[index];
}

std::string nimbarAgendaDayLabel(const std::string& date, const std::string& today) {
  std::string name = nimbarWeekdayName(date);
  if (const auto day = dateOfKey(today)) {
    if (day->addDays(1).toString("yyyy-MM-dd").toStdString() == date) name = L("明天", "Tomorrow");
  }
  return name + " " + date;
}

std::optional<std::string> nimbarCalendarSlot(const std::vector<NimbarEvent>& events, int nowMinute,
                                              std::int64_t estimate, const std::string& title) {
  // Tasks estimated below five minutes still get a five-minute slot.
  const double duration = double(std::max<std::int64_t>(estimate, 5));
  // Moves up to the next multiple of five: 601 gives 605. With an event from 610 to 660 and a task
  // of 30 minutes, the gap of 5 is too short, so the slot becomes 11:00 to 11:30.
  double start = std::ceil(nowMinute / 5.0) * 5;
  std::vector<NimbarEvent> sorted = events;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NimbarEvent& a, const NimbarEvent& b) { return a.startMin < b.startMin; });
  for (const auto& event : sorted) {
    // Skips events that are over, or that lie inside a longer one already passed, so `start` never
    // moves back.
    if (event.endMin <= start) continue;
    if (event.startMin - start >= duration) break;
    start = event.endMin;
  }
  const double end = start + duration;
  if (end > 1140) return std::nullopt;
  const auto s = static_cast<long long>(start);
  const auto e = static_cast<long long>(end);
  return twoByTwo(s / 60, s % 60) + "\xE2\x80\x93" + twoByTwo(e / 60, e % 60) + " \xC2\xB7 " + title;
}

}  // namespace nimbar
