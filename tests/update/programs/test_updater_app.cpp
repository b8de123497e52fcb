// Stands in for ZarnNimbar with the real updater: records its start like
// the plain stand-in, checks the test's release host, installs what it
// finds, and quits when the update hands over (or logs the message it
// ended with and quits).
#include "core/language.h"
#include "platform/crypto/crypto.h"
#include "update/net/nimbar_updater.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QTimer>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// An unset variable reads as an empty one, so callers need not tell them apart.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The stream is a temporary that closes at the end of the statement, so the line is handed over
// before the program goes on or quits.
void logTo(const std::string& file, const std::string& line) {
  std::ofstream(env("HOME") + "/" + file, std::ios::app) << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  nimbar::setNimbarEnglish(true);
  nimbar::NimbarUpdaterHost host;
  host.tree = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  std::string version = "unknown";
  {
    std::ifstream bundle(host.tree / "nimbar-bundle.json");
    std::string all((std::istreambuf_iterator<char>(bundle)), {});
    const std::string key = "\"version\": \"";
    if (const auto at = all.find(key); at != std::string::npos)
      version = all.substr(at + key.size(), all.find('"', at + key.size()) - at - key.size());
  }
  // Recorded before the updater exists, so a start counts even if the update then fails.
  logTo("starts.log", version + " " + std::to_string(::getpid()));

  nimbar::NimbarReleaseSettings settings{env("NIMBAR_TEST_UPDATE_BASE"), {"127.0.0.1"},
                                         nimbar::base64Decode(env("NIMBAR_TEST_RELEASE_KEY")).value_or("")};
  host.client = nimbar::NimbarReleaseClient(settings);
  QFile ca(QString::fromStdString(env("NIMBAR_TEST_CA")));
  if (ca.open(QIODevice::ReadOnly)) host.client.setExtraCertificates(QSslCertificate::fromData(ca.readAll()));
  host.home = env("HOME");
  host.pid = ::getpid();
  host.quit = [] { QCoreApplication::quit(); };
  if (const std::string ready = env("NIMBAR_TEST_READY_MS"); !ready.empty())
    host.readyWait = std::chrono::milliseconds(std::atoll(ready.c_str()));

  // The host is moved away here and must not be used below; `version` is a copy of its own and
  // stays valid for the later log lines.
  nimbar::NimbarUpdater updater(std::move(host));
  bool installing = false;
  // Signals sent while the updater is busy are passed over. The first idle one with a release
  // available starts the install. If it becomes idle again after that, `installing` stops a second
  // try, and the message is logged before quitting. With nothing available the first idle signal
  // goes straight to the message.
  QObject::connect(&updater, &nimbar::NimbarUpdater::changed, [&] {
    if (updater.busy()) return;
    if (updater.available() && !installing) {
      installing = true;
      updater.installAndRestart();
      return;
    }
    logTo("messages.log", version + " " + updater.message());
    QCoreApplication::quit();
  });
  // Put off until the event loop runs, because a quit() before exec() would have no effect and the
  // program would hang.
  QTimer::singleShot(0, &updater, [&] { updater.check(false); });
  const int status = app.exec();
  // Reached both after a hand-over and after a logged message, as both leave through quit(); a
  // killed process writes no such line.
  logTo("exits.log", version);
  return status;
}
