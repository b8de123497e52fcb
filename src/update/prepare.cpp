/*
 * Turns a release into a verified program tree beside the installed one. nimbarPrepare clears old
 * staging folders, then stageProven downloads and unpacks in a private work folder and copies the
 * tree to a new staging folder. Each stage is checked before the next one uses it: asset
 * signature, archive, unpacked tree, staged copy. The work folder is removed either way, the
 * staging folder only on failure.
 */
#include "update/prepare.h"

#include "update/archive.h"
#include "update/bundle.h"
#include "update/release_error.h"
#include "update/tree_files.h"

#include <sys/stat.h>

#include <system_error>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

fs::path stageProven(const NimbarRelease& release, const fs::path& work, const fs::path& staging,
                     const NimbarReleaseSettings& settings,
                     const NimbarDownload& download) {
  const std::string platform = nimbarPlatform();
  const NimbarRelease::Asset& asset = release.asset(platform, nimbarSystemVersion(), settings);
  if (settings.publicKey.empty()) throwRelease(NimbarReleaseError::unavailable);
  if (!nimbarAssetSigned(release, platform, asset, settings))
    throwRelease(NimbarReleaseError::signature);
  const fs::path archive = work / "nimbar.tar.zst";
  download(asset.url, archive, asset.size);
  verifyNimbarArchive(archive, asset);
  const fs::path unpacked = work / "unpacked";
  if (::mkdir(unpacked.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category());
  nimbarExtractArchive(archive, unpacked);
  const fs::path tree = unpacked / kNimbarProgramName;
  if (!nimbarSignedRelease(tree, release.version, settings))
    throwRelease(NimbarReleaseError::signature);
  if (::mkdir(staging.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category());
  const fs::path staged = staging / kNimbarProgramName;
  nimbarCopyTree(tree, staged);
  // The copy is checked in its own right, because it is the tree handed on for installing.
  if (!nimbarSignedRelease(staged, release.version, settings))
    throwRelease(NimbarReleaseError::signature);
  return staged;
}

}  // namespace

// Removes every folder with the staging prefix, even one another installer is filling, so the
// caller must hold the install lock. If the parent folder cannot be opened, ec takes the error and
// the loop is empty.
void nimbarRemoveLeftovers(const fs::path& target) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kNimbarStagingPrefix))
      nimbarRemoveOwnedFolder(entry.path(), kNimbarStagingPrefix);
  }
}

fs::path nimbarPrepare(const NimbarRelease& release, const fs::path& target,
                       const NimbarReleaseSettings& settings, const NimbarDownload& download) {
  nimbarRemoveLeftovers(target);
  // Rename does not work across file systems, hence a staging folder next to the target.
  const fs::path staging = target.parent_path() / (kNimbarStagingPrefix + nimbarNewUuid());
  const fs::path work = nimbarPrivateTempFolder(kNimbarWorkPrefix);
  try {
    fs::path staged = stageProven(release, work, staging, settings, download);
    nimbarRemoveOwnedFolder(work, kNimbarWorkPrefix);
    return staged;
  } catch (...) {
    nimbarRemoveOwnedFolder(staging, kNimbarStagingPrefix);
    nimbarRemoveOwnedFolder(work, kNimbarWorkPrefix);
    throw;
  }
}

}  // namespace nimbar
