#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace nimbar {

// Another program's defaults store laid out as ours is, under its desktop
// id: $XDG_CONFIG_HOME/<id>/defaults.json (or ~/.config/...).
std::filesystem::path defaultsFileOf(const std::string& id);
// The values of a defaults file, read once without taking it over; none
// when it is missing, unreadable or holds no object.
std::optional<nlohmann::json> readDefaultsFile(const std::filesystem::path& file);

}  // namespace nimbar
