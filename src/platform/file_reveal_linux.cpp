/*
 * Asks the desktop's file manager over the session bus to show an item, and keeps the process-wide
 * object that does so. showItem checks that the service runs or can be started, then sends the
 * item's URI and waits for the reply. The shared object is made on first use unless another was
 * put in place before.
 */
#include "platform/file_reveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>

namespace nimbar {

namespace {

constexpr int kCallTimeoutMs = 2000;
const char* kService = "org.freedesktop.FileManager1";

class LinuxFileReveal : public FileReveal {
 public:
  bool showItem(const std::string& path) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // A service that may be started on demand counts as present.
    const auto registered = bus.interface()->isServiceRegistered(kService);
    const auto activatable = bus.interface()->activatableServiceNames();
    if (!(registered.isValid() && registered.value()) &&
        !(activatable.isValid() && activatable.value().contains(kService)))
      return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, "/org/freedesktop/FileManager1", kService, "ShowItems");
    call << QStringList{fileRevealURI(path)} << QString();
    // Blocks the caller for up to 2 seconds; an error or a timeout comes back as a message of
    // another type and gives false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
  }
};

std::unique_ptr<FileReveal>& slot() {
  static std::unique_ptr<FileReveal> reveal;
  return reveal;
}

}  // namespace

QString fileRevealURI(const std::string& path) {
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

std::unique_ptr<FileReveal> makeFileReveal() { return std::make_unique<LinuxFileReveal>(); }

FileReveal& nimbarFileReveal() {
  auto& reveal = slot();
  if (!reveal) reveal = makeFileReveal();
  return *reveal;
}

std::unique_ptr<FileReveal> setNimbarFileReveal(std::unique_ptr<FileReveal> reveal) {
  // References from nimbarFileReveal() to the old object last only as long as the caller keeps the
  // returned pointer. Setting null makes the next use create the Linux object again.
  auto old = std::move(slot());
  slot() = std::move(reveal);
  return old;
}

}  // namespace nimbar
