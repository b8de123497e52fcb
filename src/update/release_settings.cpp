/*
 * Turns the NIMBAR_RELEASE_* build macros into one shared settings object.
 */
#include "update/release_settings.h"

#include "platform/crypto/crypto.h"

#include <sstream>

#ifndef NIMBAR_RELEASE_BASE_URL
#define NIMBAR_RELEASE_BASE_URL ""
#endif
#ifndef NIMBAR_RELEASE_HOSTS
#define NIMBAR_RELEASE_HOSTS ""
#endif
#ifndef NIMBAR_RELEASE_PUBLIC_KEY
#define NIMBAR_RELEASE_PUBLIC_KEY ""
#endif

namespace nimbar {

namespace {
NimbarReleaseSettings makeBuildSettings() {
  NimbarReleaseSettings settings;
  settings.baseUrl = NIMBAR_RELEASE_BASE_URL;
  std::istringstream hosts(NIMBAR_RELEASE_HOSTS);
  // The host list is split at commas and empty parts are dropped, so "a,,b" gives two hosts.
  for (std::string host; std::getline(hosts, host, ',');)
    if (!host.empty()) settings.redirectHosts.push_back(host);
  const auto key = base64Decode(NIMBAR_RELEASE_PUBLIC_KEY);
  // A key that does not decode to 32 bytes leaves publicKey empty, and nimbarAssetSigned then
  // refuses.
  if (key && key->size() == 32) settings.publicKey = *key;
  return settings;
}
}  // namespace

const NimbarReleaseSettings& nimbarBuildReleaseSettings() {
  // Built once at the first call, even when threads race for it.
  static const NimbarReleaseSettings settings = makeBuildSettings();
  return settings;
}

}  // namespace nimbar
