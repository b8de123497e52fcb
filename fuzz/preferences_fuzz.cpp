// The stored preferences and the patches the settings send: both come from a
// file or a peer and are decoded field by field.
#include "core/json/json_read.h"
#include "core/preferences.h"
#include "core/preferences_storage.h"
#include "fuzz_input.h"

using namespace nimbar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto value = parseJson(fuzz::text(data, size));
  if (!value) return 0;
  (void)decodeNimbarPreferencesStrict(*value);
  if (auto prefs = decodeNimbarPreferences(*value)) {
    (void)nimbarPreferencesValid(*prefs);
    (void)encodeNimbarPreferences(*prefs);
  }
  (void)applyNimbarPreferencesPatch(NimbarPreferences{}, *value);
  return 0;
}
