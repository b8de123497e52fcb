/*
 * Decides from a coffee session, the preferences and the current inputs whether to stay awake, and
 * for which reason. The rules run in a fixed order and the first match wins; the simple mode
 * reuses them on altered copies of its arguments. Around that, helpers turn the user's app list
 * into rules, match it against running apps, and convert between minutes of the local day and
 * epoch milliseconds. Nothing is stored between calls.
 */
#include "keepawake/awake_decision.h"

#include "core/preferences.h"
#include "core/snapshot.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cmath>
#include <set>

namespace nimbar {

namespace {

using ReasonKind = NimbarAwakeDecision::Reason::Kind;

// A timed session is over at its very end time, since the comparison is strict. The other kinds
// last as long as their condition does.
bool sessionHolds(const NimbarCoffeeSession& s, const NimbarAwakeInputs& in) {
  switch (s.until.kind) {
    case NimbarCoffeeUntil::Kind::Time: return in.nowMs < s.until.timeMs;
    case NimbarCoffeeUntil::Kind::Forever: return true;
    case NimbarCoffeeUntil::Kind::FocusEnd: return in.focusRunning;
    case NimbarCoffeeUntil::Kind::AgentsDone: return in.aiRunning;
  }
  return false;
}

// Splits at the ASCII and the full-width comma and at line breaks, including the Unicode ones.
// Spaces do not split, so an app name may contain them.
bool separator(QChar c) {
  const char16_t u = c.unicode();
  return u == u',' || u == 0xFF0C || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Tab is named separately because Unicode classes it as a control character, not as a space.
bool blank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmed(const QString& s) {
  qsizetype a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return s.mid(a, b - a);
}

QDateTime local(double ms) { return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(ms))); }

// A wall-clock time `minutes` after the start of `day` on the local
// calendar; invalid when the clock skips it.
QDateTime wallClock(QDate day, double minutes) {
  const qint64 ms = static_cast<qint64>(std::llround(minutes * 60000.0));
  const qint64 dayMs = 86'400'000;
  // Rounds down, where plain division would round towards zero. 1500 minutes is 01:00 on the next
  // day; -30 gives day -1 and 23:30, so the time of day is never negative.
  const qint64 days = ms >= 0 ? ms / dayMs : -((-ms + dayMs - 1) / dayMs);
  return QDateTime(day.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms - days * dayMs)));
}

}  // namespace

NimbarAwakeDecision nimbarAwakeDecision(const std::optional<NimbarCoffeeSession>& session,
                                        const NimbarPreferences& pref, const NimbarAwakeInputs& in) {
  NimbarAwakeDecision d;
  // Comes first, so a low battery beats even a manual session. With a floor of 20, 19 percent
  // stops and 20 does not; a floor of 0 or an unknown charge skips the rule.
  if (in.onBattery && pref.awakeBatteryFloor > 0 && in.batteryPercent && *in.batteryPercent < pref.awakeBatteryFloor) {
    d.reason = NimbarAwakeDecision::Reason::lowBattery(*in.batteryPercent);
    d.manualEnded = session.has_value();
    return d;
  }
  // Tested before the power-only preference, which therefore limits the automatic reasons but not
  // a session.
  if (session && sessionHolds(*session, in)) {
    d.awake = true;
    d.display = pref.awakeDisplay;
    d.reason = NimbarAwakeDecision::Reason::of(ReasonKind::Manual);
    d.lid = pref.awakeLid;
    return d;
  }
  // A session that still holds has returned above, so one present here has ended. An automatic
  // reason can still apply, so manualEnded and awake may both be true.
  d.manualEnded = session.has_value();
  if (pref.awakePowerOnly && in.onBattery) return d;
  // All automatic reasons share one display preference and leave the lid setting at its default.
  auto automatic = [&](NimbarAwakeDecision::Reason reason) {
    d.awake = true;
    d.display = pref.agentKeepDisplay;
    d.reason = std::move(reason);
    return d;
  };
  // When several reasons apply, this order decides which is reported; for apps, only the first
  // running one is named.
  if (pref.agentKeepAwake && in.aiRunning) return automatic(NimbarAwakeDecision::Reason::of(ReasonKind::Ai));
  if (pref.awakeFocus && in.focusRunning) return automatic(NimbarAwakeDecision::Reason::of(ReasonKind::Focus));
  if (!in.appsRunning.empty()) return automatic(NimbarAwakeDecision::Reason::appRunning(in.appsRunning.front()));
  return d;
}

NimbarAwakeDecision nimbarCoffeeDecision(const std::optional<NimbarCoffeeSession>& session,
                                         const NimbarPreferences& pref, const NimbarAwakeInputs& inputs,
                                         bool advanced) {
  if (advanced) return nimbarAwakeDecision(session, pref, inputs);
  // In simple mode only a session can keep things awake, always with display and lid. The
  // power-only preference needs no change, as it affects automatic reasons alone.
  NimbarPreferences p = pref;
  p.agentKeepAwake = false;
  p.awakeFocus = false;
  p.awakeDisplay = true;
  p.awakeLid = true;
  p.awakeBatteryFloor = 0;
  NimbarAwakeInputs in = inputs;
  // The decision has no preference for apps, so emptying the list is what turns that reason off.
  in.appsRunning.clear();
  return nimbarAwakeDecision(session, p, in);
}

// Pieces that are blank after trimming are dropped: "Foo Bar, baz,," gives "Foo Bar" and "baz".
// Case and duplicates are kept.
std::vector<std::string> nimbarAwakeAppRules(const std::string& text) {
  std::vector<std::string> out;
  const QString all = QString::fromStdString(text);
  QString piece;
  auto flush = [&] {
    const QString t = trimmed(piece);
    if (!t.isEmpty()) out.push_back(t.toStdString());
    piece.clear();
  };
  for (QChar c : all) {
    if (separator(c)) flush();
    else piece.append(c);
  }
  // The last piece has no separator after it and would be lost without this.
  flush();
  return out;
}

// A rule must equal the whole name or bundle, ignoring case. Results follow the order of the
// running apps, each name once even if several entries share it.
std::vector<std::string> nimbarRunningAwakeApps(const std::vector<std::string>& rules,
                                                const std::vector<NimbarRunningApp>& running) {
  std::vector<std::string> out;
  if (rules.empty()) return out;
  std::set<QString> wanted;
  for (const auto& r : rules) wanted.insert(QString::fromStdString(r).toLower());
  std::set<std::string> seen;
  for (const auto& app : running) {
    const bool match = wanted.count(QString::fromStdString(app.name).toLower()) ||
                       wanted.count(QString::fromStdString(app.bundle).toLower());
    if (match && seen.insert(app.name).second) out.push_back(app.name);
  }
  return out;
}

// The end minute is excluded and seconds are dropped, so an event ending at 630 is current through
// 10:29:59. Among overlapping events the earliest end wins: at 610, 600 to 630 beats 540 to 660.
// On a tie the first in the list stays.
std::optional<NimbarEvent> nimbarCurrentEvent(const std::vector<NimbarEvent>& events, double nowMs) {
  const QTime t = local(nowMs).time();
  const double m = t.hour() * 60 + t.minute();
  const NimbarEvent* best = nullptr;
  for (const auto& e : events)
    if (e.startMin <= m && m < e.endMin && (!best || e.endMin < best->endMin)) best = &e;
  if (!best) return std::nullopt;
  return *best;
}

double nimbarEventEndMs(double endMin, double nowMs) {
  const QDateTime end = wallClock(local(nowMs).date(), endMin);
  // A time the clock skips (spring forward) ends at the first valid one after it.
  if (!end.isValid()) return static_cast<double>(wallClock(local(nowMs).date(), endMin + 60).toMSecsSinceEpoch());
  return static_cast<double>(end.toMSecsSinceEpoch());
}

std::vector<double> nimbarCoffeeClockChoices(double nowMs) {
  const QDateTime now = local(nowMs);
  const QTime t = now.time();
  const double m = t.hour() * 60 + t.minute() + (t.second() + t.msec() / 1000.0) / 60.0;
  std::vector<double> out;
  // Starts at the next half hour strictly after now: 10:05 gives 10:30, and 10:30 itself gives
  // 11:00. The last choice is 23:30, so from then on the list is empty.
  for (int k = (static_cast<int>(std::floor(m / 30)) + 1) * 30; k <= 1410; k += 30) {
    const QDateTime at = wallClock(now.date(), k);
    if (!at.isValid()) continue;
    const double ms = static_cast<double>(at.toMSecsSinceEpoch());
    // When clocks are set back, a wall-clock time can map to a moment that is already past; this
    // keeps the list strictly rising and in the future.
    if (ms <= nowMs || (!out.empty() && ms <= out.back())) continue;
    out.push_back(ms);
  }
  return out;
}

}  // namespace nimbar
