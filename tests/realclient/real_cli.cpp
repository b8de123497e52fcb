#include "real_cli.h"

#include "core/process_run.h"

#include "temp_home.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace nimbar::test {
namespace {

// A run of one tool takes seconds; this only keeps a hung tool from holding
// the suite until ctest's own limit.
constexpr int kRunLimitMs = 240'000;
// Limits each wait for output at start-up and also the wait for a polite exit in the destructor.
constexpr int kServerStartLimitMs = 30'000;

// The first variable names the cache folder itself, while the other two choices get a subfolder
// added. A variable set to an empty string counts as unset for the first two.
std::filesystem::path setupCache() {
  if (const char* cache = std::getenv("ZARN_NIMBAR_REALCLIENTS_CACHE"); cache && *cache)
    return cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "zarn-nimbar-realclients";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".cache" / "zarn-nimbar-realclients";
}

QStringList toQt(const std::vector<std::string>& items) {
  QStringList list;
  for (const auto& item : items) list << QString::fromStdString(item);
  return list;
}

}  // namespace

// Takes the first line that matches the tool. With "codex.bin=/opt/codex", the five characters of
// ".bin=" after the five of "codex" make the path start at index 10. Failures come back as a skip
// reason, not as an exception.
RealCliInstall findRealCli(const std::string& tool) {
  const auto status = setupCache() / "realclients.env";
  std::ifstream in(status);
  if (!in) return {{}, "scripts/setup-realclients has not run (no " + status.string() + ")"};
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    if (line.rfind(tool + ".bin=", 0) == 0) {
      std::filesystem::path program = line.substr(tool.size() + 5);
      if (::access(program.c_str(), X_OK) != 0)
        return {{}, program.string() + " is missing; run scripts/setup-realclients"};
      return {program, {}};
    }
    if (line.rfind(tool + ".skip=", 0) == 0) return {{}, line.substr(tool.size() + 6)};
  }
  return {{}, tool + " is not listed in " + status.string()};
}

FakeModelServer::FakeModelServer(const std::filesystem::path& logFile, const std::string& command,
                                 const std::string& text)
    : log_(logFile) {
  const QString python = QStandardPaths::findExecutable("python3");
  if (python.isEmpty()) {
    error_ = "python3 is not installed";
    return;
  }
  process_ = new QProcess;
  // Error output goes to the test's own, which keeps it out of the stream the port is read from.
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const auto script = std::filesystem::path(NIMBAR_SOURCE_DIR) / "tests/realclient/fake_model_server.py";
  process_->start(python, {QString::fromStdString(script.string()), "--command",
                           QString::fromStdString(command), "--text", QString::fromStdString(text),
                           "--log", QString::fromStdString(logFile.string())});
  // The first line of its output is the port it listens on.
  while (!process_->canReadLine() && process_->waitForReadyRead(kServerStartLimitMs)) {
  }
  // The conversion gives 0 for an empty line or for text that is no number, so a failed start and
  // a garbled first line both end up as port 0.
  port_ = QString::fromUtf8(process_->readLine()).trimmed().toInt();
  if (port_ == 0) error_ = "the fake model server did not start";
}

FakeModelServer::~FakeModelServer() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();
    // Asks first and kills only when the time runs out; the wait that follows lets the killed
    // process end before its object is deleted.
    if (!process_->waitForFinished(kServerStartLimitMs)) process_->kill();
    process_->waitForFinished();
  }
  delete process_;
}

std::string FakeModelServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Reads the log afresh on each call. Parsing is told not to throw, so a line that is not valid
// JSON, such as one only partly written, is skipped along with records that have no body.
std::vector<nlohmann::json> FakeModelServer::requests() const {
  std::vector<nlohmann::json> bodies;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    auto record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_object() && record.contains("body")) bodies.push_back(record["body"]);
  }
  return bodies;
}

CliRun runCli(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::filesystem::path& home, const std::filesystem::path& workDir,
              const std::map<std::string, std::string>& env) {
  const auto tmp = home / "tmp";
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(workDir);
  // Begins empty instead of copying this process's variables. The caller's entries go in last and
  // replace a default of the same name, so a given PATH wins over the one above.
  QProcessEnvironment environment;
  environment.insert("HOME", QString::fromStdString(home.string()));
  environment.insert("TMPDIR", QString::fromStdString(tmp.string()));
  environment.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
  for (const auto& [key, value] : env)
    environment.insert(QString::fromStdString(key), QString::fromStdString(value));

  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(QString::fromStdString(workDir.string()));
  process.setProcessChannelMode(QProcess::MergedChannels);
  // Reading standard input meets its end at once, so a tool that tries to read an answer does not
  // block there.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(QString::fromStdString(program.string()), toQt(args));
  CliRun run;
  // Keep the event loop turning meanwhile: the hub hands events to it.
  run.finished = waitUntil([&] { return process.state() == QProcess::NotRunning; }, kRunLimitMs);
  if (!run.finished) {
    process.kill();
    // Waits after the kill so that the exit code and the remaining output are read from an ended
    // process.
    process.waitForFinished();
  }
  run.exitCode = process.exitCode();
  run.output = process.readAll().toStdString();
  return run;
}

// Unlike a tool run, this keeps the rest of the inherited environment. Old HOME and CODEX_HOME
// entries are dropped before the new ones are added, so each name appears once and the real home
// is not used.
std::vector<std::string> codexEnvironment(const std::filesystem::path& home) {
  std::vector<std::string> env;
  for (auto& entry : processEnvironment())
    if (!entry.starts_with("HOME=") && !entry.starts_with("CODEX_HOME=")) env.push_back(std::move(entry));
  env.push_back("HOME=" + home.string());
  env.push_back("CODEX_HOME=" + (home / ".codex").string());
  return env;
}

}  // namespace nimbar::test
