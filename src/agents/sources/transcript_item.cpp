/*
 * Translates plan step statuses and transcript roles between enum values and names, and composes
 * the text of a message with pictures. Two constant tables hold the pairs; statuses are looked up
 * by name and roles by value.
 */
#include "agents/sources/transcript_item.h"

#include "agents/sources/text_units.h"

#include <array>
#include <utility>

namespace nimbar {

namespace {

constexpr std::array<std::pair<std::string_view, AgentPlanStep::Status>, 3> kStatusNames = {{
    {"pending", AgentPlanStep::Status::pending},
    {"in_progress", AgentPlanStep::Status::inProgress},
    {"completed", AgentPlanStep::Status::completed},
}};

constexpr std::array<std::pair<std::string_view, AgentTranscriptItem::Role>, 5> kRoleNames = {{
    {"user", AgentTranscriptItem::Role::user},
    {"assistant", AgentTranscriptItem::Role::assistant},
    {"tool", AgentTranscriptItem::Role::tool},
    {"nextStep", AgentTranscriptItem::Role::nextStep},
    {"plan", AgentTranscriptItem::Role::plan},
}};

// A value without a row gives an empty view, so a new role needs a row in its table. The views
// point at string literals and stay valid for the whole run.
template <typename Table, typename Value>
std::string_view nameOf(const Table& table, Value value) {
  for (const auto& [name, v] : table)
    if (v == value) return name;
  return {};
}

// Names are compared exactly, so "Pending" finds nothing. `Value` comes first so that callers can
// name it and leave `Table` to be deduced.
template <typename Value, typename Table>
std::optional<Value> valueOf(const Table& table, std::string_view name) {
  for (const auto& [n, v] : table)
    if (n == name) return v;
  return std::nullopt;
}

}  // namespace

std::optional<AgentPlanStep::Status> agentPlanStatusFromName(std::string_view name) {
  return valueOf<AgentPlanStep::Status>(kStatusNames, name);
}

std::string_view agentTranscriptRoleName(AgentTranscriptItem::Role role) { return nameOf(kRoleNames, role); }

std::string agentMessageWithImages(const std::string& text, const std::vector<std::string>& images) {
  std::string result = trimText(text);
  if (images.empty()) return result;
  // "look" with a.png and b.png becomes "look", an empty line, then the two paths on lines of
  // their own.
  if (!result.empty()) result += "\n\n";
  for (size_t i = 0; i < images.size(); ++i) {
    if (i > 0) result += '\n';
    result += images[i];
  }
  return result;
}

const std::set<std::string>& agentImageExtensions() {
  static const std::set<std::string> extensions = {"png", "jpg", "jpeg", "gif", "webp", "heic", "tiff", "bmp"};
  return extensions;
}

}  // namespace nimbar
