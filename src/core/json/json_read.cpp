/*
 * Reads typed values out of parsed JSON, parses text under a nesting limit and writes JSON with a
 * bound on what indentation may add. The readers answer a wrong type with an empty result, which
 * lets jsonMemberText chain jsonMember and jsonText. Both dumpStoredJson overloads share
 * dumpBounded, which measures the indented form before it writes it.
 */
#include "core/json/json_read.h"

#include <cmath>

namespace nimbar {

std::optional<int64_t> jsonInteger(const nlohmann::json& value) {
  // The library's is_number_integer is also true for unsigned values, so these are kept out here
  // and get their own range test below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // -2^63 is exact as a double; 2^63 is the first value out of range.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0)
      return std::nullopt;
    // The range test has to come first, because casting a double that does not fit is undefined.
    // 3.0 gives 3, while 3.5 was refused above.
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

// Integers are accepted too, but one beyond 2^53 may be rounded to the nearest double.
std::optional<double> jsonNumber(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<bool> jsonFlag(const nlohmann::json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

std::optional<std::string> jsonText(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// The pointer leads into `object` and is good only while that member exists. A member holding JSON
// null gives a pointer, an absent one nullptr.
const nlohmann::json* jsonMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> jsonMemberText(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = jsonMember(object, key);
  return value ? jsonText(*value) : std::nullopt;
}

// Counts open brackets outside strings, without matching their kinds; that is left to the parser.
// With a limit of 2, "[[1]]" passes and "[[[" fails at its third bracket. Tracking escapes keeps a
// \" from ending the string early.
bool jsonNestingWithin(std::string_view text, int limit) {
  int nesting = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++nesting > limit) return false;
    } else if (c == '}' || c == ']') {
      --nesting;
    }
  }
  return true;
}

std::optional<nlohmann::json> parseJson(std::string_view text) {
  // Bounding the depth first also bounds the recursion of addIndentCost and dump over a value
  // parsed here.
  if (!jsonNestingWithin(text)) return std::nullopt;
  // With exceptions switched off, malformed text comes back as a discarded value.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

namespace {

// Bytes that are not valid UTF-8 become the replacement character; the default handler would make
// dump throw.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// What indenting adds to the compact text, counted up to `budget`: a line
// break and the indentation before each member or element and each closing
// bracket of a non-empty container.
template <typename Json>
void addIndentCost(const Json& value, std::size_t depth, std::size_t indent, std::size_t budget,
                   std::size_t& cost) {
  if (!value.is_structured() || value.empty()) return;
  for (const auto& child : value) {
    if (cost > budget) return;
    // The extra 1 is the space after a member's colon. For {"a":[1]} with indent 2 the costs are
    // 4, 5, 3 and 1, so the 9 compact characters grow to 22.
    cost += 1 + indent * (depth + 1) + (value.is_object() ? 1 : 0);
    addIndentCost(child, depth + 1, indent, budget, cost);
  }
  cost += 1 + indent * depth;
}

template <typename Json>
std::string dumpBounded(const Json& value, int indent) {
  std::string compact = value.dump(-1, ' ', false, kReplace);
  if (indent < 0) return compact;
  // Indentation grows with depth times elements, so deep nesting could swell the text far beyond
  // its content. For 1000 compact bytes the budget is 7096.
  const std::size_t budget = 3 * compact.size() + 4096;
  std::size_t cost = 0;
  addIndentCost(value, 0, static_cast<std::size_t>(indent), budget, cost);
  if (cost <= budget) return value.dump(indent, ' ', false, kReplace);
  // Over budget, an object still gets one line per top-level member with compact values, and
  // anything else stays compact. An empty object costs nothing and never gets here.
  if (!value.is_object()) return compact;
  std::string out = "{";
  const char* separator = "\n";
  for (auto it = value.begin(); it != value.end(); ++it) {
    out += separator;
    out.append(static_cast<std::size_t>(indent), ' ');
    // Dumping the key as a JSON string adds its quotes and escapes.
    out += Json(it.key()).dump(-1, ' ', false, kReplace);
    out += ": ";
    out += it.value().dump(-1, ' ', false, kReplace);
    separator = ",\n";
  }
  return out + "\n}";
}

}  // namespace

std::string dumpStoredJson(const nlohmann::json& value, int indent) { return dumpBounded(value, indent); }

std::string dumpStoredJson(const nlohmann::ordered_json& value, int indent) {
  return dumpBounded(value, indent);
}

}  // namespace nimbar
