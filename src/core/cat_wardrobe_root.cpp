/*
 * Keeps one optional path in a function-local static; the setter overwrites it and the getter
 * returns a copy.
 */
#include "core/cat_wardrobe_root.h"

namespace nimbar {

namespace {
std::optional<std::filesystem::path>& slot() {
  static std::optional<std::filesystem::path> root;
  return root;
}
}  // namespace

std::optional<std::filesystem::path> catWardrobeSharedRoot() { return slot(); }
void setCatWardrobeSharedRoot(const std::filesystem::path& root) { slot() = root; }

}  // namespace nimbar
