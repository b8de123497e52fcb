/*
 * Holds both ends of an on-screen view test. In the child, runViewHost() shows the view and
 * hostLog() appends lines to a file; in the test, ViewHost starts that program and polls the same
 * file. The log path travels as the --log argument, and the accessibility bus and the screen serve
 * for driving and looking at the window.
 */
#include "view_host.h"

#include "temp_home.h"
#include "xvfb_server.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <fstream>

namespace nimbar::test {

namespace fs = std::filesystem;

namespace {

// Stays empty when no --log was given, and hostLog() then writes nothing.
std::string& logPath() {
  static std::string path;
  return path;
}

// Splits "--log FILE" off the program's own arguments.
QStringList hostArguments(const QStringList& all) {
  QStringList rest;
  for (int i = 1; i < all.size(); ++i) {
    // A --log with no value after it is passed on as an ordinary argument.
    if (all[i] == "--log" && i + 1 < all.size()) {
      logPath() = all[++i].toStdString();
      continue;
    }
    rest << all[i];
  }
  return rest;
}

}  // namespace

void hostLog(const std::string& line) {
  if (logPath().empty()) return;
  // Opened and closed for each line, so the line is in the file when the call returns.
  std::ofstream out(logPath(), std::ios::app);
  out << line << '\n';
}

int runViewHost(int argc, char** argv, QSize size,
                const std::function<QWidget*(const QStringList& args)>& make) {
  QApplication application(argc, argv);
  // Taken before the view is made, so that the view can already log while it is being built.
  const QStringList args = hostArguments(QCoreApplication::arguments());
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setWindowTitle(QCoreApplication::applicationName());
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(make(args));
  window.setGeometry(0, 0, size.width(), size.height());
  window.show();
  // Says that show() was called, not that the window is on the screen yet.
  hostLog("shown");
  return application.exec();
}

ViewHost::ViewHost(const AtspiSession& atspi, const std::string& display, const std::string& program,
                   const fs::path& dir, const QStringList& args)
    : display_(display), log_(dir / (program + ".log")), errors_(dir / (program + ".stderr")), dir_(dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& [k, v] : atspi.environment())
    env.insert(QString::fromStdString(k), QString::fromStdString(v));
  // Inserted after the session's variables, so this display wins over one named there.
  env.insert("DISPLAY", QString::fromStdString(display));
  env.insert("QT_QPA_PLATFORM", "xcb");
  process_.setProcessEnvironment(env);
  process_.setStandardOutputFile(QProcess::nullDevice());
  // Output sent to a file cannot fill a pipe and stall the child while the test is not reading.
  process_.setStandardErrorFile(QString::fromStdString(errors_.string()));
  process_.start(QString::fromStdString((binaryDir() / program).string()),
                 QStringList{"--log", QString::fromStdString(log_.string())} + args);
  process_.waitForStarted(5000);
}

ViewHost::~ViewHost() {
  process_.kill();
  process_.waitForFinished(3000);
}

AtspiApp ViewHost::app() const { return AtspiApp::process(static_cast<pid_t>(process_.processId())); }

std::vector<std::string> ViewHost::log() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Sleeps without running the Qt event loop, unlike waitUntil(). With a timeout of 0 it returns
// false without looking at the log.
bool ViewHost::waitForLog(const std::string& line, int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    for (const auto& logged : log())
      if (logged == line) return true;
    QThread::msleep(50);
  }
  return false;
}

std::string ViewHost::errors() const { return readText(errors_); }

QImage ViewHost::screenshot(const std::string& name, QSize size) const {
  // The picture of the whole screen stays in the folder as name.png; only the returned copy is
  // cropped. A null image, from a failed capture, is passed through.
  const QImage screen = test::screenshot(display_, dir_ / (name + ".png"));
  return screen.isNull() ? screen : screen.copy(0, 0, size.width(), size.height());
}

}  // namespace nimbar::test
