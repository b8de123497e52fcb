// Where the wardrobes lie: the folders of the two cats and the panel cat's
// shared root. Kept apart from the stores so that the program's entry
// point can set the root without linking the stores.
#include "cat/cat_settings_cat.h"
#include "cat/cat_wardrobe.h"
#include "core/cat_wardrobe_root.h"
#include "core/files.h"
#include "core/xdg.h"

#include <cstdlib>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path>& supportSlot() {
  static std::optional<fs::path> folder;
  return folder;
}

fs::path normalized(const fs::path& path) {
  fs::path out = path.lexically_normal();
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

}  // namespace

fs::path CatSettingsCat::supportFor(const fs::path& home) {
  return xdgDataHome(home);
}

fs::path CatSettingsCat::support() {
  if (!supportSlot()) supportSlot() = supportFor(userHome());
  return *supportSlot();
}

void CatSettingsCat::setSupport(const fs::path& folder) { supportSlot() = folder; }

fs::path CatSettingsCat::root() const {
#ifdef NIMBAR_DEVELOPMENT_BUILD
  const fs::path dev = support() / NIMBAR_COMPANION_DEVELOPMENT_ID;
  return kind_ == screen ? dev / "Cat Wardrobe" : dev / "Nimbar Cat Wardrobe";
#else
  return kind_ == screen ? support() / "Zarn Calendar" / "Cat Wardrobe" : support() / "Zarn Nimbar" / "Cat Wardrobe";
#endif
}

bool CatSettingsCat::own() const { return normalized(CatWardrobe::sharedRoot()) == normalized(root()); }

fs::path CatWardrobe::sharedRoot() {
  if (auto root = catWardrobeSharedRoot()) return *root;
  return CatSettingsCat(CatSettingsCat::screen).root();
}

void CatWardrobe::setSharedRoot(const fs::path& root) { setCatWardrobeSharedRoot(root); }

}  // namespace nimbar
