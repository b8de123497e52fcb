// The cat wardrobe's files, shared with the companion app: outfit.json and a
// look's skin.json as anyone with access to the folder may leave them. The
// input is split at its first NUL into the two files; the look is read,
// renamed (a write that sets an unreadable file aside) and read again.
#include "cat/cat_wardrobe.h"
#include "core/json/json_read.h"
#include "fuzz_input.h"

#include <QCoreApplication>

using namespace nimbar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_wardrobe_files";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);

  const auto bytes = fuzz::text(data, size);
  const auto nul = bytes.find('\0');
  const auto outfit = bytes.substr(0, nul);
  const auto skin = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);

  if (auto json = parseJson(outfit)) {
    if (auto read = catOutfitFromJson(*json)) {
      if (!catOutfitFromJson(catOutfitJson(*read))) __builtin_trap();
    }
  }

  const auto root = fuzz::scratchFolder() / "wardrobe";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  const auto look = root / "skins" / "1";
  std::filesystem::create_directories(look, ec);
  fuzz::writeFile(root / "outfit.json", outfit);
  fuzz::writeFile(look / "skin.json", skin);
  {
    CatWardrobe wardrobe(root, false);
    (void)wardrobe.readSkin(look);
    wardrobe.rename("1", "Fuzzed");
    if (wardrobe.readSkin(look).name != "Fuzzed") __builtin_trap();
  }
  QCoreApplication::processEvents();  // the measuring thread's late answer
  return 0;
}
