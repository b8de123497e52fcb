#include "sound/bark_push.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

namespace nimbar {

namespace {

QList<QSslCertificate>& extraTrust() {
  static QList<QSslCertificate> certificates;
  return certificates;
}

QNetworkAccessManager& network() {
  static auto* manager = new QNetworkAccessManager;
  return *manager;
}

}  // namespace

void setNimbarBarkTrust(const QList<QSslCertificate>& certificates) { extraTrust() = certificates; }

void nimbarSendBark(const QUrl& url, const nlohmann::json& body) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=utf-8");
  request.setTransferTimeout(10000);
  if (!extraTrust().isEmpty()) {
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(extraTrust());
    request.setSslConfiguration(ssl);
  }
  QByteArray data;
  try {
    data = QByteArray::fromStdString(body.dump());
  } catch (const nlohmann::json::exception&) {
    // Without a body, as the push would go when its text cannot be written.
  }
  auto* reply = network().post(request, data);
  QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

}  // namespace nimbar
