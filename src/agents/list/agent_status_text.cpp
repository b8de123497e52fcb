/*
 * Turns an agent status into its label, its colour and its rank among several, and a raw failure
 * detail into a cause and a next step. Statuses are grouped under a few colour keys; a colour set
 * by the user for a key is looked up before the built-in one. The overrides live in one
 * process-wide palette, filled by parsing a settings text and handing the result to
 * setAgentStatusPalette. Until that is done the built-in colours apply.
 */
#include "agents/list/agent_status_text.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "core/text.h"

#include <QString>

#include <algorithm>
#include <array>

namespace nimbar {

namespace {

// The single store behind both the getter and the setter. It has no lock, so setting it must not
// overlap a read on another thread, and iterators into it don't outlast a set.
std::map<std::string, QColor>& palette() {
  static std::map<std::string, QColor> current;
  return current;
}

struct FailureKind {
  std::vector<const char*> keywords;
  const char* causeZh;
  const char* causeEn;
  const char* nextZh;
  const char* nextEn;
};

// Order matters, as the first kind with a matching keyword wins: "400 prompt is too long" is
// reported as too much context because that kind stands before the one with "400". Keywords must
// be lower case, since they are searched as plain substrings in lowered text; a short one also
// matches inside longer words or numbers.
const std::vector<FailureKind>& failureKinds() {
  static const std::vector<FailureKind> kinds = {
      {{"rate_limit", "rate limit", "429", "overloaded", "too many requests"}, "请求太频繁，被限流了", "Rate limited",
       "等一会儿，在会话里回复「继续」", "Wait a moment, then reply \"continue\" in the session"},
      {{"authentication", "unauthorized", "401", "login", "api key", "oauth"}, "登录失效", "Signed out",
       "在终端重新登录这个客户端后再继续", "Sign in again in the terminal, then continue"},
      {{"billing", "credit", "quota", "payment", "usage limit"}, "额度用完了", "Out of credits or quota",
       "换个账号或模型，或等额度恢复", "Switch account or model, or wait for the quota to reset"},
      {{"max_output_tokens", "output token"}, "回答写到长度上限被截断了", "The reply hit its length limit",
       "在会话里回复「继续」让它接着写", "Reply \"continue\" in the session to let it carry on"},
      {{"context", "too long", "prompt is too long"}, "内容太长", "Too much context",
       "先压缩上下文（/compact）或开新会话", "Compact the context (/compact) or start a new session"},
      {{"invalid_request", "400"}, "请求不被接受", "Request rejected", "点开会话看详情，换个说法再发",
       "Open the session for details and rephrase"},
      {{"server_error", "500", "502", "503", "network", "timeout", "connection"}, "服务或网络出错",
       "Service or network error", "在会话里回复「继续」重试", "Reply \"continue\" in the session to retry"},
  };
  return kinds;
}

}  // namespace

std::string agentStatusLabel(AgentStatus status) {
  switch (status) {
    case AgentStatus::ready: return L("等待输入", "Waiting for input");
    case AgentStatus::working:
    case AgentStatus::runningTool: return L("处理中", "Processing");
    case AgentStatus::waiting: return L("等待审批", "Needs approval");
    case AgentStatus::question: return L("等待回答", "Needs an answer");
    case AgentStatus::compacting: return L("压缩中", "Compacting");
    case AgentStatus::failed: return L("出错了", "Failed");
    case AgentStatus::idle: return L("闲置", "Idle");
    case AgentStatus::ended: return L("已结束", "Ended");
  }
  // Reached only by a value outside the enum.
  return {};
}

std::optional<AgentStatus> agentCompactStatus(const std::vector<AgentStatus>& statuses) {
  using S = AgentStatus;
  // Most urgent first: idle, working and waiting together give waiting. Ended is not listed, so a
  // list that is empty or holds only ended sessions gives none.
  for (S candidate : {S::waiting, S::question, S::failed, S::working, S::runningTool, S::compacting, S::ready, S::idle})
    if (std::find(statuses.begin(), statuses.end(), candidate) != statuses.end()) return candidate;
  return std::nullopt;
}

AgentFailureText agentFailureText(const std::string& detail) {
  const std::string lower = QString::fromStdString(detail).toLower().toStdString();
  for (const auto& kind : failureKinds())
    for (const char* keyword : kind.keywords)
      if (lower.find(keyword) != std::string::npos) return {L(kind.causeZh, kind.causeEn), L(kind.nextZh, kind.nextEn)};
  const std::string next = L("点开会话看详情", "Open the session for details");
  // No keyword matched. An empty or "unknown" detail gets a general cause, and anything else is
  // shown in its original case as the cause.
  if (detail.empty() || lower == "unknown") return {L("出错了，原因不明", "Failed for an unknown reason"), next};
  return {detail, next};
}

const std::vector<std::string>& agentStatusColorKeys() {
  static const std::vector<std::string> keys = {"working", "ready", "waiting", "question", "failed", "idle"};
  return keys;
}

std::map<std::string, QColor> agentStatusColorOverrides(const std::string& text) {
  std::map<std::string, QColor> result;
  const auto& keys = agentStatusColorKeys();
  // Entries are key=colour pairs separated by commas, with spaces and tabs around either side
  // ignored. A bad entry is skipped without affecting the rest, and for a repeated key the last
  // colour that parses wins.
  for (const QString& piece : QString::fromStdString(text).split(',', Qt::SkipEmptyParts)) {
    const std::string entry = piece.toStdString();
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trimmedText(entry.substr(0, eq), spacesAndTabs);
    const std::string value = trimmedText(entry.substr(eq + 1), spacesAndTabs);
    // Keys are matched case-sensitively, while the colour value is lowered before parsing.
    if (key.empty() || value.empty() || std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
    if (auto color = nimbarHexColor(QString::fromStdString(value).toLower().toStdString())) result[key] = *color;
  }
  return result;
}

const std::map<std::string, QColor>& agentStatusPalette() { return palette(); }

void setAgentStatusPalette(std::map<std::string, QColor> colors) { palette() = std::move(colors); }

// The strings returned here have to stay among agentStatusColorKeys, or an override for that
// status could never get through the parser.
std::string agentStatusColorKey(AgentStatus status) {
  switch (status) {
    case AgentStatus::ready: return "ready";
    case AgentStatus::working:
    case AgentStatus::runningTool:
    case AgentStatus::compacting: return "working";
    case AgentStatus::waiting: return "waiting";
    case AgentStatus::question: return "question";
    case AgentStatus::failed: return "failed";
    case AgentStatus::idle:
    case AgentStatus::ended: return "idle";
  }
  return "idle";
}

QColor agentGray() { return colorFromHex(0x8E8E93); }

QColor agentStatusColor(AgentStatus status) {
  const auto& overrides = agentStatusPalette();
  // Looked up by key, so an override for "working" also colours running tools and compacting, and
  // one for "idle" also colours ended sessions.
  if (auto it = overrides.find(agentStatusColorKey(status)); it != overrides.end()) return it->second;
  const NimbarColors& colors = nimbarColors();
  switch (status) {
    case AgentStatus::ready: return colors.blue;
    case AgentStatus::working:
    case AgentStatus::runningTool:
    // The theme's foreground is optional; a light grey stands in when it is unset.
    case AgentStatus::compacting: return colors.fg.value_or(colorFromHex(0xE6E6E6));
    case AgentStatus::waiting:
    case AgentStatus::question: return colors.orange;
    case AgentStatus::failed: return colors.red;
    case AgentStatus::idle:
    case AgentStatus::ended: return agentGray();
  }
  return agentGray();
}

std::string agentRowStatusLabel(const AgentSession& session) {
  // Approvals and questions of a companion-app session are answered there, so the label names that
  // place. Its other statuses use the common labels.
  if (session.inApp() && session.status == AgentStatus::waiting) return L("去 Fenwa 里审批", "Approve in Fenwa");
  if (session.inApp() && session.status == AgentStatus::question) return L("去 Fenwa 里回答", "Answer in Fenwa");
  return agentStatusLabel(session.status);
}

}  // namespace nimbar
