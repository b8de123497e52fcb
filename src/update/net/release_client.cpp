/*
 * Fetches files over HTTPS, blocking the calling thread in a local event loop until the reply
 * ends. download feeds the reply to a Transfer, which counts the bytes, writes them to a part file
 * and renames that to the destination only after a complete 200 reply. Refusing a transfer aborts
 * the reply, which ends in finished and so leaves the loop. latest uses download to read the
 * catalog, and prepare hands it to nimbarPrepare.
 */
#include "update/net/release_client.h"

#include "core/fd/unique_fd.h"
#include "core/json/json_read.h"
#include "update/prepare.h"
#include "update/release_error.h"
#include "update/tree_files.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void unavailable() { throwRelease(NimbarReleaseError::unavailable); }

// Fails when `to` exists, where a plain rename would replace it.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
  return ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                   RENAME_NOREPLACE) == 0;
}

// One transfer: the reply's data goes straight into a private part file
// beside the destination; everything runs on the calling thread's own
// event loop, so no callback can outlive the call.
class Transfer {
 public:
  Transfer(fs::path destination, int64_t limit) : destination_(std::move(destination)), limit_(limit) {}
  // After a successful finish part_ is empty and nothing is unlinked; otherwise the partial file
  // is removed here.
  ~Transfer() {
    fd_.reset();
    if (!part_.empty()) ::unlink(part_.c_str());
  }

  bool open() {
    std::string pattern = destination_.string() + ".part-XXXXXX";
    fd_.reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd_) return false;
    part_ = pattern;
    return true;
  }

  // False when the reply must be cancelled.
  bool take(QNetworkReply* reply) {
    const QByteArray data = reply->readAll();
    // Counted before writing, so bytes past the limit do not reach the file: with a limit of
    // 131072, a total of 131072 is written and 131073 is refused.
    written_ += data.size();
    if (written_ > limit_) return false;
    return nimbarWriteAll(fd_.get(), data.constData(), std::size_t(data.size()));
  }

  // Lets a reply that announces too large a size be stopped before its data has arrived.
  bool withinLimit(qint64 received, qint64 total) const {
    return received <= limit_ && total <= limit_;  // an unknown total is -1
  }

  bool finish(QNetworkReply* reply) {
    if (reply->error() != QNetworkReply::NoError) return false;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return false;
    // Collects the bytes that arrived after the last readyRead.
    if (!take(reply) || written_ > limit_) return false;
    // A failed close is a failed download. A failed fsync leaves the file
    // open for the destructor to close.
    if (::fsync(fd_.get()) != 0 || fd_.close() != 0) return false;
    // The rename comes after fsync and close, so the destination name appears only with the whole
    // file behind it.
    if (!renameNoReplace(part_, destination_)) return false;
    part_.clear();
    return true;
  }

 private:
  fs::path destination_;
  fs::path part_;
  int64_t limit_;
  int64_t written_ = 0;
  UniqueFd fd_;
};

QSslConfiguration tlsFor(const QList<QSslCertificate>& extra) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!extra.isEmpty()) tls.addCaCertificates(extra);
  return tls;
}

}  // namespace

bool nimbarRedirectAllowed(const QUrl& url, const std::vector<std::string>& hosts) {
  if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;
  if (!url.userName().isEmpty() || !url.password().isEmpty()) return false;
  if (url.port() != -1 && url.port() != 443) return false;
  // QUrl gives the host in lower-case ASCII here, so the entries in hosts must be written that
  // way. A subdomain of a listed host does not match.
  const std::string host = url.host(QUrl::FullyEncoded).toStdString();
  for (const auto& allowed : hosts)
    if (host == allowed) return true;
  return false;
}

NimbarReleaseClient::NimbarReleaseClient(NimbarReleaseSettings settings)
    : settings_(std::move(settings)) {}

void NimbarReleaseClient::setExtraCertificates(QList<QSslCertificate> certificates) {
  extraCertificates_ = std::move(certificates);
}

void NimbarReleaseClient::download(const std::string& url, const fs::path& destination,
                                   int64_t limit) const {
  if (QCoreApplication::instance() &&
      QThread::currentThread() == QCoreApplication::instance()->thread())
    std::abort();  // a blocking download on the main thread is a programming error
  const QUrl source(QString::fromStdString(url));
  if (!source.isValid() || source.scheme() != QLatin1String("https")) unavailable();
  Transfer transfer(destination, limit);
  if (!transfer.open()) unavailable();
  // Caps the whole transfer: 60 s for limits up to kCatalogLimit, 600 s above it. The 30 s
  // transfer timeout below is separate and catches a stalled connection.
  const auto timeout = std::chrono::milliseconds(limit <= kCatalogLimit ? 60000 : 600000);

  QNetworkAccessManager network;
  // Under this policy the reply waits at each redirect until redirectAllowed is emitted, so the
  // handler below decides on every hop.
  network.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkRequest request(source);
  request.setRawHeader("User-Agent", "Zarn-Nimbar-Installer");
  request.setTransferTimeout(30000);
  request.setSslConfiguration(tlsFor(extraCertificates_));
  QNetworkReply* reply = network.get(request);
  QEventLoop loop;
  bool good = false;
  const auto hosts = settings_.redirectHosts;
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, hosts](const QUrl& to) {
    if (nimbarRedirectAllowed(to, hosts))
      emit reply->redirectAllowed();
    else
      reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
    if (!transfer.take(reply)) reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 got, qint64 total) {
    if (!transfer.withinLimit(got, total)) reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
    good = transfer.finish(reply);
    loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, reply, [reply] { reply->abort(); });
  deadline.start(timeout);
  // A reply that has already finished will not emit finished again, so entering the loop then
  // would wait for a quit that has passed.
  if (!reply->isFinished()) loop.exec();
  deadline.stop();
  // The handlers refer to locals of this call, so they are cut off before the reply is deleted.
  reply->disconnect();
  delete reply;
  if (!good) unavailable();
}

NimbarRelease NimbarReleaseClient::latest() const {
  if (settings_.publicKey.empty()) unavailable();
  const fs::path folder = nimbarPrivateTempFolder("zarn-nimbar-catalog-");
  // Removes the folder on return and on every throw below. It is declared after folder, whose
  // reference it holds, and so is destroyed first.
  struct Remove {
    const fs::path& folder;
    ~Remove() { nimbarRemoveOwnedFolder(folder, "zarn-nimbar-catalog-"); }
  } remove{folder};
  const fs::path file = folder / nimbarNewUuid();
  download(nimbarManifestUrl(settings_), file, kCatalogLimit);
  const auto text = nimbarReadSmallFile(file, std::size_t(kCatalogLimit));
  if (!text) throwRelease(NimbarReleaseError::incompatible);
  const auto json = parseJson(*text).value_or(nlohmann::json());
  const auto release = NimbarRelease::fromJson(json);
  if (!release) throwRelease(NimbarReleaseError::incompatible);
  // The result is not used; the call is made because it throws when the release does not fit this
  // machine.
  release->asset(nimbarPlatform(), nimbarSystemVersion(), settings_);
  return *release;
}

fs::path NimbarReleaseClient::prepare(const NimbarRelease& release, const fs::path& target) const {
  return nimbarPrepare(release, target, settings_,
                       [this](const std::string& url, const fs::path& to, int64_t limit) {
                         download(url, to, limit);
                       });
}

}  // namespace nimbar
