#pragma once

#include "sound/cue_synth.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nimbar {

// Agent events that sound; the name is the base name of the event's file in
// a sound pack.
enum class AgentSoundEvent { attention, question, done, failed, danger, start };

inline constexpr AgentSoundEvent agentSoundEvents[] = {AgentSoundEvent::attention, AgentSoundEvent::question,
                                                       AgentSoundEvent::done,      AgentSoundEvent::failed,
                                                       AgentSoundEvent::danger,    AgentSoundEvent::start};
// Sound-pack file extensions, in lookup order.
inline constexpr const char* agentSoundExtensions[] = {"wav", "mp3", "m4a", "aiff", "aif", "caf"};

std::string agentSoundEventName(AgentSoundEvent event);
// The cue an event falls back to (none for start).
std::optional<NimbarCue> agentDefaultCue(AgentSoundEvent event);

// <home>/.zarn-nimbar/sounds
std::filesystem::path agentSoundsDir(const std::filesystem::path& home);
// The event's file in `dir`: the first extension in lookup order with a
// file "<event>.<ext>"; the exact lower-case name first, then the same name
// in any case. None when no extension matches.
std::optional<std::filesystem::path> agentSoundFile(AgentSoundEvent event, const std::filesystem::path& dir);
// agentSoundFile, and for a question without its own file the attention
// file; no other event borrows.
std::optional<std::filesystem::path> agentPlaybackSoundFile(AgentSoundEvent event, const std::filesystem::path& dir);

// Copies the event-named files of `from` into `soundsDir` (created when
// missing). Each file is copied under a temporary name first; only when the
// copy succeeded are the event's other files removed and the copy renamed
// into place, so a failed copy keeps the event's old sound. Returns how many
// events were imported; errors are not reported otherwise. `copy` copies
// one file (true on success); std::filesystem::copy_file when empty.
using AgentSoundCopy = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;
int agentImportSoundPack(const std::filesystem::path& from, const std::filesystem::path& soundsDir,
                         const AgentSoundCopy& copy = {});
// The panel message after an import of `count` sounds.
std::string agentSoundImportMessage(int count);
// The folder picker's message.
std::string agentSoundPackPickerMessage();

}  // namespace nimbar
