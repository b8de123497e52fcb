#pragma once

#include "core/snapshot.h"
#include "model/panel_records.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nimbar {

// Height of the event peek's row, and of the room the collapsed panel gets
// while a peek shows; how long a peek stays.
inline constexpr double nimbarEventPeekSeconds = 6;

// Minutes after local midnight of a moment (ms since 1970), in the current
// time zone.
double nimbarMinuteOfDay(double ms);
// "HH:MM" of a minute of the day, rounded half away from zero; values
// outside a day wrap around it (1440 is 00:00, -1 is 23:59).
std::string nimbarClockText(double minutes);

// The notice due at `minute` of `today`: start notices (the first two
// minutes of a timed event) before advance notices (`lead` minutes before
// its start), each in start order; none once its key is in `shown`. The
// key is "day|id|start" or "day|id|soon".
std::optional<std::pair<NimbarEventPeek, std::string>> nimbarEventPeekDue(const std::vector<NimbarAgendaItem>& agenda,
                                                                          const std::string& today, double minute,
                                                                          int lead,
                                                                          const std::set<std::string>& shown);
// The next minute of today after `minute` at which a notice can come due.
std::optional<double> nimbarNextEventPeek(const std::vector<NimbarAgendaItem>& agenda, const std::string& today,
                                          double minute, int lead);

// The later days of the agenda that fit `limit` rows (a day's heading takes
// one), as runs of equal dates after `today` in agenda order, and how many
// entries were left out.
struct NimbarAgendaLater {
  std::vector<std::pair<std::string, std::vector<NimbarAgendaItem>>> days;
  int hidden = 0;
};
NimbarAgendaLater nimbarAgendaLater(const std::vector<NimbarAgendaItem>& agenda, const std::string& today, int limit);
// The short weekday name of a day key ("Fri" / "周五"); empty when the key
// holds no date.
std::string nimbarWeekdayName(const std::string& date);
// The heading of a later day: "Tomorrow" / "明天" for the day after
// `today`, else the weekday name; then a space and the key.
std::string nimbarAgendaDayLabel(const std::string& date, const std::string& today);

// Where a task of `estimate` minutes fits into the rest of today from
// `nowMinute` on (a whole minute), between `events`, ending by 19:00:
// "HH:MM–HH:MM · title"; none when no slot fits.
std::optional<std::string> nimbarCalendarSlot(const std::vector<NimbarEvent>& events, int nowMinute,
                                              std::int64_t estimate, const std::string& title);

}  // namespace nimbar
