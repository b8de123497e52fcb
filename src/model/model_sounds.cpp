// Agent sounds, sound packs, phone pushes and desktop notices of the model.
#include "model/nimbar_model.h"

#include "agents/list/agent_row_text.h"
#include "agents/list/agent_session_places.h"
#include "core/files.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/serial_queue.h"
#include "agents/requests/front_queue.h"
#include "platform/audio_output.h"
#include "sound/bark_push.h"

#include <QPointer>

namespace nimbar {

std::filesystem::path NimbarModel::agentSoundsFolder() const {
  return agentSoundsDir(soundsHome.empty() ? userHome() : soundsHome);
}

// Tries the sound file for the event first, then a cue, then a plain tone. A preview skips the
// practice, settings and screen sharing checks, but an obscured controller or zero volume silences
// it too.
void NimbarModel::playAgentSound(AgentSoundEvent event, double fallback, std::optional<NimbarCue> cue,
                                 bool previewing) {
  if (!previewing && *onboardingPractice) return;
  auto* controller = nimbarController();
  if (!controller) return;
  const auto& p = *pref;
  if (!previewing && (!p.enabled || !p.sound || screenShared())) return;
  if (controller->obscured() || !(p.volume > 0)) return;
  if (previewing) controller->stopSounds();
  auto file = agentPlaybackSoundFile(event, agentSoundsFolder());
  if (!file) return playSoundFallback(event, fallback, cue, previewing);
  std::shared_ptr<AudioOutput> player = makeSoundPlayer ? makeSoundPlayer() : makeAudioOutput();
  // The new player is stored before the old one stops. If stopping makes the old player report a
  // failure, its callback finds another player in place and starts no fallback sound.
  if (auto old = std::exchange(agentServices.soundPlayer, player)) old->stop();
  // A file that cannot be played gives way to the cue, never both.
  QPointer<NimbarModel> self(this);
  // Weak, so a callback held by the player does not keep that same player alive.
  std::weak_ptr<AudioOutput> weak = player;
  player->playFile(file->string(), p.volume / 100, [self, weak, event, fallback, cue, previewing](bool started) {
    // The fallback is for a failed start of the current player only: if a newer sound has taken
    // its place or the model is gone, nothing more is played.
    if (started || !self || weak.lock() != self->agentServices.soundPlayer) return;
    self->agentServices.soundPlayer = nullptr;
    self->playSoundFallback(event, fallback, cue, previewing);
  });
}

// The caller's cue comes first, then the event's default cue. The tone is used only when there is
// neither and `fallback` is above zero, so callers that pass 0 get no tone.
void NimbarModel::playSoundFallback(AgentSoundEvent event, double fallback, std::optional<NimbarCue> cue,
                                    bool previewing) {
  auto* controller = nimbarController();
  if (!controller) return;
  if (!cue) cue = agentDefaultCue(event);
  if (cue)
    controller->playCue(*cue, previewing);
  else if (fallback > 0)
    controller->playTone(fallback, previewing);
}

void NimbarModel::importSoundPack(const std::filesystem::path& picked) {
  const int count = agentImportSoundPack(picked, agentSoundsFolder());
  message = agentSoundImportMessage(count);
  // Played without the preview flag, so the usual sound settings still apply. With nothing
  // imported only the message changes.
  if (count > 0) playAgentSound(AgentSoundEvent::done);
}

// For sessions inside the companion app only approvals and questions are pushed, so a finished
// turn there sends nothing. An unset alertsOnNimbar lets the push through.
void NimbarModel::pushAgentAlert(const AgentSession& session, AgentAlertKind kind) {
  const bool inCompanion = session.inApp();
  if (inCompanion) {
    if (kind != AgentAlertKind::approval && kind != AgentAlertKind::question) return;
    // The companion app in front shows the alert itself.
    if (agentIntake.alertsOnNimbar && !agentIntake.alertsOnNimbar(session)) return;
  }
  pushBark(agentRowTitle(session), agentAlertBody(session, kind, inCompanion));
}

void NimbarModel::pushBark(const std::string& title, const std::string& body) {
  if (preview) return;
  // When the setting yields no URL, no push is sent.
  if (auto url = agentBarkURL(pref->agentBark)) agentIntake.services.sendPush(*url, agentBarkBody(title, body));
}

void NimbarModel::postAgentNotice(const std::string& title, const std::string& body,
                                  const std::optional<std::string>& session) {
  if (!pref->agentNotify || preview || !callback) return;
  const auto& p = *pref;
  const auto notice = agentNoticeMessage(title, body, session, p.enabled && p.sound && p.volume > 0);
  // Agent text can hold broken UTF-8, on which dump throws by default; the replace handler puts
  // U+FFFD there instead.
  const auto text = notice.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  sendTextToHost(text);
}

// Posts a notice unless the session is in front. Without a probe it counts as away, so the notice
// is posted at once.
void NimbarModel::notifyIfAway(const AgentSession& session, const std::string& title, const std::string& body) {
  if (!pref->agentNotify || preview) return;
  if (agentInOwnApp(session)) {
    logLine("agent notice skipped: reason=host-notification source=" + session.source + " session=" + session.id);
    return;
  }
  auto probe = agentIntake.agentFrontProbe ? agentIntake.agentFrontProbe(session, agentFrontmostBundle(), false)
                                           : std::function<bool()>();
  if (!probe) return postAgentNotice(title, body, session.id);
  QPointer<NimbarModel> self(this);
  agentFrontQueue().async([self, probe, id = session.id, title, body] {
    const bool inFront = probe();
    onMain([self, inFront, id, title, body] {
      // postAgentNotice tests the setting again, so switching notices off while the probe runs
      // still stops this one.
      if (self && !inFront) self->postAgentNotice(title, body, id);
    });
  });
}

}  // namespace nimbar
