#pragma once

#include <nlohmann/json.hpp>

#include <QList>

class QSslCertificate;
class QUrl;

namespace nimbar {

// Sends one Bark push: POST of the JSON body, 10 s limit, fire and forget
// (the answer and any error are ignored, nothing is retried or logged: the
// URL holds the device key). Main thread.
void nimbarSendBark(const QUrl& url, const nlohmann::json& body);

// Certificates trusted for the push besides the system's (tests' own
// authority).
void setNimbarBarkTrust(const QList<QSslCertificate>& certificates);

}  // namespace nimbar
