/*
 * Gives the agent services and the usage alerts their way to the model's sounds and notifications,
 * as callbacks that hold only a weak pointer to the model.
 */
#include "model/sound_services.h"

#include "model/nimbar_model.h"
#include "sound/cue_synth.h"
#include "sound/sound_packs.h"

#include <QPointer>

namespace nimbar {

void connectSoundServices(NimbarModel& model) {
  AgentServiceSeams& seams = model.agentIntake.services;
  // QPointer turns null once the model is destroyed, so a callback that outlives it does nothing
  // instead of using freed memory.
  QPointer<NimbarModel> weak(&model);
  // The services name events and cues by their texts.
  seams.playAgentCue = [weak](const std::string& event, double fallback, const std::string& cue) {
    // An event text that matches no known event plays nothing.
    const auto named = agentSoundEventNamed(event);
    if (weak && named) weak->playAgentSound(*named, fallback, nimbarCueNamed(cue));
  };
  seams.notifyIfAway = [weak](const AgentSession& session, const std::string& title, const std::string& body) {
    if (weak) weak->notifyIfAway(session, title, body);
  };
  AgentUsageLinks& usage = model.agentUsageLinks;
  usage.pushBark = [weak](const std::string& title, const std::string& body) {
    if (weak) weak->pushBark(title, body);
  };
  usage.postAgentNotice = [weak](const std::string& title, const std::string& body) {
    if (weak) weak->postAgentNotice(title, body, std::nullopt);
  };
}

}  // namespace nimbar
