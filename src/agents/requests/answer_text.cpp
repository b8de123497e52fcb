#include "agents/requests/answer_text.h"

namespace nimbar {

std::optional<std::string> agentAnswerText(const nlohmann::json& value) {
  std::string compact;
  try {
    // nlohmann::json keeps object keys in a sorted map, so dump() is sorted.
    compact = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  // A "/" can only occur inside a string in JSON text, so escaping every one
  // is the same as escaping it inside strings.
  std::string out;
  out.reserve(compact.size() + 8);
  for (char c : compact) {
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace nimbar
