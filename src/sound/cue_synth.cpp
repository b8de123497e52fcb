/*
 * Synthesises the cues as mono float samples, from note tables instead of audio files.
 * nimbarCueSamples gets a length and a note list for the cue, then nimbarRenderNote adds each note
 * into one zeroed buffer; the classic set does the same with its own tones, in single precision.
 * Notes overlap by addition, so clamping to -1..1 comes last. nimbarToneSamples stands apart and
 * computes one short decaying tone directly.
 */
#include "sound/cue_synth.h"
#include "sound/cue_synth_p.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace nimbar {

namespace {

using Note = NimbarNoteSpec;

// Step and length count tenths of a second: {18, 6, "C6"} starts at 1.8 s and lasts 0.59 s once
// startupNotes has cut the 10 ms gap.
struct GridRow {
  int step;
  int length;
  const char* note;
};

constexpr GridRow nimbarStartupLead[] = {
    {0, 1, "C5"},  {1, 1, "E5"},  {2, 1, "G5"},  {3, 2, "C6"},  {6, 1, "B5"},
    {7, 1, "C6"},  {8, 1, "D6"},  {9, 3, "E6"},  {12, 1, "D6"}, {13, 1, "C6"},
    {14, 1, "G5"}, {15, 1, "A5"}, {16, 1, "B5"}, {17, 1, "D6"}, {18, 6, "C6"},
};
// These notes share start and length with the three long lead notes at steps 3, 9 and 18.
constexpr GridRow nimbarStartupHarmony[] = {{3, 2, "G5"}, {9, 3, "C6"}, {18, 6, "E5"}};
constexpr GridRow nimbarStartupBass[] = {
    {0, 3, "C3"}, {3, 3, "G2"}, {6, 3, "A2"}, {9, 3, "E2"}, {12, 2, "F2"}, {14, 2, "G2"}, {16, 2, "G2"}, {18, 6, "C3"},
};

}  // namespace

// Adds one note to what the buffer already holds. Samples past the end are dropped, but the start
// is not checked, so it must not be negative.
void nimbarRenderNote(std::vector<float>& out, double rate, const NimbarNoteSpec& note) {
  const double f = nimbarNote(note.name);
  const auto s0 = static_cast<int64_t>(note.start * rate);
  const auto n = static_cast<int64_t>(note.duration * rate);
  auto a = static_cast<int64_t>(note.attack * rate);
  auto r = static_cast<int64_t>(note.release * rate);
  // At least one sample each, since both are divisors below. The first sample of a note is
  // therefore silent, as the attack starts from 0.
  if (a < 2) a = 1;
  if (r < 2) r = 1;
  const double decay = std::max(note.decay, 0.001);
  double phase = 0, clock = 0, noise = 1;
  uint32_t shift = 1;
  const auto size = static_cast<int64_t>(out.size());
  for (int64_t i = 0; i < n && s0 + i < size; ++i) {
    // The pitch moves exponentially from f towards f * glide: 0.5 falls an octave over the note,
    // and 1 holds it.
    const double increment = f * std::pow(note.glide, double(i) / double(n)) / rate;
    double value = 0;
    if (note.wave == NimbarWave::noise) {
      // For noise the pitch sets how often a new value is drawn, and the value is held in between.
      clock += increment;
      if (clock >= 1) {
        noise = (shift & 2) ? -1 : 1;
        // A 15-bit shift register: the XOR of the two lowest bits enters at bit 14. From 1 it goes
        // to 0x4000. It must not start at 0, where it would stay. The fixed start makes every
        // rendering identical.
        shift = ((shift >> 1) | (((shift ^ (shift >> 1)) & 1) << 14)) & 0x7fff;
        clock -= std::floor(clock);
      }
      value = noise;
    } else {
      phase += increment;
      // Keeps the phase in 0..1; accumulating it lets the pitch glide without jumps in the wave.
      phase -= std::floor(phase);
      // The triangle is rounded to 16 levels, which gives it a stepped sound. Phase 0 gives 8 /
      // 7.5, slightly above 1, phase 0.25 gives 0 and phase 0.5 gives -7 / 7.5.
      if (note.wave == NimbarWave::pulse)
        value = phase < note.duty ? 1 : -1;
      else
        value = std::floor((std::fabs(2 * phase - 1) * 2 - 1) * 7.5 + 0.5) / 7.5;
    }
    // Linear rise to 1, then exponential decay towards the sustain level. With sustain 0.6, one
    // decay time after the attack leaves 0.6 + 0.4 * 0.37, about 0.75.
    const double envelope = i < a ? double(i) / double(a)
                                  : note.sustain + (1 - note.sustain) * std::exp(-(double(i) / rate - note.attack) / decay);
    // The release multiplies the envelope instead of replacing it, so the decay runs on beneath.
    // The last sample still has 1 / r of the level.
    const double releaseFactor = i < n - r ? 1 : double(n - i) / double(r);
    out[s0 + i] += static_cast<float>(note.gain * value * envelope * releaseFactor);
  }
}

namespace {

// Four 50 ms notes at 55 ms intervals end at 0.215 s, just before the held notes enter at 0.22 s.
std::vector<Note> doneNotes() {
  std::vector<Note> notes;
  const char* arpeggio[] = {"G3", "C4", "E4", "G4"};
  for (int i = 0; i < 4; ++i)
    notes.push_back({i * 0.055, 0.05, arpeggio[i], NimbarWave::triangle, 0, 0.24, 0.01, 0.08, 0.8, 0.015});
  notes.push_back({0.22, 0.5, "C5", NimbarWave::triangle, 0, 0.24, 0.012, 0.12, 0.45, 0.2});
  notes.push_back({0.22, 0.5, "C5", NimbarWave::pulse, 0.5, 0.035, 0.012, 0.12, 0.4, 0.2});
  notes.push_back({0.22, 0.5, "C3", NimbarWave::triangle, 0, 0.2, 0.012, 0.3, 0.6, 0.15});
  return notes;
}

// The second note glides up by 1.335, from D5 at about 587 Hz to about 784 Hz, close to G5.
std::vector<Note> questionNotes() {
  return {
      {0, 0.08, "A4", NimbarWave::pulse, 0.5, 0.16, 0.004, 0.08, 0.8, 0.02},
      {0.12, 0.24, "D5", NimbarWave::pulse, 0.5, 0.16, 0.004, 0.12, 0.6, 0.07, 1.335},
      {0, 0.36, "D3", NimbarWave::triangle, 0, 0.22, 0.004, 0.25, 0.5, 0.08},
  };
}

// Two pitches alternate twice; a quiet pulse doubles each triangle note to add overtones, over one
// long low note.
std::vector<Note> approvalNotes() {
  std::vector<Note> notes;
  const char* pair[] = {"E4", "B3", "E4", "B3"};
  for (int i = 0; i < 4; ++i) {
    notes.push_back({i * 0.14, 0.12, pair[i], NimbarWave::triangle, 0, 0.22, 0.012, 0.08, 0.75, 0.04});
    notes.push_back({i * 0.14, 0.12, pair[i], NimbarWave::pulse, 0.5, 0.025, 0.012, 0.08, 0.7, 0.04});
  }
  notes.push_back({0, 0.55, "E3", NimbarWave::triangle, 0, 0.12, 0.012, 0.25, 0.5, 0.08});
  return notes;
}

// A glide of 0.5 makes all three voices sink an octave; the lowest enters 50 ms late.
std::vector<Note> failedNotes() {
  return {
      {0, 0.42, "C4", NimbarWave::triangle, 0, 0.24, 0.012, 0.15, 0.5, 0.1, 0.5},
      {0, 0.42, "C4", NimbarWave::pulse, 0.5, 0.04, 0.012, 0.15, 0.5, 0.1, 0.5},
      {0.05, 0.45, "C3", NimbarWave::triangle, 0, 0.16, 0.012, 0.2, 0.4, 0.1, 0.5},
  };
}

std::vector<Note> dangerNotes() {
  std::vector<Note> notes;
  for (int i = 0; i < 3; ++i) notes.push_back({i * 0.2, 0.14, "F3", NimbarWave::pulse, 0.5, 0.2, 0.004, 0.08, 0.6, 0.02});
  // Sustain 0 with a 30 ms decay leaves just a short burst of noise on the first beat.
  notes.push_back({0, 0.1, "A6", NimbarWave::noise, 0, 0.15, 0.004, 0.03, 0, 0.02});
  notes.push_back({0, 0.6, "F2", NimbarWave::triangle, 0, 0.25, 0.004, 0.3, 0.6, 0.08});
  return notes;
}

std::vector<Note> startupNotes() {
  std::vector<Note> notes;
  for (const auto& row : nimbarStartupLead)
    notes.push_back({row.step * 0.1, row.length * 0.1 - 0.01, row.note, NimbarWave::pulse, 0.25, 0.17, 0.004, 0.1, 0.6, 0.02});
  // Starts 10 ms after the lead and ends with it, hence 0.02 off the length.
  for (const auto& row : nimbarStartupHarmony)
    notes.push_back(
        {row.step * 0.1 + 0.01, row.length * 0.1 - 0.02, row.note, NimbarWave::pulse, 0.125, 0.07, 0.004, 0.1, 0.5, 0.03});
  for (const auto& row : nimbarStartupBass)
    notes.push_back({row.step * 0.1, row.length * 0.1 - 0.01, row.note, NimbarWave::triangle, 0, 0.26, 0.004, 0.3, 0.7, 0.02});
  // A noise tick every 0.2 s, louder at the first step and at step 18, where the final chord
  // begins.
  for (int k = 0; k <= 22; k += 2) {
    const double gain = (k == 0 || k == 18) ? 0.16 : 0.07;
    notes.push_back({k * 0.1, 0.04, "A7", NimbarWave::noise, 0, gain, 0.004, 0.012, 0, 0.01});
  }
  notes.push_back({1.8, 0.85, "G4", NimbarWave::pulse, 0.125, 0.05, 0.004, 0.4, 0.3, 0.4});
  return notes;
}

// Must reach past the cue's last note, because the renderer cuts at the buffer's end. Startup's
// last note ends at 1.8 + 0.85 = 2.65 s, within 2.7.
double cueLength(NimbarCue cue) {
  switch (cue) {
    case NimbarCue::done: return 0.9;
    case NimbarCue::question: return 0.42;
    case NimbarCue::approval: return 0.62;
    case NimbarCue::failed: return 0.55;
    case NimbarCue::danger: return 0.7;
    case NimbarCue::startup: return 2.7;
  }
  return 0;
}

std::vector<Note> cueNotes(NimbarCue cue) {
  switch (cue) {
    case NimbarCue::done: return doneNotes();
    case NimbarCue::question: return questionNotes();
    case NimbarCue::approval: return approvalNotes();
    case NimbarCue::failed: return failedNotes();
    case NimbarCue::danger: return dangerNotes();
    case NimbarCue::startup: return startupNotes();
  }
  return {};
}

// ---- The classic set (single precision) ----

enum class Shape { square, triangle, rising };

// Times are in seconds and frequency in Hz; the rising shape ignores the frequency and uses its
// own sweep.
struct Tone {
  float frequency;
  float start;
  float duration;
  float gain;
  Shape shape;
  float attack;
  float release;
};

// Expects x in 0..1. The triangle starts at 1, reaches -1 at 0.5 and is not rounded to levels
// here.
float shapeValue(Shape shape, float x) {
  if (shape == Shape::square) return x < 0.5f ? 1.0f : -1.0f;
  return std::fabs(2 * x - 1) * 2 - 1;
}

void renderTone(std::vector<float>& out, float R, const Tone& tone) {
  const auto s0 = static_cast<int64_t>(R * tone.start);
  const auto n = static_cast<int64_t>(R * tone.duration);
  const auto a = static_cast<int64_t>(R * tone.attack);
  const auto r = static_cast<int64_t>(R * tone.release);
  const float period = R / tone.frequency;
  float h = 0;
  const auto size = static_cast<int64_t>(out.size());
  for (int64_t k = 0; k < n && s0 + k < size; ++k) {
    float value;
    if (tone.shape == Shape::rising) {
      // Sweeps up by a factor of 2^(1/3), four semitones, from 523.25 to about 659.25 Hz. The top
      // is reached at 83 % of the tone and held from there.
      const float frequency = 523.25f * std::pow(1.2599211f, std::min(float(k) / float(n) / 0.83f, 1.0f));
      // The period changes with every sample, so the phase is summed step by step rather than
      // taken from k.
      h += 1 / (R / frequency);
      if (h >= 1) h -= 1;
      value = shapeValue(Shape::triangle, h) * tone.gain;
    } else {
      value = shapeValue(tone.shape, std::fmod(float(k), period) / period) * tone.gain;
    }
    // A zero attack or release skips its ramp and the division with it. Where the two overlap, the
    // attack wins.
    if (a > 0 && k < a)
      value *= float(k) / float(a);
    else if (r > 0 && k >= n - r)
      value *= float(n - k) / float(r);
    out[s0 + k] += value;
  }
}

std::vector<Tone> classicTones(NimbarCue cue) {
  const auto sq = Shape::square;
  const auto tri = Shape::triangle;
  switch (cue) {
    case NimbarCue::done:
      return {{659.25f, 0, 0.07f, 0.2f, sq, 0.005f, 0.02f},
              {783.99f, 0.08f, 0.07f, 0.2f, sq, 0.005f, 0.02f},
              {1046.5f, 0.16f, 0.55f, 0.22f, sq, 0.005f, 0.25f},
              {523.25f, 0.16f, 0.55f, 0.1f, tri, 0.005f, 0.2f},
              {1046.5f, 0.5f, 0.5f, 0.04f, tri, 0.005f, 0.2f}};
    case NimbarCue::question:
      return {{523.25f, 0, 0.3f, 0.2f, Shape::rising, 0.008f, 0.06f}, {783.99f, 0.1f, 0.2f, 0.06f, tri, 0.005f, 0.04f}};
    case NimbarCue::approval:
      return {{523.25f, 0, 0.1f, 0.2f, sq, 0.005f, 0.02f},
              {698.46f, 0.1f, 0.1f, 0.22f, sq, 0.005f, 0.02f},
              {698.46f, 0.28f, 0.1f, 0.2f, sq, 0.005f, 0.02f},
              {880, 0.38f, 0.16f, 0.21f, sq, 0.005f, 0.03f},
              {174.61f, 0, 0.5f, 0.05f, tri, 0.005f, 0.1f}};
    case NimbarCue::failed:
    case NimbarCue::danger: {
      std::vector<Tone> tones;
      const float roots[] = {261.63f, 220, 174.61f};
      for (int k = 0; k < 3; ++k) {
        tones.push_back({roots[k], k * 0.13f, 0.12f, 0.2f, sq, 0.005f, 0.015f});
        // The second tone is 1.5 % sharp, so the pair beats: 220 against 223.3 Hz gives about 3.3
        // beats a second.
        tones.push_back({roots[k] * 1.015f, k * 0.13f, 0.12f, 0.12f, sq, 0.005f, 0.015f});
      }
      tones.push_back({87.305f, 0, 0.4f, 0.06f, tri, 0.005f, 0.1f});
      return tones;
    }
    // No tones here, because nimbarClassicCueSamples hands the startup cue to the other set first.
    case NimbarCue::startup: break;
  }
  return {};
}

float classicLength(NimbarCue cue) {
  switch (cue) {
    case NimbarCue::done: return 1.1f;
    case NimbarCue::question: return 0.4f;
    case NimbarCue::approval: return 0.6f;
    default: return 0.5f;
  }
}

}  // namespace

std::string nimbarCueName(NimbarCue cue) {
  // Indexed by the enum value, so the order must follow NimbarCue.
  static const char* names[] = {"done", "question", "approval", "failed", "danger", "startup"};
  return names[static_cast<int>(cue)];
}

double nimbarNote(const std::string& name) {
  // Semitones from A within the same octave.
  static const std::map<std::string, int> offsets = {
      {"C", -9}, {"C#", -8}, {"D", -7}, {"D#", -6}, {"E", -5}, {"F", -4},
      {"F#", -3}, {"G", -2}, {"G#", -1}, {"A", 0},  {"A#", 1}, {"B", 2},
  };
  if (name.empty()) return 440;
  const char last = name.back();
  if (last < '0' || last > '9') return 440;
  // The last character alone is the octave, so "C10" looks up "C1" and falls back to 440, as flats
  // do.
  auto it = offsets.find(name.substr(0, name.size() - 1));
  if (it == offsets.end()) return 440;
  const int octave = last - '0';
  // For C5, -9 + 12 * 1 = 3 semitones above A4, which gives 523.25 Hz.
  return 440 * std::pow(2.0, (it->second + 12 * (octave - 4)) / 12.0);
}

std::vector<float> nimbarCueSamples(NimbarCue cue, double rate) {
  std::vector<float> out(static_cast<size_t>(std::max<int64_t>(0, static_cast<int64_t>(cueLength(cue) * rate))), 0.0f);
  for (const auto& note : cueNotes(cue)) nimbarRenderNote(out, rate, note);
  for (auto& v : out) v = std::clamp(v, -1.0f, 1.0f);
  return out;
}

std::vector<float> nimbarClassicCueSamples(NimbarCue cue, double rate) {
  if (cue == NimbarCue::startup) return nimbarCueSamples(cue, rate);
  const float R = static_cast<float>(rate);
  std::vector<float> out(static_cast<size_t>(std::max<int64_t>(0, static_cast<int64_t>(R * classicLength(cue)))), 0.0f);
  for (const auto& tone : classicTones(cue)) renderTone(out, R, tone);
  // The classic tones are mixed quietly and raised here: a lone 0.2 square peaks at 0.3.
  for (auto& v : out) v = std::clamp(v * 1.5f, -1.0f, 1.0f);
  return out;
}

std::vector<float> nimbarToneSamples(double frequency, bool pixel, double volume) {
  constexpr int frames = 9702;
  // Volume 100 gives 0.06. The floor keeps the division below defined at volume 0.
  const double amp = std::max(volume / 100 * 0.06, 0.0001);
  std::vector<float> out(frames);
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / nimbarToneRate;
    // The pixel tone jumps up a fifth after 70 ms; the summed phase carries on through the jump.
    const double f = pixel && t >= 0.07 ? frequency * 1.5 : frequency;
    phase += f * 2 * M_PI / nimbarToneRate;
    double v = std::sin(phase);
    if (pixel) v = v >= 0 ? 1 : -1;
    // Falls exponentially from amp to 0.0001 within 0.2 s and stays there. At volume 100 the level
    // after 0.1 s is about 0.0024.
    out[i] = static_cast<float>(v * amp * std::pow(0.0001 / amp, std::min(t / 0.2, 1.0)));
  }
  return out;
}

}  // namespace nimbar
