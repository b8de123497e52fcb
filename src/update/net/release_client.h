#pragma once

#include "update/release.h"

#include <QList>
#include <QSslCertificate>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

class QUrl;

namespace nimbar {

// True when a download may follow a redirect to `url`: https, a host that
// is exactly one of `hosts`, no user name or password, no port or 443.
bool nimbarRedirectAllowed(const QUrl& url, const std::vector<std::string>& hosts);

// The release module's network side: downloads over verified TLS, the
// catalog document, and the whole preparation of a release. Blocking
// calls; never on the main thread (the process stops if one is).
class NimbarReleaseClient {
 public:
  explicit NimbarReleaseClient(NimbarReleaseSettings settings = nimbarBuildReleaseSettings());

  // Certificates trusted besides the system's (tests: their own CA). TLS
  // verification itself is never switched off.
  void setExtraCertificates(QList<QSslCertificate> certificates);

  // Fetches `url` (https only) into `destination`, which must not exist,
  // refusing more than `limit` bytes; throws unavailable on every failure.
  void download(const std::string& url, const std::filesystem::path& destination,
                int64_t limit) const;
  // The catalog's release when it fits this machine: unavailable when it
  // cannot be fetched (or no key is built in), incompatible when it cannot
  // be read or does not fit. Leaves no file behind.
  NimbarRelease latest() const;
  // nimbarPrepare with this client's downloads.
  std::filesystem::path prepare(const NimbarRelease& release,
                                const std::filesystem::path& target) const;

  const NimbarReleaseSettings& settings() const { return settings_; }

  inline static constexpr int64_t kCatalogLimit = 131072;

 private:
  NimbarReleaseSettings settings_;
  QList<QSslCertificate> extraCertificates_;
};

}  // namespace nimbar
