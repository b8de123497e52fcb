#pragma once

#include <nlohmann/json.hpp>

#include <QList>

#include <string>

class QSslCertificate;
class QUrl;

namespace nimbar {

// Sends one Bark push: POST of the JSON body, 10 s limit, fire and forget:
// nothing is retried and the user sees nothing, but the answer gets one log
// line (`nimbarBarkReplyText`). Main thread.
void nimbarSendBark(const QUrl& url, const nlohmann::json& body);

// The log line of a push's answer: its HTTP status (0: none) and Qt's
// network error code (0: none). It names neither the URL nor the error
// text, which may quote it: the URL holds the device key.
std::string nimbarBarkReplyText(int status, int error);

// Certificates trusted for the push besides the system's (tests' own
// authority).
void setNimbarBarkTrust(const QList<QSslCertificate>& certificates);

}  // namespace nimbar
