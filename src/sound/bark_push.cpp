#include "sound/bark_push.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

namespace nimbar {

std::string nimbarBarkReplyText(int status, int error) {
  std::string text = "Bark push answered";
  if (status > 0) text += " HTTP " + std::to_string(status);
  if (error != 0) text += " (network error " + std::to_string(error) + ")";
  else if (status <= 0) text += " nothing";
  return text;
}

namespace {

QList<QSslCertificate>& extraTrust() {
  static QList<QSslCertificate> certificates;
  return certificates;
}

// Owned by the application, so a push still on its way when the application
// quits is stopped with it instead of its connection thread outliving main.
QNetworkAccessManager& network() {
  static QPointer<QNetworkAccessManager> manager;
  if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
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
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
    logLine(nimbarBarkReplyText(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                static_cast<int>(reply->error())));
    reply->deleteLater();
  });
}

}  // namespace nimbar
