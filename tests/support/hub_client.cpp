#include "hub_client.h"

#include "temp_home.h"

#include <QCoreApplication>

namespace nimbar::test {

namespace {

// Keeps sending one space every 0.2 s after the data, reading nothing.
const char* kTrickle = R"PY(
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall(sys.stdin.buffer.read())
print("sent", flush=True)
while True:
    s.sendall(b" ")
    time.sleep(0.2)
)PY";

}  // namespace

HubClient::HubClient(const std::filesystem::path& socket, const std::string& how,
                     const std::string& data)
    : process_(std::make_unique<QProcess>()) {
  const QString path = QString::fromStdString(socket.string());
  if (how == "trickle")
    process_->start("python3", {"-c", kTrickle, path});
  else if (how == "halfclose")
    process_->start("nc", {"-N", "-U", path});
  else
    process_->start("nc", {"-U", path});
  started_ = process_->waitForStarted();
  process_->write(data.data(), static_cast<qint64>(data.size()));
  process_->closeWriteChannel();
  if (how == "trickle")
    waitUntil([this] { return process_->canReadLine() || process_->state() == QProcess::NotRunning; }, 60000);
}

HubClient::~HubClient() {
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished();
  }
}

bool HubClient::finish(int timeoutMs) {
  return waitUntil([this] { return process_->state() == QProcess::NotRunning; }, timeoutMs);
}

void HubClient::kill() {
  process_->kill();
  process_->waitForFinished();
}

bool HubClient::running() const { return process_->state() != QProcess::NotRunning; }

qint64 HubClient::pid() const { return process_->processId(); }

std::string HubClient::answer() const { return process_->readAllStandardOutput().toStdString(); }

int HubClient::exitCode() const { return process_->exitCode(); }

std::string HubClient::errors() const { return process_->readAllStandardError().toStdString(); }

std::string exchange(const std::filesystem::path& socket, const std::string& how,
                     const std::string& data) {
  HubClient client(socket, how, data);
  client.finish();
  return client.answer();
}

}  // namespace nimbar::test
