#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace nimbar {

// The companion's stored settings: its defaults store laid out as ours is,
// under its desktop id (fenwaBundle); none when it cannot be read.
std::optional<nlohmann::json> fenwaDefaults();

}  // namespace nimbar
