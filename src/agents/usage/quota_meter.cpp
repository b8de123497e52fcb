/*
 * Turns quotas into what a meter draws: battery geometry, colours and texts. Batteries show the
 * share left, while the records hold the percent used, so the functions here convert between the
 * two. The inline detail works by levels: agentQuotaInlineLevel tries them from the fullest down,
 * measuring the same title, percent and reset strings that the other inline functions return. A
 * caller should therefore draw with the level it was given and the same `now`, or the texts may
 * not match the measured width.
 */
#include "agents/usage/quota_meter.h"

#include "agents/usage/usage_texts.h"
#include "core/gui/colors.h"
#include "core/language.h"

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// v rounded to the nearest half point, halves away from zero.
double half(double v) { return std::round(2 * v) / 2; }

std::string sourceName(const std::string& source) {
  if (source == "claude") return "Claude Code";
  if (source == "codex") return "Codex";
  return source;
}

// 100 - used, rounded (halves away from zero).
long long percentLeftRounded(double used) { return std::llround(100 - used); }

}  // namespace

// Sizes scale with the width and snap to half points, with minimums that keep thin parts visible.
// For width 9, stroke and gap are 1 each, the cap is 1.5 high with 0.5 under it, so the body
// starts at y 2 and is 14 high, and the inner box is 5 by 10.
AgentBatteryShape agentBatteryShape(double remaining, bool thin) {
  const double w = agentBatteryWidth(thin);
  AgentBatteryShape s;
  s.stroke = std::max(half(0.12 * w), 1.0);
  const double gap = std::max(half(0.09 * w), 0.5);
  const double c = std::max(half(0.15 * w), 1.0);
  const double under = std::max(half(0.05 * w), 0.5);
  s.body = QRectF(0, c + under, w, agentBatteryHeight - c - under);
  const double inset = s.stroke + gap;
  s.inner = s.body.adjusted(inset, inset, -inset, -inset);
  s.radius = half(0.3 * w);
  s.innerRadius = std::max(std::min(s.radius - s.stroke - gap, s.inner.width() / 2), 0.5);
  // NaN and shares above 1 draw as full; zero or less leaves `fill` unset.
  const double r = (remaining >= 1 || std::isnan(remaining)) ? 1 : remaining;
  if (r > 0) {
    // At least one point is drawn, so a tiny share still differs from empty. With an inner height
    // of 10, 0.42 gives 4.2, which snaps to 4.
    const double h = std::min(std::max(half(r * s.inner.height()), 1.0), s.inner.height());
    s.fill = QRectF(s.inner.left(), s.inner.bottom() - h, s.inner.width(), h);
  }
  const double k = std::max(half(0.36 * w), 2.0);
  s.cap = QRectF((w - k) / 2, 0, k, c);
  return s;
}

double agentBatteriesWidth(const AgentQuota& quota) {
  // size() is unsigned, so size() - 1 would wrap around for an empty list.
  if (quota.windows.empty()) return 0;
  double width = agentBatteryGap * static_cast<double>(quota.windows.size() - 1);
  for (const auto& window : quota.windows) width += agentBatteryWidth(window.thin());
  return width;
}

QColor agentRemainingColor(double remaining) {
  // NaN compares false with both limits and would come out green without its own test.
  if (remaining <= 0.2 || std::isnan(remaining)) return nimbarColors().red;
  if (remaining <= 0.5) return nimbarColors().orange;
  return nimbarColors().green;
}

QColor agentQuotaColor(double used) { return agentRemainingColor(1 - used / 100); }

// Without windows worst is 0, so this gives 1, a full share.
double agentQuotaRemaining(const AgentQuota& quota) { return std::clamp(1 - quota.worst() / 100, 0.0, 1.0); }

std::string agentQuotaSummary(const AgentQuota& quota, AgentDate now) {
  std::string parts;
  for (const auto& window : quota.windows) {
    if (!parts.empty()) parts += L("；", "; ");
    const std::string n = std::to_string(percentLeftRounded(window.used));
    parts += window.title() + L("剩 " + n + "%", " " + n + "% left");
    // A reset that has come is left out. Windows appear in the order given; AgentQuota::live is
    // what sorts them.
    if (window.resets && *window.resets > now) parts += "，" + agentResetText(window.resets, now);
  }
  return sourceName(quota.source) + L("：", ": ") + parts;
}

std::string agentQuotaInlineTitle(const AgentQuotaWindow& window) {
  std::string title = window.title();
  std::erase(title, ' ');
  return title;
}

std::string agentQuotaInlinePercent(const AgentQuotaWindow& window) {
  const double r = 1 - window.used / 100;
  // The tests bound the value before llround: used 58 gives "42%", used 120 gives "0%", and NaN
  // gives "100%".
  const long long n = (r >= 1 || std::isnan(r)) ? 100 : std::llround(std::max(r, 0.0) * 100);
  return std::to_string(n) + "%";
}

std::optional<std::string> agentQuotaInlineReset(const AgentQuotaWindow& window, int level, AgentDate now) {
  if (!window.resets || !(*window.resets > now) || level > 2) return std::nullopt;
  if (level == 2) {
    const auto minutes = window.minutes();
    // A window of unknown length, such as "spend_limit", loses its reset time at this level, like
    // those of a day or more.
    if (!minutes || !(*minutes < 1440)) return std::nullopt;
  }
  return agentResetShort(*window.resets, now, level > 0);
}

int agentQuotaInlineLevel(const std::vector<AgentQuotaWindow>& windows, double width, AgentDate now,
                          const AgentQuotaMeasure& measure) {
  const auto measured = [&](const std::string& text, AgentQuotaText kind) { return std::ceil(measure(text, kind)); };
  for (int level = 0; level <= 2; ++level) {
    // For two windows whose titles measure 12.3 and percents 20.1, each takes 13 + 4 + 21 = 38,
    // and with the gap of 10 the total is 86 before any reset times.
    double total = windows.empty() ? 0 : agentQuotaInlineGap * static_cast<double>(windows.size() - 1);
    for (const auto& window : windows) {
      total += measured(agentQuotaInlineTitle(window), AgentQuotaText::title) + agentQuotaInlinePartGap +
               measured(agentQuotaInlinePercent(window), AgentQuotaText::percent);
      if (const auto reset = agentQuotaInlineReset(window, level, now))
        total += agentQuotaInlinePartGap + measured(*reset, AgentQuotaText::reset);
    }
    if (width >= total) return level;
  }
  // Level 3 is the fallback and is not measured, so its texts may still be wider than `width`.
  return 3;
}

std::string agentQuotaInlineTip(const AgentQuota& quota, AgentDate now) {
  const std::string ago = agentAgoText(quota.updated, now);
  return agentQuotaSummary(quota, now) + L("（" + ago + "更新）", " (updated " + ago + ")");
}

}  // namespace nimbar
