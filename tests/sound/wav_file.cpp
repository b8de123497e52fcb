/*
 * Writes and reads mono float WAV files with a fixed 44-byte header, and measures pitch, onsets
 * and loudness in sample buffers. The reader accepts just the layout that the writer produces, so
 * samples survive a round trip bit for bit. The measuring functions take times in seconds and turn
 * them into sample indexes with the rate.
 */
#include "wav_file.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace nimbar::test {

namespace {

// Bytes go out in the host's order, which matches WAV's little-endian fields on a little-endian
// machine.
template <typename T>
void put(std::ofstream& out, T value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// Copies instead of casting, since `at` need not be aligned for T. The caller makes sure that the
// bytes exist.
template <typename T>
T get(const std::vector<char>& data, size_t at) {
  T value;
  std::memcpy(&value, data.data() + at, sizeof value);
  return value;
}

}  // namespace

void writeWav(const std::filesystem::path& path, const std::vector<float>& samples, int rate) {
  std::ofstream out(path, std::ios::binary);
  // For 43200 samples this is 172800; the RIFF field then holds 172836, the file's 172844 bytes
  // less the first 8.
  const uint32_t bytes = uint32_t(samples.size() * 4);
  out.write("RIFF", 4);
  put<uint32_t>(out, 36 + bytes);
  out.write("WAVEfmt ", 8);
  put<uint32_t>(out, 16);
  put<uint16_t>(out, 3);  // IEEE float
  put<uint16_t>(out, 1);
  put<uint32_t>(out, uint32_t(rate));
  put<uint32_t>(out, uint32_t(rate * 4));
  put<uint16_t>(out, 4);
  put<uint16_t>(out, 32);
  out.write("data", 4);
  put<uint32_t>(out, bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

std::optional<WavFile> readWav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size check comes first, because the fixed offsets read below reach up to byte 44.
  if (data.size() < 44 || std::memcmp(data.data(), "RIFF", 4) || std::memcmp(data.data() + 8, "WAVEfmt ", 8) ||
      std::memcmp(data.data() + 36, "data", 4))
    return std::nullopt;
  if (get<uint32_t>(data, 4) != data.size() - 8 || get<uint16_t>(data, 20) != 3 || get<uint16_t>(data, 22) != 1 ||
      get<uint16_t>(data, 34) != 32)
    return std::nullopt;
  const auto bytes = get<uint32_t>(data, 40);
  if (data.size() < 44 + size_t(bytes)) return std::nullopt;
  WavFile wav;
  wav.rate = int(get<uint32_t>(data, 24));
  wav.samples.resize(bytes / 4);
  std::memcpy(wav.samples.data(), data.data() + 44, bytes);
  return wav;
}

double zeroCrossingHz(const std::vector<float>& samples, int rate, double from, double to) {
  const size_t a = size_t(from * rate), b = std::min(samples.size(), size_t(to * rate));
  std::vector<size_t> ups;
  float last = 0;
  for (size_t i = a; i < b; ++i) {
    // Zeros are skipped so that -0.2, 0, 0.3 still counts as one rise, at the 0.3.
    if (samples[i] == 0) continue;
    if (last < 0 && samples[i] > 0) ups.push_back(i);
    last = samples[i];
  }
  if (ups.size() < 2) return 0;
  // Rises at 100, 200 and 300 span two periods: 2 × 48000 / 200 = 480 Hz.
  return double(ups.size() - 1) * rate / double(ups.back() - ups.front());
}

std::vector<double> onsets(const std::vector<float>& samples, int rate, double gap) {
  std::vector<double> out;
  size_t quiet = size_t(gap * rate);  // the start counts as after silence
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) < 1e-4f) {
      ++quiet;
      continue;
    }
    // With a gap of 0.002 s at 48 kHz, 96 quiet samples must come first, so a wave passing briefly
    // through zero starts no new onset.
    if (quiet >= size_t(gap * rate)) out.push_back(double(i) / rate);
    quiet = 0;
  }
  return out;
}

double rms(const std::vector<float>& samples, int rate, double from, double to) {
  const size_t a = size_t(from * rate), b = std::min(samples.size(), size_t(to * rate));
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(samples[i]) * samples[i];
  // An empty range gives 0 instead of a division by zero.
  return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

}  // namespace nimbar::test
