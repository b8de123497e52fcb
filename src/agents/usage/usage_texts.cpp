/*
 * Turns numbers and dates into short display texts, and dates into day keys. Most functions cut
 * the value to whole seconds, pick a unit by range, and divide with truncation, so a partly
 * elapsed unit is not counted. Tests are ordered from small to large, and each relies on the
 * earlier ones having returned.
 */
#include "agents/usage/usage_texts.h"

#include "core/language.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace nimbar {

namespace {

// Whole seconds of a span, truncated toward zero.
int64_t wholeSeconds(double seconds) { return static_cast<int64_t>(std::trunc(seconds)); }

std::string number(int64_t n) { return std::to_string(n); }

std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string agentTokenText(int64_t tokens) {
  if (tokens < 1000) return number(tokens);
  if (tokens < 1000000) return formatted("%.1fk", static_cast<double>(tokens) / 1000.0);
  return formatted("%.1fM", static_cast<double>(tokens) / 1000000.0);
}

std::string agentDurationText(double seconds) {
  // The negated test sends NaN here too, before the cast to an integer, which would be undefined
  // for it.
  if (!(seconds >= 1)) return L("0 秒", "0 s");
  const int64_t s = wholeSeconds(seconds);
  if (s < 60) return number(s) + L(" 秒", " s");
  const int64_t m = s / 60;
  if (m <= 59) return number(m) + L(" 分钟", " min");
  // 3725 seconds give m = 62, so h = 1 and r = 2: "1 h 2 min".
  const int64_t h = m / 60, r = m % 60;
  if (r == 0) return number(h) + L(" 小时", " h");
  return number(h) + L(" 小时 ", " h ") + number(r) + L(" 分", " min");
}

std::string agentAgoText(AgentDate date, AgentDate now) {
  const int64_t s = wholeSeconds(now - date);
  // A date later than `now` gives a negative span and also lands here.
  if (s <= 59) return L("刚刚", "just now");
  if (s <= 3599) return number(s / 60) + L(" 分钟前", "m ago");
  if (s <= 86399) return number(s / 3600) + L(" 小时前", "h ago");
  return number(s / 86400) + L(" 天前", "d ago");
}

std::string agentResetText(std::optional<AgentDate> date, AgentDate now) {
  if (!date) return {};
  int64_t d = wholeSeconds(*date - now);
  // A reset time already past reads as "resets in 0m" instead of a negative count.
  if (d < 0) d = 0;
  if (d <= 3599) {
    const std::string m = number(d / 60);
    return L(m + " 分钟后重置", "resets in " + m + "m");
  }
  if (d <= 86399) {
    const std::string h = number(d / 3600), m = number(d % 3600 / 60);
    return L(h + " 小时 " + m + " 分后重置", "resets in " + h + "h " + m + "m");
  }
  const std::string n = number(d / 86400);
  return L(n + " 天后重置", "resets in " + n + "d");
}

std::string agentResetShort(AgentDate date, AgentDate now, bool coarse) {
  const int64_t d = wholeSeconds(date - now);
  const std::string minute = L("分", "m"), hour = L("时", "h"), day = L("天", "d");
  if (d < 60) return "1" + minute;
  if (d <= 3599) return number(d / 60) + minute;
  if (d <= 86399) {
    const std::string h = number(d / 3600) + hour;
    // A second unit that would be zero is left out: 7230 seconds give "2h", 7260 give "2h1m".
    if (coarse || d % 3600 <= 59) return h;
    return h + number(d % 3600 / 60) + minute;
  }
  const std::string n = number(d / 86400) + day;
  // The same for days: 88000 seconds leave 1600, under an hour, so "1d"; 90000 leave 3600, so
  // "1d1h".
  if (coarse || d % 86400 <= 3599) return n;
  return n + number(d % 86400 / 3600) + hour;
}

std::string nimbarDateKey(AgentDate date) {
  tzset();
  // floor, unlike a plain cast, puts a fractional time before 1970 into the second it belongs to.
  const auto t = static_cast<time_t>(std::floor(date));
  std::tm parts{};
  if (!localtime_r(&t, &parts)) return "0000-00-00";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday);
  return buffer;
}

std::string agentCostText(double usd) {
  // The negated comparison catches NaN as well.
  if (!(usd >= 0.01)) return "<$0.01";
  return formatted("$%.2f", usd);
}

}  // namespace nimbar
