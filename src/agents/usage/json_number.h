#pragma once

#include "core/json/json_read.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace nimbar {

// The number under `key` of a JSON object; none when absent or not a number.
inline std::optional<double> jsonNumberAt(const nlohmann::json& object, const char* key) {
  const auto* value = jsonMember(object, key);
  return value ? jsonNumber(*value) : std::nullopt;
}

}  // namespace nimbar
