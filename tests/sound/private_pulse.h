#pragma once

#include <QByteArray>
#include <QProcess>

#include <filesystem>
#include <memory>
#include <vector>

namespace nimbar::test {

// A private PulseAudio server with one null sink ("nimbar_null", 48 kHz
// mono) on its own socket, PULSE_SERVER pointing at it; stopped when the
// object goes away.
class PrivatePulse {
 public:
  explicit PrivatePulse(const std::filesystem::path& folder);
  ~PrivatePulse();
  bool ready() const { return ready_; }
  std::string server() const;

  // Records the sink's monitor as float samples until stopRecording.
  bool startRecording();
  std::vector<float> stopRecording();

 private:
  std::filesystem::path folder_;
  QProcess daemon_;
  QProcess recorder_;
  QByteArray recorded_;
  bool ready_ = false;
};

}  // namespace nimbar::test
