#pragma once

#include "atspi_session.h"

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace nimbar::test {

// --- the hosting program --------------------------------------------------
//
// The main() of a small program that shows one view in a top-level window of
// its own at the screen's top-left corner, so an on-screen test can drive it
// through the accessibility bus as a user would. The program is started as
//
//   PROGRAM --log FILE [ARGS...]
//
// `make` gets ARGS and builds the view (the window owns it); what the view
// does that a test checks is written with hostLog(), one line each, to FILE.
// The program runs until it is killed.
int runViewHost(int argc, char** argv, QSize size,
                const std::function<QWidget*(const QStringList& args)>& make);

// Appends one line to the host's log file (flushed at once).
void hostLog(const std::string& line);

// --- the test's side ------------------------------------------------------
//
// Starts a hosting program (a binary of the build's bin folder) as a child
// process on `display`, with the accessibility session's environment, and
// kills it when it goes away.
class ViewHost {
 public:
  ViewHost(const AtspiSession& atspi, const std::string& display, const std::string& program,
           const std::filesystem::path& dir, const QStringList& args = {});
  ~ViewHost();
  ViewHost(const ViewHost&) = delete;
  ViewHost& operator=(const ViewHost&) = delete;

  bool running() const { return process_.state() == QProcess::Running; }
  // The application as the accessibility bus knows it.
  AtspiApp app() const;
  // The lines the program has logged so far.
  std::vector<std::string> log() const;
  // Waits until the log holds exactly this line.
  bool waitForLog(const std::string& line, int timeoutMs = 5000) const;
  // What the program wrote to standard error (for failure messages).
  std::string errors() const;
  // The window's part of the screen (the window stands at the origin).
  QImage screenshot(const std::string& name, QSize size) const;

 private:
  QProcess process_;
  std::string display_;
  std::filesystem::path log_;
  std::filesystem::path errors_;
  std::filesystem::path dir_;
};

}  // namespace nimbar::test
