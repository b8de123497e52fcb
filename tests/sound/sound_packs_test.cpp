/*
 * Checks how agent events map to built-in cues and to sound files in a folder, and how importing a
 * pack changes that folder. The tests work on real files in temporary homes, with short texts in
 * place of audio, because only names and contents are compared. Lookup order and import are tied
 * together: a replaced sound must also be the one that the lookup finds afterwards.
 */
#include "core/language.h"
#include "sound/sound_packs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
namespace fs = std::filesystem;

TEST(SoundPacks, EventsAndCues) {
  EXPECT_EQ(agentDefaultCue(AgentSoundEvent::attention), NimbarCue::approval);
  EXPECT_EQ(agentDefaultCue(AgentSoundEvent::danger), NimbarCue::danger);
  EXPECT_EQ(agentDefaultCue(AgentSoundEvent::start), std::nullopt);
  TempHome home;
  EXPECT_EQ(agentSoundsDir(home.path()), home / ".zarn-nimbar/sounds");
}

TEST(SoundPacks, Lookup) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    AgentSoundEvent event;
    const char* expected;  // "" for none
  };
  const Case cases[] = {
      {"wav before mp3", {"done.mp3", "done.wav"}, AgentSoundEvent::done, "done.wav"},
      {"the extension order", {"done.caf", "done.m4a"}, AgentSoundEvent::done, "done.m4a"},
      {"attention serves question", {"attention.mp3"}, AgentSoundEvent::question, "attention.mp3"},
      {"question's own file first", {"attention.wav", "question.mp3"}, AgentSoundEvent::question, "question.mp3"},
      {"question does not serve attention", {"question.wav"}, AgentSoundEvent::attention, ""},
      {"no other event borrows", {"attention.wav"}, AgentSoundEvent::done, ""},
      {"names in another case", {"DONE.WAV"}, AgentSoundEvent::done, "DONE.WAV"},
      {"unknown extension", {"done.ogg", "done"}, AgentSoundEvent::done, ""},
  };
  for (const auto& c : cases) {
    // A new home for each case keeps the files of one case from answering the lookup of the next.
    TempHome home;
    const auto dir = home / "sounds";
    for (const auto& f : c.files) writeText(dir / f, "x");
    auto found = agentPlaybackSoundFile(c.event, dir);
    // Tests the first character: for "" it is the terminating zero, so the case expects no file.
    if (*c.expected)
      EXPECT_EQ(found, dir / c.expected) << c.what;
    else
      EXPECT_EQ(found, std::nullopt) << c.what;
  }
  // The exact lower-case name wins over another case.
  TempHome home;
  // The two names are separate files only on a case-sensitive file system, which this part needs.
  writeText(home / "s/Done.wav", "a");
  writeText(home / "s/done.wav", "b");
  EXPECT_EQ(agentSoundFile(AgentSoundEvent::done, home / "s"), home / "s/done.wav");
  EXPECT_EQ(agentSoundFile(AgentSoundEvent::done, home / "missing"), std::nullopt);
}

TEST(SoundPacks, ImportReplacesOnlyWhatThePackHas) {
  TempHome home;
  const auto sounds = home / ".zarn-nimbar/sounds";
  writeText(sounds / "done.wav", "old done");
  writeText(sounds / "failed.wav", "old failed");
  writeText(home / "pack/done.mp3", "new done");
  writeText(home / "pack/Question.WAV", "new question");
  writeText(home / "pack/readme.txt", "not a sound");
  // done.mp3 and Question.WAV count; readme.txt is not named after an event and does not.
  EXPECT_EQ(agentImportSoundPack(home / "pack", sounds), 2);
  // The old file has to go although the new one has another extension: wav is looked up before
  // mp3, so a leftover done.wav would hide the new done.mp3.
  EXPECT_FALSE(fs::exists(sounds / "done.wav"));
  EXPECT_EQ(readText(sounds / "done.mp3"), "new done");
  EXPECT_EQ(agentSoundFile(AgentSoundEvent::done, sounds), sounds / "done.mp3");
  // The import writes the event's lower-case name, so Question.WAV arrives as question.wav.
  EXPECT_EQ(readText(sounds / "question.wav"), "new question");
  EXPECT_EQ(readText(sounds / "failed.wav"), "old failed");
  EXPECT_FALSE(fs::exists(sounds / "readme.txt"));
  int left = 0;
  // Adds 1 for each name that starts with a dot.
  for (const auto& entry : fs::directory_iterator(sounds)) left += entry.path().filename().string()[0] == '.';
  EXPECT_EQ(left, 0);  // no temporary copies stay behind
}

// A copy that fails keeps the event's old sound (the old files are removed
// only once the new one is in the sound folder).
TEST(SoundPacks, FailedCopyKeepsTheOldSound) {
  TempHome home;
  const auto sounds = home / "sounds";
  writeText(sounds / "done.wav", "old done");
  writeText(home / "pack/done.mp3", "new done");
  writeText(home / "pack/danger.wav", "new danger");
  // Stands in for the real copy and fails for one source file. It looks at the source name, so the
  // test does not depend on the name the import copies to.
  auto copy = [](const fs::path& from, const fs::path& to) {
    if (from.filename() == "done.mp3") return false;
    return fs::copy_file(from, to);
  };
  // One failed copy is left out of the count and does not stop the rest of the pack.
  EXPECT_EQ(agentImportSoundPack(home / "pack", sounds, copy), 1);
  EXPECT_EQ(readText(sounds / "done.wav"), "old done");
  EXPECT_FALSE(fs::exists(sounds / "done.mp3"));
  EXPECT_EQ(readText(sounds / "danger.wav"), "new danger");
}

TEST(SoundPacks, EmptyFolderAndMessages) {
  TempHome home;
  fs::create_directories(home / "empty");
  EXPECT_EQ(agentImportSoundPack(home / "empty", home / "sounds"), 0);
  // The sound folder is created even when there is nothing to import.
  EXPECT_TRUE(fs::is_directory(home / "sounds"));
  // The message function takes no language; it follows the last setNimbarEnglish call, so each
  // pair of checks comes after a switch.
  setNimbarEnglish(true);
  EXPECT_EQ(agentSoundImportMessage(0), "No sound files named after events were found in that folder");
  EXPECT_EQ(agentSoundImportMessage(3), "Imported 3 sounds");
  setNimbarEnglish(false);
  EXPECT_EQ(agentSoundImportMessage(0), "这个文件夹里没有按事件命名的声音文件");
  EXPECT_EQ(agentSoundImportMessage(2), "已导入 2 个声音");
}
