/*
 * Maps each of the two cats to its id, its texts and the wardrobe store that edits it. The
 * application's own cat uses the shared store; the other gets one from a process-wide map.
 */
#include "cat/cat_settings_cat.h"

#include "agents/sources/desktop_file.h"
#include "cat/cat_wardrobe.h"
#include "core/language.h"

namespace nimbar {

namespace {
// The panel's desktop-file id.
constexpr const char* kPanelDesktopId = "zarn-nimbar";
}  // namespace

std::vector<CatSettingsCat> CatSettingsCat::allCases() { return {screen, nimbar}; }

std::optional<CatSettingsCat> CatSettingsCat::named(const std::string& raw) {
  if (raw == "screen") return CatSettingsCat(screen);
  if (raw == "nimbar") return CatSettingsCat(nimbar);
  return std::nullopt;
}

std::string CatSettingsCat::id() const { return kind_ == screen ? "screen" : "nimbar"; }

bool CatSettingsCat::available() const {
  if (own()) return true;
  if (kind_ == nimbar) return desktopFileFor(kPanelDesktopId).has_value();
  std::error_code ec;
  // Tests the parent folder, so the wardrobe folder itself need not exist yet.
  return std::filesystem::exists(root().parent_path(), ec);
}

CatWardrobe& CatSettingsCat::wardrobe() const {
  if (own()) return CatWardrobe::shared();
  auto& cache = catSettingsWardrobes();
  auto it = cache.find(*this);
  // The root is read only when the store is made, so a later setSupport does not move a kept
  // store.
  if (it == cache.end()) it = cache.emplace(*this, std::make_unique<CatWardrobe>(root(), true)).first;
  return *it->second;
}

std::string CatSettingsCat::name() const {
  return kind_ == screen ? L("屏幕小猫", "Screen Cat") : L("Nimbar 上的小猫", "Nimbar Cat");
}

std::string CatSettingsCat::note() const {
  return kind_ == screen ? L("Fenwa 的悬浮框", "Fenwa's floating box") : L("Zarn Nimbar 的刘海上", "On the notch");
}

std::function<void(CatSettingsCat)>& catSettingsOpener() {
  // Calling an empty std::function throws, so callers must test it first.
  static std::function<void(CatSettingsCat)> opener;
  return opener;
}

std::map<CatSettingsCat, std::unique_ptr<CatWardrobe>>& catSettingsWardrobes() {
  // Never deleted, so references to its stores stay valid while static objects are destroyed at
  // exit.
  static auto* wardrobes = new std::map<CatSettingsCat, std::unique_ptr<CatWardrobe>>();
  return *wardrobes;
}

}  // namespace nimbar
