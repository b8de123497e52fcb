#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QSslServer;

namespace nimbar::test {

// An HTTPS server on 127.0.0.1 with its own self-signed certificate (made
// with openssl) that records every request and answers 200.
class HttpsRecorder {
 public:
  struct Request {
    std::string method, path, contentType;
    QByteArray body;
  };
  explicit HttpsRecorder(const std::filesystem::path& folder);
  ~HttpsRecorder();

  bool listening() const;
  std::string base() const;  // "https://127.0.0.1:<port>"
  QList<QSslCertificate> certificate() const { return certificate_; }
  std::vector<Request> requests;

 private:
  void serve();
  std::unique_ptr<QSslServer> server_;
  QList<QSslCertificate> certificate_;
};

}  // namespace nimbar::test
