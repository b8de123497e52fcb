#pragma once

#include "agents/usage/quota.h"

#include <QColor>
#include <QRectF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Quota meters: a battery per window, its level the share still left.
inline constexpr double agentBatteryHeight = 16;
inline constexpr double agentBatteryGap = 2;
inline double agentBatteryWidth(bool thin) { return thin ? 6 : 9; }

// One battery's geometry in its own box (y down).
struct AgentBatteryShape {
  QRectF body;
  double radius = 0;
  double stroke = 0;
  QRectF inner;
  double innerRadius = 0;
  std::optional<QRectF> fill;  // anchored at the bottom of `inner`; none when empty
  QRectF cap;

  bool operator==(const AgentBatteryShape&) const = default;
};
AgentBatteryShape agentBatteryShape(double remaining, bool thin);

// The width of a quota's row of batteries (6 or 9 each, 2 between).
double agentBatteriesWidth(const AgentQuota& quota);
// Red up to 0.2 left, orange up to 0.5, else green (the current tone).
QColor agentRemainingColor(double remaining);
// The same from percent used: red from 80, orange from 50.
QColor agentQuotaColor(double used);
// The share left of the most used window.
double agentQuotaRemaining(const AgentQuota& quota);
// "Claude Code: 5h 42% left，resets in 2h 10m; week 80% left".
std::string agentQuotaSummary(const AgentQuota& quota, AgentDate now);

// Inline detail: spacing and size of its texts.
inline constexpr double agentQuotaInlineGap = 10;
inline constexpr double agentQuotaInlinePartGap = 4;
inline constexpr double agentQuotaInlineFontSize = 11.5;

// The window's title without spaces ("5小时").
std::string agentQuotaInlineTitle(const AgentQuotaWindow& window);
// The percent left, "0%"…"100%".
std::string agentQuotaInlinePercent(const AgentQuotaWindow& window);
// The reset time at a level of detail (0 full, 1 coarse, 2 coarse for
// windows under a day only, 3 none); none once the reset has come.
std::optional<std::string> agentQuotaInlineReset(const AgentQuotaWindow& window, int level, AgentDate now);

// The kinds of text the detail measures, each in its own font.
enum class AgentQuotaText { title, percent, reset };
using AgentQuotaMeasure = std::function<double(const std::string& text, AgentQuotaText kind)>;
// The most detailed level (0…2) whose texts fit `width`, else 3. Widths are
// rounded up to whole points.
int agentQuotaInlineLevel(const std::vector<AgentQuotaWindow>& windows, double width, AgentDate now,
                          const AgentQuotaMeasure& measure);
// The detail's tooltip: the summary and the age of the data.
std::string agentQuotaInlineTip(const AgentQuota& quota, AgentDate now);

}  // namespace nimbar
