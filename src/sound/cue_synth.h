#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The panel's built-in sounds, in this order (the order is the case index).
enum class NimbarCue { done, question, approval, failed, danger, startup };

inline constexpr NimbarCue nimbarAllCues[] = {NimbarCue::done,   NimbarCue::question, NimbarCue::approval,
                                              NimbarCue::failed, NimbarCue::danger,   NimbarCue::startup};

// "done", "question", ... for a cue.
std::string nimbarCueName(NimbarCue cue);

// Frequency in Hz of a note name such as "C5" or "G3": sharps only, the last
// character is the octave. A name that cannot be read gives 440 Hz.
double nimbarNote(const std::string& name);

// A cue as mono float samples within [-1, 1]: the chip-tune set, rendered in
// double precision, and the classic set (plain square and triangle tones),
// rendered in single precision. The classic startup is the normal one.
std::vector<float> nimbarCueSamples(NimbarCue cue, double rate = 48000);
std::vector<float> nimbarClassicCueSamples(NimbarCue cue, double rate = 48000);

// The one-tone beep: 0.22 s at 44,100 Hz, a sine, or in `pixel` style a
// square that steps up a fifth after 0.07 s; falls from the volume's level
// (0...100) to 0.0001 over 0.2 s. Volume 0 still sounds at that floor.
inline constexpr int nimbarToneRate = 44100;
std::vector<float> nimbarToneSamples(double frequency, bool pixel, double volume);

}  // namespace nimbar
