/*
 * Answers HTTPS requests on the loopback address with fixed routes, including deliberately wrong
 * lengths and early hang-ups. The constructor makes and loads a certificate, then listens; a
 * connection is encrypted, gets one answer and is closed. It all depends on the owning thread's
 * event loop, so a client must not block that thread while it waits.
 */
#include "https_server.h"

#include "release_fixture.h"
#include "temp_home.h"

#include <QSslSocket>

#include <stdexcept>

namespace nimbar::test {

namespace fs = std::filesystem;

HttpsServer::HttpsServer(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path cert = folder / "cert.pem", key = folder / "key.pem";
  // The address is in subjectAltName because clients match an IP host against it, and -nodes
  // leaves the key without a passphrase so that it loads unattended.
  if (runCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(), "-out",
                  cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                  "subjectAltName=IP:127.0.0.1"}) != 0)
    throw std::runtime_error("openssl req failed");
  certificate_ = QSslCertificate(QByteArray::fromStdString(readText(cert)));
  key_ = QSslKey(QByteArray::fromStdString(readText(key)), QSsl::Ec);
  if (!listen(QHostAddress::LocalHost)) throw std::runtime_error("listen failed");
}

std::string HttpsServer::base() const {
  return "https://127.0.0.1:" + std::to_string(serverPort());
}

void HttpsServer::incomingConnection(qintptr descriptor) {
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  socket->setLocalCertificate(certificate_);
  socket->setPrivateKey(key_);
  auto* request = new QByteArray;
  connect(socket, &QSslSocket::disconnected, socket, [socket, request] {
    delete request;
    socket->deleteLater();
  });
  connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
    request->append(socket->readAll());
    // A request head may arrive in several reads, so nothing is answered before its blank line.
    if (!request->contains("\r\n\r\n")) return;
    ++requests_;
    const QByteArray path = request->split(' ').value(1);
    request->clear();
    const Route answer = routes_.value(path, Route{404, "missing", {}, -1, -1});
    // With a body of 10 bytes, announced 10 and closeAfter 5, the client is promised 10 bytes and
    // gets 5.
    const qint64 length = answer.announced >= 0 ? answer.announced : answer.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Length: " +
                      QByteArray::number(length) + "\r\nConnection: close\r\n";
    if (!answer.location.isEmpty()) head += "Location: " + answer.location + "\r\n";
    socket->write(head + "\r\n");
    socket->write(answer.closeAfter >= 0 ? answer.body.left(answer.closeAfter) : answer.body);
    // Closes after the pending bytes have been written, so the answer is not cut off here.
    socket->disconnectFromHost();
  });
  socket->startServerEncryption();
}

}  // namespace nimbar::test
