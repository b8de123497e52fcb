/*
 * Finds the most recently changed Codex session file of the last three local days, takes the last
 * usable rate limits from its tail and turns them into quota windows. agentScanCodexQuota chains
 * these steps, and a step without a result ends the scan: when the newest file holds no limits,
 * older files are not tried. The time of the record travels with the limits, because a relative
 * reset counts from then and not from the time of the scan.
 */
#include "agents/usage/codex_quota.h"

#include "agents/usage/json_number.h"
#include "core/json/json_read.h"
#include "core/fd/regular_file.h"
#include "core/text.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include <sys/stat.h>

namespace nimbar {

namespace {

namespace fs = std::filesystem;

// The local day `days` before `now`, as "yyyy/mm/dd".
std::string dayFolder(AgentDate now, int days) {
  // POSIX does not require localtime_r to read the time zone setting, so it is loaded here.
  tzset();
  const auto t = static_cast<time_t>(std::floor(now));
  std::tm parts{};
  localtime_r(&t, &parts);
  // mktime brings the day back into range: 1 March less 2 days is day -1, which becomes 27
  // February, or 28 in a leap year.
  parts.tm_mday -= days;
  parts.tm_hour = 12;  // away from any daylight-saving gap
  parts.tm_isdst = -1;
  const time_t moved = mktime(&parts);
  std::tm day{};
  if (moved == static_cast<time_t>(-1) || !localtime_r(&moved, &day)) localtime_r(&t, &day);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  return buffer;
}

std::optional<AgentDate> modificationTime(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  // The fraction is kept so that files changed within the same second can still be ordered.
  return static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
}

// The tail of a regular file, invalid UTF-8 replaced; none for anything
// else (a FIFO, a device).
std::optional<std::string> tail(const fs::path& file) {
  const auto opened = openRegularFile(file);
  if (!opened) return std::nullopt;
  // The cut can fall inside a multi-byte character, which the repair replaces.
  return utf8Repaired(readRegularTail(*opened, static_cast<size_t>(agentCodexTailBytes)));
}

std::optional<AgentQuotaWindow> codexWindow(const nlohmann::json& w, AgentDate recorded) {
  if (!w.is_object()) return std::nullopt;
  const auto used = jsonNumberAt(w, "used_percent");
  if (!used) return std::nullopt;
  const double minutes = jsonNumberAt(w, "window_minutes").value_or(0);
  // Keeps the cast below within the range of int64_t, beyond which it would be undefined.
  if (!std::isfinite(minutes) || std::fabs(minutes) >= 9.2e18) return std::nullopt;
  // The window is named by its length: 300 minutes give "m:300", and a missing length gives "m:0".
  AgentQuotaWindow window{"m:" + std::to_string(static_cast<int64_t>(std::trunc(minutes))),
                          std::clamp(*used, 0.0, 100.0), std::nullopt};
  // An absolute reset time wins. Otherwise a record from 1000 with 60 seconds to go resets at
  // 1060.
  if (const auto at = jsonNumberAt(w, "resets_at"))
    window.resets = *at;
  else if (const auto in = jsonNumberAt(w, "resets_in_seconds"))
    window.resets = recorded + *in;
  return window;
}

}  // namespace

fs::path agentCodexSessionsRoot(const fs::path& home) { return home / ".codex" / "sessions"; }

std::optional<fs::path> agentCodexNewestRollout(const fs::path& home, AgentDate now) {
  std::optional<fs::path> best;
  double bestDate = -std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    const fs::path folder = agentCodexSessionsRoot(home) / dayFolder(now, k);
    std::error_code error;
    // A day without a folder sets the error, and the loop is skipped.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() != ".jsonl") continue;
      const double date = modificationTime(it->path()).value_or(-std::numeric_limits<double>::max());
      // A file whose time can't be read ranks lowest but still beats having none. On a tie the
      // first one found stays, so a later day folder wins.
      if (!best || date > bestDate) {
        best = it->path();
        bestDate = date;
      }
    }
  }
  return best;
}

std::optional<AgentCodexLimits> agentCodexLatestLimits(const fs::path& file) {
  const auto text = tail(file);
  if (!text) return std::nullopt;
  size_t end = text->size();
  // Walks the lines from the last to the first. For "a\nb\n" it sees an empty line, then "b", then
  // "a".
  while (end > 0) {
    const size_t newline = text->rfind('\n', end - 1);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    const std::string_view line(text->data() + start, end - start);
    end = newline == std::string::npos ? 0 : newline;
    // A cheap text search spares parsing most other lines. A first line cut off by the tail fails
    // to parse and is passed over.
    if (line.find("\"rate_limits\"") == std::string_view::npos) continue;
    const auto parsed = parseJson(line);
    if (!parsed || !parsed->is_object()) continue;
    const nlohmann::json* record = &*parsed;
    // The limits may sit inside "payload" or at the top level, while the timestamp is read from
    // the top level in both cases.
    if (const auto* payload = jsonMember(*parsed, "payload"); payload && payload->is_object()) record = payload;
    const auto* limits = jsonMember(*record, "rate_limits");
    if (!limits || !limits->is_object()) continue;
    std::optional<AgentDate> recorded;
    if (const auto stamp = jsonMemberText(*parsed, "timestamp")) recorded = agentISODate(*stamp);
    if (!recorded) recorded = modificationTime(file);
    return AgentCodexLimits{*limits, recorded.value_or(0)};
  }
  return std::nullopt;
}

std::optional<AgentQuota> agentCodexQuota(const AgentCodexLimits& limits, AgentDate now) {
  AgentQuota quota{"codex", {}, now};
  for (const char* key : {"primary", "secondary"}) {
    const auto* w = jsonMember(limits.limits, key);
    if (!w) continue;
    // A window that can't be read is left out, and the other one still counts.
    if (auto window = codexWindow(*w, limits.recorded)) quota.windows.push_back(std::move(*window));
  }
  if (quota.windows.empty()) return std::nullopt;
  return quota;
}

std::optional<AgentQuota> agentScanCodexQuota(const fs::path& home, AgentDate now) {
  const auto rollout = agentCodexNewestRollout(home, now);
  if (!rollout) return std::nullopt;
  const auto limits = agentCodexLatestLimits(*rollout);
  if (!limits) return std::nullopt;
  return agentCodexQuota(*limits, now);
}

}  // namespace nimbar
