// The controller's cues and tones: when they sound and what they play.
#include "core/preferences_entry.h"
#include "model/nimbar_model.h"
#include "panel/hub_agents.h"
#include "panel/nimbar_composition.h"
#include "panel/nimbar_controller.h"
#include "platform/audio_output_fake.h"
#include "platform/session_watch_fake.h"
#include "platform/window_probe_fake.h"
#include "sound/nimbar_audio.h"
#include "sound/sound_packs.h"
#include "stand_in_desktop.h"
#include "temp_home.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// A composed controller running on fakes. The raw pointers refer to fakes handed over to the
// controller, so they are valid only while it lives. The scheduler is declared before the
// controller because the services keep its address, and it is therefore destroyed after it.
struct Fixture {
  test::TempHome home;
  ManualScheduler scheduler;
  FakeSessionWatch* watch = nullptr;
  FakeWindowProbe* probe = nullptr;
  FakeAudioOutput* output = nullptr;
  std::unique_ptr<NimbarController> controller;

  Fixture() {
    NimbarControllerServices s = test::standInDesktop();
    auto w = std::make_unique<FakeSessionWatch>();
    auto p = std::make_unique<FakeWindowProbe>();
    auto o = std::make_unique<FakeAudioOutput>();
    // The pointers have to be taken before the moves below, which leave w, p and o empty.
    watch = w.get();
    probe = p.get();
    output = o.get();
    s.sessionWatch = std::move(w);
    s.windowProbe = std::move(p);
    s.audioOutput = std::move(o);
    s.scheduler = &scheduler;
    s.screens = [] {
      return std::vector<NimbarScreenInfo>{{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800), 0, {}, {}}};
    };
    s.pointerLocation = [] { return QPointF(10, 10); };
    // The panel core's composition with the application's agent backend, on
    // the test's home.
    ::setenv("HOME", home.path().c_str(), 1);
    s.agents = std::make_unique<NimbarHubAgents>(home.path());
    controller = nimbarCompose(nullptr, std::move(s));
    // Registers this controller globally; the destructor takes it out again so that the next
    // fixture does not meet a dead one.
    setNimbarController(controller.get());
    setPref([](NimbarPreferences& prefs) {
      prefs.enabled = true;
      prefs.sound = true;
      prefs.volume = 80;
      prefs.tone = "pixel";
    });
    // Forgets anything played while composing and setting up, so counts in the tests start at
    // zero.
    output->sounds.clear();
  }
  ~Fixture() {
    // Stops the controller and clears the global pointer while the object still exists; the member
    // itself is destroyed only after this body.
    controller->stop();
    setNimbarController(nullptr);
  }
  // Changes a copy and assigns it back whole, so the preferences are replaced in one step with the
  // fields the caller left alone unchanged.
  void setPref(const std::function<void(NimbarPreferences&)>& change) {
    auto p = *controller->nimbarModel().pref;
    change(p);
    controller->nimbarModel().pref = p;
  }
};

TEST(ControllerSounds, Gating) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> set;
    bool plays, playsPreview;
  };
  // The preview column differs only for the panel and sound switches. Volume 0, a sleeping
  // display, a locked session and a full-screen window silence previews as well.
  const Case cases[] = {
      {"all open", {}, true, true},
      {"panel off", [](Fixture& f) { f.setPref([](auto& p) { p.enabled = false; }); }, false, true},
      {"sounds off", [](Fixture& f) { f.setPref([](auto& p) { p.sound = false; }); }, false, true},
      {"volume 0", [](Fixture& f) { f.setPref([](auto& p) { p.volume = 0; }); }, false, false},
      {"display asleep", [](Fixture& f) { f.watch->sleep(); }, false, false},
      {"session locked", [](Fixture& f) { f.watch->setLocked(true); }, false, false},
      {"full screen",
       [](Fixture& f) {
         f.probe->fullscreen = true;
         f.probe->change();
         // The manual clock moves only when told to, so this lets the delayed reaction to the
         // window change run.
         f.scheduler.advance(0.6);
       },
       false, false},
  };
  for (const auto& c : cases) {
    for (bool preview : {false, true}) {
      // A new fixture for each pass keeps a locked or sleeping state from leaking into the next
      // one.
      Fixture f;
      if (c.set) c.set(f);
      f.output->sounds.clear();
      f.controller->playCue(NimbarCue::done, preview);
      f.controller->playTone(440, preview);
      // One cue and one tone are requested, so an open gate gives two sounds and a closed one
      // none. The preview flag picks which column applies.
      EXPECT_EQ(f.output->sounds.size(), (preview ? c.playsPreview : c.plays) ? 2u : 0u)
          << c.what << (preview ? " (preview)" : "");
    }
  }
}

TEST(ControllerSounds, ToneSetsVolumeAndStop) {
  Fixture f;
  f.controller->playCue(NimbarCue::question, false);
  auto expected = nimbarCueSamples(NimbarCue::question);
  // Volume 80 gives 80 / 100 * 0.5 = 0.4. The samples are compared exactly, so the scaling here
  // has to round just as the player's does: one float factor, multiplied once into each sample.
  for (auto& v : expected) v *= float(80.0 / 100 * 0.5);
  ASSERT_EQ(f.output->sounds.size(), 1u);
  EXPECT_EQ(f.output->sounds[0].rate, 48000);
  EXPECT_EQ(f.output->sounds[0].samples, expected);

  f.setPref([](auto& p) { p.tone = "classic"; });
  f.controller->playPreviewCue();
  // The preview cue is the done cue, here from the classic set; the factor is again the 0.4 worked
  // out above.
  auto classic = nimbarClassicCueSamples(NimbarCue::done);
  for (auto& v : classic) v *= float(0.4);
  EXPECT_EQ(f.output->sounds.back().samples, classic);

  f.controller->playTone(660, false);
  // The classic set changes the cues but not the tones: any tone other than "soft" passes true
  // here, while "soft" below passes false.
  EXPECT_EQ(f.output->sounds.back().samples, nimbarToneSamples(660, true, 80));  // not soft: pixel
  f.setPref([](auto& p) { p.tone = "soft"; });
  f.controller->playPreviewTone(784);
  EXPECT_EQ(f.output->sounds.back().samples, nimbarToneSamples(784, false, 80));
  EXPECT_EQ(f.output->sounds.back().rate, nimbarToneRate);

  // The preferences' own preview request goes the same way.
  f.setPref([](auto& p) { p.tone = "classic"; });
  f.output->sounds.clear();
  ASSERT_TRUE(nimbarPreferences(&f.controller->nimbarModel().preferencesOwner(), R"({"previewSound": true})"));
  ASSERT_EQ(f.output->sounds.size(), 1u);
  EXPECT_EQ(f.output->sounds.back().samples, classic);

  // Stopping ends the cue and drops the sound-pack player.
  auto player = std::make_shared<FakeAudioOutput>();
  player->playFile("/x.wav", 1, [](bool) {});
  // The player is put on the model by hand, so stopSounds has two things to end: the controller's
  // cue and the model's file player.
  f.controller->nimbarModel().agentServices.soundPlayer = player;
  f.controller->playCue(NimbarCue::done, false);
  EXPECT_TRUE(f.controller->audio().playing());
  f.controller->stopSounds();
  EXPECT_FALSE(f.output->playing());
  EXPECT_FALSE(f.controller->audio().playing());
  EXPECT_FALSE(player->playing());
  EXPECT_EQ(f.controller->nimbarModel().agentServices.soundPlayer, nullptr);

  // Sounds switched off stop what plays.
  f.controller->playCue(NimbarCue::done, false);
  f.setPref([](auto& p) { p.sound = false; });
  // The running cue ends once the controller is told of the change, so the call belongs after the
  // assignment.
  f.controller->preferencesChanged();
  EXPECT_FALSE(f.output->playing());
}

// The settings command opens a folder-only picker; a picked pack is imported.
TEST(ControllerSounds, ImportSoundsCommand) {
  Fixture f;
  auto& model = f.controller->nimbarModel();
  model.soundsHome = f.home.path();
  test::writeText(f.home / "pack/done.wav", "RIFF");
  // Cancelling comes first, while the sound folder has no done.wav yet, so the existence check can
  // tell the two answers apart.
  for (bool pick : {false, true}) {
    // The command returns with the picker showing; its answer comes later.
    ASSERT_TRUE(nimbarPreferences(&model.preferencesOwner(), R"({"command": "import-sounds"})"));
    // A QPointer turns null when its object is destroyed, which is how the end of the loop sees
    // that the picker is gone.
    QPointer<QFileDialog> dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Import Sound Pack");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    if (pick) {
      dialog->setDirectory(QString::fromStdString(f.home.path().string()));
      dialog->selectFile(QString::fromStdString((f.home / "pack").string()));
      // QFileDialog makes accept protected, so it is called through the base class; being virtual,
      // it still runs the file dialog's own version.
      static_cast<QDialog*>(dialog.data())->accept();
    } else {
      dialog->reject();
    }
    EXPECT_EQ(std::filesystem::exists(model.agentSoundsFolder() / "done.wav"), pick);
    // An object released with deleteLater is destroyed only when its deferred-delete event is
    // handled. No event loop runs here, so the event is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog) << "the picker deletes itself once answered";
  }
  EXPECT_EQ(*model.message, agentSoundImportMessage(1));
}

// The end of an older sound never ends a newer one.
TEST(ControllerSounds, LateEndOfAnOlderSound) {
  FakeAudioOutput* output = nullptr;
  auto owned = std::make_unique<FakeAudioOutput>();
  // Keeps a way to reach the fake after NimbarAudio has taken ownership of it.
  output = owned.get();
  NimbarAudio audio(std::move(owned));
  audio.playCue(NimbarCue::done, 50, false);
  audio.playCue(NimbarCue::question, 50, false);
  EXPECT_EQ(output->sounds.size(), 2u);
  // Reports the end of the first cue after the second has replaced it. Index 0 is the done cue and
  // index 1 the question cue, and only the latter's end may turn playing() off.
  output->lateEnd(0);
  EXPECT_TRUE(audio.playing());
  EXPECT_TRUE(output->playing());
  output->lateEnd(1);
  EXPECT_FALSE(audio.playing());
}

}  // namespace
}  // namespace nimbar
