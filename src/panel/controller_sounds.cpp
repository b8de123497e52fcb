// The controller's cues and tones and when they stay silent.
#include "panel/nimbar_controller.h"

#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/chooser.h"
#include "sound/nimbar_audio.h"
#include "sound/sound_packs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

namespace nimbar {

// A preview passes over the sound switches and screen sharing, but not an obscured panel or zero
// volume. With sound off and volume 0.5, a normal cue is silent and a preview cue plays.
bool NimbarController::soundSilenced(bool preview) const {
  const auto& p = *model_->pref;
  if (obscured()) return true;
  if (!preview && (!(p.enabled && p.sound) || model_->screenShared())) return true;
  return !(p.volume > 0);
}

void NimbarController::playCue(NimbarCue cue, bool preview) {
  if (soundSilenced(preview)) return;
  audio_->playCue(cue, model_->pref->volume, model_->pref->tone == "classic");
}

void NimbarController::playTone(double hertz, bool preview) {
  if (soundSilenced(preview)) return;
  audio_->play(hertz, model_->pref->tone != "soft", model_->pref->volume);
}

void NimbarController::playPreviewCue() { playCue(NimbarCue::done, true); }

void NimbarController::playPreviewTone(double hertz) { playTone(hertz, true); }

void NimbarController::stopSounds() {
  audio_->stop();
  // The player is taken out of the model before it is stopped, so a second call finds none.
  if (auto player = std::exchange(model_->agentServices.soundPlayer, nullptr)) player->stop();
}

// Does not ask soundSilenced; a caller that wants those rules must check them first.
void NimbarController::playJingle() { audio_->playJingle(model_->pref->volume); }

void NimbarController::pickSoundPack() {
  // A short title the window's frame can show whole; the long message is a
  // line of the dialog itself.
  auto* dialog = new QFileDialog(nullptr, LQ("导入声音包", "Import Sound Pack"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  // Qt's own dialog has the grid layout that the message line below is added to. If the layout is
  // of another kind, the dialog opens without the message.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
    auto* message = new QLabel(QString::fromStdString(agentSoundPackPickerMessage()), dialog);
    message->setWordWrap(true);
    grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
  }
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
  // The dialog has no parent and can outlive the controller, so the callback checks before using
  // it.
  QPointer<NimbarController> self(this);
  nimbarShowChooser(dialog, [self](const QStringList& folders) {
    if (self) self->model_->importSoundPack(folders.front().toStdString());
  });
}

}  // namespace nimbar
