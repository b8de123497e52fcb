#pragma once

#include <string>
#include <vector>

namespace nimbar {

// One run of a child program, without a shell.
struct ProcessRunRequest {
  std::string executable;               // absolute path
  std::vector<std::string> arguments;   // after argv[0] (argv[0] is the executable)
  std::vector<std::string> environment; // the child's whole environment, "NAME=value"
  std::string workingDirectory;         // empty: this process's own
  double timeout = 15;    // seconds until the child's process group gets SIGTERM
  double killGrace = 2;   // seconds from SIGTERM to SIGKILL
  double drainGrace = 1;  // seconds from SIGKILL until reading stops for good
};

struct ProcessRunResult {
  bool started = false;
  std::string startError;  // why the child could not be started
  // The exit status; 128 + the signal number for a child ended by a signal;
  // -1 when no child was started.
  int code = -1;
  bool timedOut = false;  // the time-out was reached and the group was signalled
  std::string out;        // standard output, the bytes as read
  std::string err;        // standard error, the bytes as read
};

// Runs the program in its own process group with standard input on
// /dev/null, drains standard output and standard error together, and
// blocks until the child has been reaped. At the time-out the group gets
// SIGTERM, SIGKILL `killGrace` later; reading ends `drainGrace` after the
// kill even when a stray process still holds a pipe. Whatever arrived is
// returned. Never throws; safe from any thread but the child's signals.
ProcessRunResult processRun(const ProcessRunRequest& request);

// The environment the user started the application with, as "NAME=value"
// entries: this process's own, except that every variable the application
// set for itself (setOwnEnvironment) has its value from before again, or is
// left out when it had none. Every child program gets this, never the
// application's own settings (a media backend, the Qt platform).
std::vector<std::string> processEnvironment();

// Sets `name` for this process alone, remembering its value from before for
// processEnvironment. Meant for the start, before other threads run.
void setOwnEnvironment(const std::string& name, const std::string& value);

// The user's login shell: $SHELL, else the passwd entry's, each only when it
// is an absolute path to an executable file; else /bin/sh.
std::string userLoginShell();

}  // namespace nimbar
