#pragma once

// The note renderer behind the cue tables; tests render single notes with it.

#include <vector>

namespace nimbar {

enum class NimbarWave { pulse, triangle, noise };

// Times in seconds, sustain a level, glide a frequency ratio over the note.
struct NimbarNoteSpec {
  double start;
  double duration;
  const char* name;
  NimbarWave wave;
  double duty;  // pulse only: the part of the period at +1
  double gain;
  double attack;
  double decay;
  double sustain;
  double release;
  double glide = 1;
};

// Adds the note into `out`; samples past its end are left out.
void nimbarRenderNote(std::vector<float>& out, double rate, const NimbarNoteSpec& note);

}  // namespace nimbar
