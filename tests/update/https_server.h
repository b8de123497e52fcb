#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <filesystem>
#include <string>

namespace nimbar::test {

// What the server answers for one path.
struct Route {
  int status = 200;
  QByteArray body;
  QByteArray location;        // a redirect's target
  qint64 announced = -1;      // Content-Length; -1: the body's size
  qint64 closeAfter = -1;     // hang up after this many body bytes
};

// An HTTPS server on 127.0.0.1 with a certificate made by openssl for the
// test (its own CA), serving fixed routes on the main thread's loop.
class HttpsServer : public QTcpServer {
 public:
  explicit HttpsServer(const std::filesystem::path& folder);

  void route(const QByteArray& path, Route answer) { routes_[path] = std::move(answer); }
  std::string base() const;  // https://127.0.0.1:<port>
  QList<QSslCertificate> certificates() const { return {certificate_}; }
  int requests() const { return requests_; }

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  QSslCertificate certificate_;
  QSslKey key_;
  QMap<QByteArray, Route> routes_;
  int requests_ = 0;
};

}  // namespace nimbar::test
