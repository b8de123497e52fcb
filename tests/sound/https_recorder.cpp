/*
 * Runs a small HTTPS server on the loopback address inside the test process, so that a client can
 * send real TLS requests and the test can look at what arrived. The constructor has the openssl
 * command make a key and certificate, puts both into the server's TLS configuration and starts
 * listening. From then on signals drive the work, so requests are taken in only while the thread's
 * Qt event loop runs. Each connection gathers bytes in its own buffer until a whole request is
 * there, which is then stored in `requests` and answered.
 */
#include "https_recorder.h"

#include <QFile>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>

namespace nimbar::test {

namespace {

bool makeCertificate(const std::filesystem::path& folder) {
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                            "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                            QString::fromStdString((folder / "key.pem").string()), "-out",
                            QString::fromStdString((folder / "cert.pem").string())});
  return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

// One request is complete when its headers and Content-Length bytes are in.
bool parseRequest(const QByteArray& data, HttpsRecorder::Request& out) {
  const int end = data.indexOf("\r\n\r\n");
  if (end < 0) return false;
  // Splitting at '\n' leaves a '\r' at the end of each line; the trimmed() calls below take it
  // off.
  const auto lines = data.left(end).split('\n');
  const auto first = lines.front().trimmed().split(' ');
  int length = 0;
  for (const auto& line : lines) {
    const int colon = line.indexOf(':');
    if (colon < 0) continue;
    const auto name = line.left(colon).trimmed().toLower();
    const auto value = line.mid(colon + 1).trimmed();
    if (name == "content-length") length = value.toInt();
    if (name == "content-type") out.contentType = value.toStdString();
  }
  // False means "not yet": with the blank line found at 60 and a Content-Length of 5, 60 + 4 + 5 =
  // 69 bytes must be in.
  if (data.size() < end + 4 + length) return false;
  out.method = first.value(0).toStdString();
  out.path = first.value(1).toStdString();
  out.body = data.mid(end + 4, length);
  return true;
}

}  // namespace

HttpsRecorder::HttpsRecorder(const std::filesystem::path& folder) : server_(std::make_unique<QSslServer>()) {
  // Without a certificate the server never listens, which the test sees through listening().
  if (!makeCertificate(folder)) return;
  certificate_ = QSslCertificate::fromPath(QString::fromStdString((folder / "cert.pem").string()));
  QFile keyFile(QString::fromStdString((folder / "key.pem").string()));
  keyFile.open(QIODevice::ReadOnly);
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setLocalCertificate(certificate_.value(0));
  ssl.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
  ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_->setSslConfiguration(ssl);
  QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] { serve(); });
  // Port 0 lets the system pick a free port; base() reads back which one it was.
  server_->listen(QHostAddress::LocalHost, 0);
}

HttpsRecorder::~HttpsRecorder() = default;

bool HttpsRecorder::listening() const { return server_->isListening() && !certificate_.isEmpty(); }

std::string HttpsRecorder::base() const { return "https://127.0.0.1:" + std::to_string(server_->serverPort()); }

void HttpsRecorder::serve() {
  while (auto* socket = server_->nextPendingConnection()) {
    // The readyRead lambda shares ownership of the buffer, so it outlives this loop and lasts as
    // long as the connection.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      Request request;
      if (!parseRequest(*buffer, request)) return;
      buffer->clear();
      requests.push_back(request);
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
  }
}

}  // namespace nimbar::test
