#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class CatWardrobe;

// The cats whose wardrobes the cat settings edit: the companion app's
// screen cat and the panel's own cat. Both wardrobe folders lie under the
// user's data folder ($XDG_DATA_HOME, else ~/.local/share):
//   screen  "Zarn Calendar/Cat Wardrobe"
//   nimbar  "Zarn Nimbar/Cat Wardrobe"
// and in a development build under "<development id>/Cat Wardrobe" and
// "<development id>/Nimbar Cat Wardrobe".
class CatSettingsCat {
 public:
  enum Kind { screen, nimbar };
  constexpr CatSettingsCat(Kind kind) : kind_(kind) {}  // NOLINT: used as the enumeration

  // Screen first, then nimbar.
  static std::vector<CatSettingsCat> allCases();
  // "screen" or "nimbar"; none for anything else.
  static std::optional<CatSettingsCat> named(const std::string& raw);

  // The base folder of both wardrobes (settable; first the data folder of
  // the user's home).
  static std::filesystem::path support();
  static void setSupport(const std::filesystem::path& folder);
  // The data folder of a home: $XDG_DATA_HOME when absolute, else
  // <home>/.local/share.
  static std::filesystem::path supportFor(const std::filesystem::path& home);

  Kind kind() const { return kind_; }
  std::string id() const;
  std::filesystem::path root() const;
  // This cat's wardrobe is the application's own (CatWardrobe::sharedRoot).
  bool own() const;
  // Own; the panel cat where the panel's desktop entry is installed; the
  // screen cat where the companion's data folder exists.
  bool available() const;
  // The store editing this cat: CatWardrobe::shared() when own, else one
  // made on first use and kept in catSettingsWardrobes.
  CatWardrobe& wardrobe() const;
  std::string name() const;
  std::string note() const;

  bool operator==(const CatSettingsCat&) const = default;
  auto operator<=>(const CatSettingsCat&) const = default;

 private:
  Kind kind_;
};

// Opens the cat settings window on a cat. The cat views fill it; empty
// while they are not part of the program (nothing opens then).
std::function<void(CatSettingsCat)>& catSettingsOpener();

// The wardrobes of cats that are not the application's own, made on first
// use and kept until the process ends.
std::map<CatSettingsCat, std::unique_ptr<CatWardrobe>>& catSettingsWardrobes();

}  // namespace nimbar
