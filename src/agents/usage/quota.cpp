/*
 * Turns rate-limit windows into display values, and into stored JSON and back. A window's label
 * drives the rest: its length, short name and bar thickness are worked out from it on each call.
 * AgentUsageState::quotas leads to the display: it drops quotas that are empty or stale and passes
 * the others through live, which works on a copy, so the stored records stay unchanged. The JSON
 * readers accept a record whole or not at all, and dates shift between the Unix epoch in memory
 * and the 2001 epoch in storage.
 */
#include "agents/usage/quota.h"

#include "core/json/json_read.h"
#include "core/language.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <regex>

namespace nimbar {

namespace {

// The number after "m:", when the rest of the label reads as one.
std::optional<double> genericMinutes(const std::string& label) {
  if (!label.starts_with("m:") || label.size() == 2) return std::nullopt;
  const char* first = label.data() + 2;
  const char* last = label.data() + label.size();
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole rest must be consumed: "m:300" gives 300, "m:300x" gives none. from_chars also
  // accepts "inf" and "nan", which isfinite turns away.
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Rounds halves away from zero; none outside a sane range.
std::optional<long long> roundedCount(double value) {
  const double r = std::round(value);
  // Converting a double that does not fit long long is undefined behaviour, so the range is tested
  // before the cast.
  if (!std::isfinite(r) || std::fabs(r) > 1e15) return std::nullopt;
  return static_cast<long long>(r);
}

}  // namespace

std::string AgentQuotaWindow::title() const {
  if (label == "five_hour") return L("5 小时", "5h");
  if (label == "seven_day") return L("本周", "week");
  if (label == "spend_limit") return L("额度", "spend");
  if (const auto n = genericMinutes(label)) return agentWindowLabel(*n);
  return label;
}

std::optional<double> AgentQuotaWindow::minutes() const {
  if (label == "five_hour") return 300.0;
  if (label == "seven_day") return 10080.0;
  return genericMinutes(label);
}

bool AgentQuotaWindow::thin() const {
  if (label == "five_hour") return true;
  if (label == "seven_day") return false;
  // A label without a length, such as "spend_limit", is not thin; nor is "m:1440", exactly a day.
  const auto n = genericMinutes(label);
  return n && *n < 1440;
}

double AgentQuotaWindow::remaining() const { return std::clamp(1.0 - used / 100.0, 0.0, 1.0); }

AgentQuota AgentQuota::live(AgentDate now) const {
  AgentQuota copy = *this;
  // A reset equal to `now` counts as come, as in stale. Only `used` changes; the past reset time
  // stays in the copy.
  for (auto& window : copy.windows)
    if (window.resets && *window.resets <= now) window.used = 0;
  const auto length = [](const AgentQuotaWindow& w) {
    return w.minutes().value_or(std::numeric_limits<double>::infinity());
  };
  std::stable_sort(copy.windows.begin(), copy.windows.end(),
                   [&](const auto& a, const auto& b) { return length(a) < length(b); });
  return copy;
}

bool AgentQuota::stale(AgentDate now) const {
  // all_of is true for an empty range, so without this test a quota with no windows would count as
  // stale.
  if (windows.empty()) return false;
  return std::all_of(windows.begin(), windows.end(),
                     [now](const auto& w) { return w.resets && *w.resets <= now; });
}

double AgentQuota::worst() const {
  double worst = 0;
  for (const auto& w : windows) worst = std::max(worst, w.used);
  return worst;
}

std::vector<AgentQuota> AgentUsageState::quotas(AgentDate now) const {
  std::vector<AgentQuota> shown;
  // stale is false for a quota without windows, so emptiness needs its own test.
  for (const auto* quota : {&claude, &codex})
    if (*quota && !(*quota)->windows.empty() && !(*quota)->stale(now)) shown.push_back((*quota)->live(now));
  return shown;
}

AgentClaudeUsageResult AgentClaudeUsageResult::withQuota(AgentQuota quota) {
  return {Kind::quota, std::move(quota), 0};
}
AgentClaudeUsageResult AgentClaudeUsageResult::retryAfter(double seconds) { return {Kind::retryAfter, {}, seconds}; }
// The empty braces rely on the member defaults, where `kind` is failed.
AgentClaudeUsageResult AgentClaudeUsageResult::failed() { return {}; }

std::string agentWindowLabel(double minutes) {
  // The margin lets a length a minute off still read as a week. Otherwise 2160 minutes is 1.5 days
  // and gives "2d", and 1439 is 23.98 hours and gives "24h". NaN fails these comparisons and ends
  // as "?".
  if (minutes >= 10079 && minutes <= 10081) return L("本周", "week");
  if (minutes >= 1440) {
    const auto d = roundedCount(minutes / 1440);
    if (!d) return "?";
    return L(std::to_string(*d) + " 天", std::to_string(*d) + "d");
  }
  const auto h = roundedCount(minutes / 60);
  if (!h) return "?";
  return L(std::to_string(*h) + " 小时", std::to_string(*h) + "h");
}

std::optional<AgentDate> agentISODate(std::string_view text) {
  static const std::regex fraction(R"(\.\d+)");
  static const std::regex form(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|[+-]\d{2}:\d{2})$)",
                               std::regex::icase);
  // The fraction goes first, so that the pattern below only has to know whole seconds.
  const std::string rest = std::regex_replace(std::string(text), fraction, "");
  std::smatch m;
  if (!std::regex_match(rest, m, form)) return std::nullopt;
  const auto field = [&](int i) { return std::stoi(m[i].str()); };
  std::tm parts{};
  parts.tm_year = field(1) - 1900;
  parts.tm_mon = field(2) - 1;
  parts.tm_mday = field(3);
  parts.tm_hour = field(4);
  parts.tm_min = field(5);
  parts.tm_sec = field(6);
  // timegm rewrites its argument, so it gets a copy to compare with the input. February 30 comes
  // back as March 1 or 2 and is refused; second 60 carries into the next minute and is refused
  // too.
  std::tm check = parts;
  const time_t t = timegm(&check);
  // timegm normalises out-of-range fields; a real date comes back unchanged.
  if (check.tm_mday != parts.tm_mday || check.tm_mon != parts.tm_mon || check.tm_hour != parts.tm_hour ||
      check.tm_min != parts.tm_min || check.tm_sec != parts.tm_sec)
    return std::nullopt;
  double offset = 0;
  const std::string zone = m[7].str();
  // Six characters mean "+hh:mm"; a lone "Z" keeps offset 0. The offset is subtracted to reach
  // UTC: 10:00 at "+02:00" is 7200 seconds less, 08:00Z.
  if (zone.size() == 6) {
    offset = std::stoi(zone.substr(1, 2)) * 3600.0 + std::stoi(zone.substr(4, 2)) * 60.0;
    if (zone[0] == '-') offset = -offset;
  }
  return static_cast<double>(t) - offset;
}

double agentJsonDate(AgentDate date) { return date - agentReferenceDate; }
AgentDate agentDateFromJson(double value) { return value + agentReferenceDate; }

nlohmann::json agentQuotaWindowJson(const AgentQuotaWindow& window) {
  nlohmann::json out = {{"label", window.label}, {"used", window.used}};
  if (window.resets) out["resets"] = agentJsonDate(*window.resets);
  return out;
}

nlohmann::json agentQuotaJson(const AgentQuota& quota) {
  // Starting from an explicit array makes a quota without windows store [] and not null, which
  // agentQuotaFromJson would refuse.
  nlohmann::json windows = nlohmann::json::array();
  for (const auto& w : quota.windows) windows.push_back(agentQuotaWindowJson(w));
  return {{"source", quota.source}, {"windows", windows}, {"updated", agentJsonDate(quota.updated)}};
}

std::optional<AgentQuotaWindow> agentQuotaWindowFromJson(const nlohmann::json& value) {
  const auto label = jsonMemberText(value, "label");
  const auto* used = jsonMember(value, "used");
  const auto usedValue = used ? jsonNumber(*used) : std::nullopt;
  if (!label || !usedValue) return std::nullopt;
  AgentQuotaWindow window{*label, *usedValue, std::nullopt};
  // An absent or null "resets" means no reset time, but one of another type rejects the window.
  if (const auto* resets = jsonMember(value, "resets"); resets && !resets->is_null()) {
    const auto date = jsonNumber(*resets);
    if (!date) return std::nullopt;
    window.resets = agentDateFromJson(*date);
  }
  return window;
}

std::optional<AgentQuota> agentQuotaFromJson(const nlohmann::json& value) {
  const auto source = jsonMemberText(value, "source");
  const auto* windows = jsonMember(value, "windows");
  const auto* updated = jsonMember(value, "updated");
  const auto updatedValue = updated ? jsonNumber(*updated) : std::nullopt;
  if (!source || !windows || !windows->is_array() || !updatedValue) return std::nullopt;
  AgentQuota quota{*source, {}, agentDateFromJson(*updatedValue)};
  for (const auto& item : *windows) {
    auto window = agentQuotaWindowFromJson(item);
    // One bad window rejects the whole quota, so a caller never gets a partial list.
    if (!window) return std::nullopt;
    quota.windows.push_back(std::move(*window));
  }
  return quota;
}

}  // namespace nimbar
