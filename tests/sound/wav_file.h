#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace nimbar::test {

// Mono 32-bit float WAV files, as the sound tests write and read them.
struct WavFile {
  int rate = 0;
  std::vector<float> samples;
};

void writeWav(const std::filesystem::path& path, const std::vector<float>& samples, int rate);
// None when the header is not that of a mono float WAV file or the data is short.
std::optional<WavFile> readWav(const std::filesystem::path& path);

// Frequency of a steady stretch [from, to) seconds by rising zero crossings.
double zeroCrossingHz(const std::vector<float>& samples, int rate, double from, double to);
// Starts of sound after at least `gap` seconds of silence (|v| < 1e-4), in seconds.
std::vector<double> onsets(const std::vector<float>& samples, int rate, double gap);
// Root mean square of [from, to) seconds.
double rms(const std::vector<float>& samples, int rate, double from, double to);

}  // namespace nimbar::test
