#pragma once

#include <filesystem>
#include <optional>

namespace nimbar {

// The folder of the panel cat's wardrobe, one for the process: the program
// and the panel core's library both reach it here (the entry point sets it
// before the panel is built). None until set.
std::optional<std::filesystem::path> catWardrobeSharedRoot();
void setCatWardrobeSharedRoot(const std::filesystem::path& root);

}  // namespace nimbar
