#pragma once

#include "sound/sound_packs.h"

#include <QString>

#include <filesystem>
#include <string>

class QWidget;

namespace nimbar {

class NimbarModel;

// What an agent event's row shows: the source label ("Custom", the cue
// set's name or "Off"), the sound-pack file's name as tooltip, and whether
// its preview can play.
struct NimbarSoundSource {
  QString label;
  QString file;
  bool available = false;
};
NimbarSoundSource nimbarSoundSource(AgentSoundEvent event, const std::filesystem::path& dir, const std::string& tone);
// The tone label of the focus-timer rows.
QString nimbarTimerToneLabel(const std::string& tone);

// The Sound page.
QWidget* nimbarSoundPage(NimbarModel* model);

}  // namespace nimbar
