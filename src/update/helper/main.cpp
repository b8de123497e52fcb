// NimbarUpdateHelper: swaps a proven release into place once the
// application has quit, and starts it again. The ready marker and the exit
// status are what the application reads; when it stops on a failure, one
// log line on standard error says why.
#include "update/helper/update_helper.h"

#include "core/logline/log_line.h"
#include "platform/crypto/crypto.h"
#include "update/install_lock.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

std::filesystem::path home() {
  if (const char* value = std::getenv("HOME"); value && *value) return value;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

#ifdef NIMBAR_HELPER_TEST_BUILD
// The tests' build: the trusted key comes from the test, and the run can be
// stopped hard at a named step, as a crash would stop it.
void killAtStep(const char* name) {
  const char* at = std::getenv("NIMBAR_TEST_KILL_AT");
  if (at && std::strcmp(at, name) == 0) ::kill(::getpid(), SIGKILL);
}

nimbar::NimbarHelperEnvironment environment() {
  nimbar::NimbarHelperEnvironment env;
  if (const char* key = std::getenv("NIMBAR_TEST_RELEASE_KEY"))
    env.settings.publicKey = nimbar::base64Decode(key).value_or("");
  if (const char* wait = std::getenv("NIMBAR_TEST_QUIT_WAIT_MS"))
    env.quitWait = std::chrono::milliseconds(std::atoll(wait));
  env.step = killAtStep;
  nimbar::setNimbarReplaceStep(killAtStep);
  return env;
}
#else
nimbar::NimbarHelperEnvironment environment() {
  nimbar::NimbarHelperEnvironment env;
  env.settings = nimbar::nimbarBuildReleaseSettings();
  return env;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  try {
    nimbar::NimbarHelperEnvironment env = environment();
    env.home = home();
    nimbar::nimbarApplyUpdate(std::vector<std::string>(argv, argv + argc), env);
    return 0;
  } catch (const std::exception& failure) {
    nimbar::writeLogLine(std::string("update helper stopped: ") + failure.what());
    return 1;
  } catch (...) {
    nimbar::writeLogLine("update helper stopped on an unknown failure");
    return 1;
  }
}
