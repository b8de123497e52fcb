/*
 * Locates the companion's defaults file by its desktop id and reads it.
 */
#include "companion/fenwa/fenwa_defaults.h"

#include "companion/fenwa/fenwa_identity.h"
#include "core/defaults_files.h"

namespace nimbar {

std::optional<nlohmann::json> fenwaDefaults() { return readDefaultsFile(defaultsFileOf(fenwaBundle())); }

}  // namespace nimbar
