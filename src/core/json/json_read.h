#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nimbar {

// Strict readers of one JSON value: each gives none unless the value has
// exactly the JSON type asked for. nlohmann's own get<>() converts between
// booleans and numbers and truncates fractions; these never do.

// A JSON number without a fractional part that fits a signed 64-bit integer
// (45 and 45.0 are accepted, 45.5, true and 2^63 are not).
std::optional<int64_t> jsonInteger(const nlohmann::json& value);
// Any JSON number, as a 64-bit float.
std::optional<double> jsonNumber(const nlohmann::json& value);
std::optional<bool> jsonFlag(const nlohmann::json& value);
std::optional<std::string> jsonText(const nlohmann::json& value);

// The member `key` of a JSON object; null when `object` is not an object or
// has no such member.
const nlohmann::json* jsonMember(const nlohmann::json& object, const char* key);
// The member `key` of a JSON object when it is a string.
std::optional<std::string> jsonMemberText(const nlohmann::json& object, const char* key);

// Parses UTF-8 JSON text without throwing; none for text that is not JSON.
// Text nested deeper than this is refused before it is parsed: copying,
// comparing or freeing such a value recurses once per level.
inline constexpr int nimbarJsonMaxNesting = 512;
// Whether arrays and objects in `text` nest at most `limit` deep (brackets
// inside strings do not count).
bool jsonNestingWithin(std::string_view text, int limit = nimbarJsonMaxNesting);
// The parsed value; none for text that is not JSON or nests too deep.
std::optional<nlohmann::json> parseJson(std::string_view text);

// The text a file the program keeps is written as: indented by `indent`
// while indenting costs at most a few times the compact text, else one
// top-level member a line (a deep value indented would grow with the square
// of its depth). Text that is not UTF-8 is replaced, never thrown on.
std::string dumpStoredJson(const nlohmann::json& value, int indent = 2);
std::string dumpStoredJson(const nlohmann::ordered_json& value, int indent = 2);

}  // namespace nimbar
