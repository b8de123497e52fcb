/*
 * Checks when the model turns an agent event into sound and which sound it picks: a file from the
 * sound pack, a controller cue, a plain tone or nothing. SoundModel starts with every gate open,
 * and each test closes or changes what it needs. Cues, tones and stops are read from the recording
 * controller's list of calls, pack files from the fake players the model asks for. The two meet
 * where a file fails to play and a cue takes its place.
 */
#include "model_host.h"
#include "platform/audio_output_fake.h"

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// A model whose controller records cues and tones, with the sound-pack
// player a fake output.
struct SoundModel {
  ModelHost host;
  NimbarModel* model = nullptr;
  // Holds a share of each player, so a test can still inspect or answer one after the model has
  // let it go.
  std::vector<std::shared_ptr<FakeAudioOutput>> players;
  bool watched = false;

  // The hook and the player factory capture this, so the object must stay where it was built. The
  // hook reads watched at each call, which lets a test start sharing later.
  explicit SoundModel(bool withController = true) {
    NimbarModelHooks hooks;
    hooks.screenWatched = [this] { return watched; };
    model = &host.make(std::move(hooks));
    // Puts the sound folder under the temporary home, so packs written by a test stay there.
    model->soundsHome = host.home.path();
    model->makeSoundPlayer = [this] {
      players.push_back(std::make_shared<FakeAudioOutput>());
      return players.back();
    };
    // Done after the model is made, which leaves the model itself intact but with no controller to
    // play through.
    if (!withController) setNimbarController(nullptr);
    auto p = *model->pref;
    p.enabled = true;
    p.sound = true;
    p.volume = 60;
    p.quietWhileSharing = true;
    model->pref = p;
    // Drops whatever was recorded during the setup, so tests see only their own calls.
    host.controller.calls.clear();
  }
  std::filesystem::path sounds() const { return model->agentSoundsFolder(); }
  const std::vector<std::string>& calls() { return host.controller.calls; }
};

}  // namespace

TEST(AgentSounds, Gates) {
  struct Case {
    const char* what;
    std::function<void(SoundModel&)> set;
    bool preview;
    std::vector<std::string> expected;
  };
  // A preview gets past practice, the panel and sound switches and screen sharing; it first stops
  // what is sounding and then plays marked as a preview. An obscured screen or volume 0 silences
  // previews too.
  const Case cases[] = {
      {"all open", {}, false, {"playCue done"}},
      {"practice", [](SoundModel& s) { s.model->onboardingPractice = true; }, false, {}},
      {"practice, preview", [](SoundModel& s) { s.model->onboardingPractice = true; }, true,
       {"stopSounds", "playCue done preview"}},
      {"panel off", [](SoundModel& s) { auto p = *s.model->pref; p.enabled = false; s.model->pref = p; }, false, {}},
      {"panel off, preview", [](SoundModel& s) { auto p = *s.model->pref; p.enabled = false; s.model->pref = p; }, true,
       {"stopSounds", "playCue done preview"}},
      {"sounds off", [](SoundModel& s) { auto p = *s.model->pref; p.sound = false; s.model->pref = p; }, false, {}},
      {"sounds off, preview", [](SoundModel& s) { auto p = *s.model->pref; p.sound = false; s.model->pref = p; }, true,
       {"stopSounds", "playCue done preview"}},
      {"sharing", [](SoundModel& s) { s.watched = true; }, false, {}},
      {"sharing, quiet while sharing off",
       [](SoundModel& s) { s.watched = true; auto p = *s.model->pref; p.quietWhileSharing = false; s.model->pref = p; },
       false, {"playCue done"}},
      {"sharing, preview", [](SoundModel& s) { s.watched = true; }, true, {"stopSounds", "playCue done preview"}},
      {"obscured", [](SoundModel& s) { s.host.controller.screenObscured = true; }, false, {}},
      {"obscured, preview", [](SoundModel& s) { s.host.controller.screenObscured = true; }, true, {}},
      {"volume 0", [](SoundModel& s) { auto p = *s.model->pref; p.volume = 0; s.model->pref = p; }, false, {}},
      {"volume 0, preview", [](SoundModel& s) { auto p = *s.model->pref; p.volume = 0; s.model->pref = p; }, true, {}},
  };
  for (const auto& c : cases) {
    SoundModel s;
    // The "all open" row has an empty function, and calling that would throw.
    if (c.set) c.set(s);
    s.host.controller.calls.clear();
    s.model->playAgentSound(AgentSoundEvent::done, 0, std::nullopt, c.preview);
    EXPECT_EQ(s.calls(), c.expected) << c.what;
  }
  // Without a controller even a preview, which passes most gates, plays nothing and records
  // nothing.
  SoundModel none(false);
  none.model->playAgentSound(AgentSoundEvent::done, 0, std::nullopt, true);
  EXPECT_TRUE(none.calls().empty());
}

TEST(AgentSounds, CuesAndTones) {
  struct Case {
    AgentSoundEvent event;
    double fallback;
    std::optional<NimbarCue> cue;
    std::vector<std::string> expected;
  };
  // A cue passed by the caller replaces the event's own, as in the fifth row. The start event has
  // no cue, so its fallback decides: 660 plays a tone of that frequency, 0 plays nothing.
  const Case cases[] = {
      {AgentSoundEvent::attention, 0, std::nullopt, {"playCue approval"}},
      {AgentSoundEvent::question, 0, std::nullopt, {"playCue question"}},
      {AgentSoundEvent::failed, 0, std::nullopt, {"playCue failed"}},
      {AgentSoundEvent::danger, 0, std::nullopt, {"playCue danger"}},
      {AgentSoundEvent::attention, 0, NimbarCue::question, {"playCue question"}},
      {AgentSoundEvent::start, 0, std::nullopt, {}},
      {AgentSoundEvent::start, 660, std::nullopt, {"playTone 660"}},
  };
  for (const auto& c : cases) {
    SoundModel s;
    s.model->playAgentSound(c.event, c.fallback, c.cue);
    EXPECT_EQ(s.calls(), c.expected) << agentSoundEventName(c.event);
  }
}

// A pack file beats the cue argument; one that cannot play gives way to the
// cue, and only then.
TEST(AgentSounds, PackFilesAndTheirFallback) {
  SoundModel s;
  // The folder holds only attention.wav, and the question event below still uses it, ahead of the
  // done cue passed along.
  writeText(s.sounds() / "attention.wav", "RIFF");
  s.model->playAgentSound(AgentSoundEvent::question, 0, NimbarCue::done);
  ASSERT_EQ(s.players.size(), 1u);
  EXPECT_EQ(s.players[0]->sounds.at(0).file, (s.sounds() / "attention.wav").string());
  // The preference volume of 60 reaches the player as a fraction.
  EXPECT_DOUBLE_EQ(s.players[0]->sounds.at(0).volume, 0.6);
  EXPECT_EQ(s.model->agentServices.soundPlayer, s.players[0]);
  // The answer is the player's report on whether the file started. On success the cue stays
  // unused; on failure, further down, the cue sounds and the model drops its player.
  s.players[0]->answerFile(true);
  EXPECT_TRUE(s.calls().empty());

  // A newer file replaces (and stops) the older player; the older one's
  // late failure does not sound a cue.
  s.model->playAgentSound(AgentSoundEvent::attention);
  ASSERT_EQ(s.players.size(), 2u);
  EXPECT_FALSE(s.players[0]->playing());
  s.players[1]->answerFile(false);
  EXPECT_EQ(s.calls(), std::vector<std::string>{"playCue approval"});
  EXPECT_EQ(s.model->agentServices.soundPlayer, nullptr);

  // The controller's stop clears the player.
  writeText(s.sounds() / "done.wav", "RIFF");
  // The file now exists, but as a preview the event first asks the controller to stop, and that is
  // the last call recorded because the file needs no cue.
  s.model->playAgentSound(AgentSoundEvent::done, 0, std::nullopt, true);
  EXPECT_EQ(s.calls().back(), "stopSounds");
}

TEST(AgentSounds, Import) {
  SoundModel s;
  std::filesystem::create_directories(s.host.home / "empty");
  // A folder without usable names still sets a message, and no sound follows.
  s.model->importSoundPack(s.host.home / "empty");
  EXPECT_EQ(*s.model->message, "No sound files named after events were found in that folder");
  EXPECT_TRUE(s.calls().empty());
  writeText(s.host.home / "pack/done.wav", "RIFF");
  s.model->importSoundPack(s.host.home / "pack");
  EXPECT_EQ(*s.model->message, "Imported 1 sounds");
  ASSERT_EQ(s.players.size(), 1u);
  // The path is in the model's own sound folder and not in the pack: the file was copied first,
  // and the copy is played at once.
  EXPECT_EQ(s.players[0]->sounds.at(0).file, (s.sounds() / "done.wav").string());
}
