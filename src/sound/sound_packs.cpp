/*
 * Finds the sound file of an agent event by its name and imports such files from another folder.
 * Lookup tries the extensions in turn through fileNamed, and playback and import share it, so both
 * pick the same file from a given folder. Import copies each found file into the sounds folder
 * under a temporary name, clears the event's older files and then renames the copy. A folder that
 * does not exist simply yields no file.
 */
#include "sound/sound_packs.h"

#include "core/language.h"
#include "core/paths.h"

#include <QUuid>

#include <algorithm>
#include <cctype>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes of non-ASCII names can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool isFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A file in `dir` named `name` in any case; the exact name first.
std::optional<fs::path> fileNamed(const fs::path& dir, const std::string& name) {
  if (isFile(dir / name)) return dir / name;
  std::error_code ec;
  std::optional<fs::path> found;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto candidate = it->path().filename().string();
    // Only the candidate is lowered, so `name` must already be lower case. Directory order is
    // unspecified, so the smallest name wins: "DONE.wav" is taken before "Done.wav" on every run.
    if (lower(candidate) == name && isFile(it->path()) && (!found || candidate < found->filename().string()))
      found = it->path();
  }
  return found;
}

// Replaces the event's files in `soundsDir` by `source`; false when the
// copy failed (the old files then stay).
bool importOne(AgentSoundEvent event, const fs::path& source, const fs::path& soundsDir, const AgentSoundCopy& copy) {
  std::error_code ec;
  // The temporary file sits in the target folder itself, so the later rename stays within one
  // directory. Its prefix matches no event name, which keeps the clean-up loop below from removing
  // it.
  const auto temporary = soundsDir / (".import-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
  const bool copied = copy ? copy(source, temporary) : fs::copy_file(source, temporary, ec);
  if (!copied || ec) {
    fs::remove(temporary, ec);
    return false;
  }
  const auto name = agentSoundEventName(event);
  for (fs::directory_iterator it(soundsDir, ec), end; !ec && it != end; it.increment(ec)) {
    // Every extension and spelling has to go, or an old "done.wav" would still be found before a
    // newly imported "done.mp3".
    const auto file = lower(it->path().filename().string());
    for (const char* ext : agentSoundExtensions)
      if (file == name + "." + ext) fs::remove(it->path(), ec);
  }
  ec.clear();
  // The final name is lower case, so "Done.WAV" becomes "done.wav" and the exact-name check finds
  // it at once.
  fs::rename(temporary, soundsDir / lower(source.filename().string()), ec);
  if (ec) fs::remove(temporary, ec);
  return !ec;
}

}  // namespace

std::string agentSoundEventName(AgentSoundEvent event) {
  static const char* names[] = {"attention", "question", "done", "failed", "danger", "start"};
  // Indexed by the enum value, so the names must stay in the order of AgentSoundEvent.
  return names[static_cast<int>(event)];
}

std::optional<NimbarCue> agentDefaultCue(AgentSoundEvent event) {
  switch (event) {
    case AgentSoundEvent::attention: return NimbarCue::approval;
    case AgentSoundEvent::question: return NimbarCue::question;
    case AgentSoundEvent::done: return NimbarCue::done;
    case AgentSoundEvent::failed: return NimbarCue::failed;
    case AgentSoundEvent::danger: return NimbarCue::danger;
    case AgentSoundEvent::start: return std::nullopt;
  }
  return std::nullopt;
}

fs::path agentSoundsDir(const fs::path& home) { return hooksHome(home) / "sounds"; }

std::optional<fs::path> agentSoundFile(AgentSoundEvent event, const fs::path& dir) {
  // Extension order outranks spelling: "DONE.WAV" is chosen over an exact "done.mp3".
  for (const char* ext : agentSoundExtensions)
    if (auto file = fileNamed(dir, agentSoundEventName(event) + "." + ext)) return file;
  return std::nullopt;
}

std::optional<fs::path> agentPlaybackSoundFile(AgentSoundEvent event, const fs::path& dir) {
  if (auto file = agentSoundFile(event, dir)) return file;
  if (event == AgentSoundEvent::question) return agentSoundFile(AgentSoundEvent::attention, dir);
  return std::nullopt;
}

int agentImportSoundPack(const fs::path& from, const fs::path& soundsDir, const AgentSoundCopy& copy) {
  std::error_code ec;
  fs::create_directories(soundsDir, ec);
  int count = 0;
  for (auto event : agentSoundEvents) {
    auto source = agentSoundFile(event, from);
    // Events are imported independently; one without a file or with a failed copy is not counted
    // and leaves the others unaffected.
    if (source && importOne(event, *source, soundsDir, copy)) ++count;
  }
  return count;
}

std::string agentSoundImportMessage(int count) {
  if (count == 0)
    return L("这个文件夹里没有按事件命名的声音文件", "No sound files named after events were found in that folder");
  return L("已导入 " + std::to_string(count) + " 个声音", "Imported " + std::to_string(count) + " sounds");
}

std::string agentSoundPackPickerMessage() {
  return L("选择一个声音包文件夹（文件按 attention、question、done、failed、danger、start 命名）",
           "Choose a sound pack folder (files named attention, question, done, failed, danger, start)");
}

}  // namespace nimbar
