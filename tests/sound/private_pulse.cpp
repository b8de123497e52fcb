/*
 * Starts a pulseaudio daemon as a child process, points the test process at it, and captures what
 * is played to its null sink with a parec child process. A test constructs the object, checks
 * ready(), calls startRecording(), plays its sound and then calls stopRecording(). The raw bytes
 * from parec collect in `recorded_` and become floats only at the end.
 */
#include "private_pulse.h"

#include "temp_home.h"

#include <QProcessEnvironment>

#include <cstring>

namespace nimbar::test {

PrivatePulse::PrivatePulse(const std::filesystem::path& folder) : folder_(folder) {
  std::filesystem::create_directories(folder / "runtime");
  // A runtime folder must belong to its owner alone, so the mode is set here instead of being left
  // to the umask.
  std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(folder.string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString((folder / "runtime").string()));
  env.insert("PULSE_RUNTIME_PATH", QString::fromStdString((folder / "runtime/pulse").string()));
  env.insert("PULSE_STATE_PATH", QString::fromStdString((folder / "state").string()));
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  daemon_.setProcessEnvironment(env);
  recorder_.setProcessEnvironment(env);
  daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // -n skips the default configuration, so only the two modules named with -L are loaded. The
  // negative idle time keeps the daemon running while no client is connected.
  daemon_.start("pulseaudio",
                {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                 "--log-level=error", "-L",
                 QString::fromStdString("module-native-protocol-unix auth-anonymous=1 socket=" +
                                        (folder / "pulse.sock").string()),
                 "-L", "module-null-sink sink_name=nimbar_null rate=48000 channels=1"});
  if (!daemon_.waitForStarted(10000)) return;
  // Changes the test process's own environment, so it has to happen before the code under test
  // opens its connection.
  qputenv("PULSE_SERVER", QByteArray::fromStdString(server()));
  // Ready once the server answers.
  ready_ = waitUntil(
      [&] {
        QProcess info;
        info.setProcessEnvironment(env);
        info.start("pactl", {"--server", QString::fromStdString(server()), "info"});
        return info.waitForFinished(5000) && info.exitCode() == 0;
      },
      20000);
}

PrivatePulse::~PrivatePulse() {
  // The recorder is a client of the daemon, so it goes first.
  recorder_.kill();
  recorder_.waitForFinished(5000);
  daemon_.terminate();
  if (!daemon_.waitForFinished(5000)) daemon_.kill();
  daemon_.waitForFinished(5000);
}

std::string PrivatePulse::server() const { return "unix:" + (folder_ / "pulse.sock").string(); }

bool PrivatePulse::startRecording() {
  recorded_.clear();
  recorder_.start("parec", {"--server", QString::fromStdString(server()), "--device=nimbar_null.monitor",
                            "--format=float32le", "--rate=48000", "--channels=1", "--latency-msec=10", "--raw"});
  // Waiting for the first bytes means that a sound played after this returns is recorded from its
  // start.
  if (!recorder_.waitForStarted(10000)) return false;
  // The monitor delivers (silent) samples as soon as the recording runs.
  return waitUntil(
      [&] {
        recorded_.append(recorder_.readAllStandardOutput());
        return recorded_.size() > 0;
      },
      10000);
}

std::vector<float> PrivatePulse::stopRecording() {
  recorded_.append(recorder_.readAllStandardOutput());
  recorder_.terminate();
  recorder_.waitForFinished(5000);
  recorded_.append(recorder_.readAllStandardOutput());
  // The division drops an incomplete last sample: 4803 bytes give 1200 floats, and 4800 bytes are
  // copied.
  std::vector<float> samples(size_t(recorded_.size()) / sizeof(float));
  std::memcpy(samples.data(), recorded_.constData(), samples.size() * sizeof(float));
  return samples;
}

}  // namespace nimbar::test
