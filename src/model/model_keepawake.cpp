/*
 * Decides whether the computer is kept awake and applies that to the power holds. updateKeepAwake
 * is the centre: it gathers the inputs, asks for a decision, then takes a hold at once or lets it
 * go, at once or after a delay. The timer tick, a new application list, an answer from the power
 * services and the user's actions all lead to it. The state exists only after installKeepAwake,
 * and delayed work holds it weakly, so a callback that outlives it does nothing. A preview stores
 * nothing and sends no notices.
 */
#include "model/model_keepawake.h"

#include "core/defaults_store.h"
#include "core/main_queue.h"
#include "core/language.h"
#include "core/preferences_entry.h"
#include "model/nimbar_model.h"
#include "platform/power_assertions.h"
#include "model/tabs.h"

#include <cmath>
#include <limits>

namespace nimbar {

namespace {

using Kind = NimbarAwakeDecision::Reason::Kind;
constexpr double kCoffeeTick = 15;
constexpr double kAutomaticRelease = 120;

// Null until installKeepAwake has run; decide, release and awakeInputs use it without a test.
NimbarKeepAwake* state(NimbarModel& model) { return model.keepAwake.get(); }

double nowOf(const NimbarModel& model) { return model.scheduler().nowMs(); }

// Published keep-awake changes: every view that reads keep-awake redraws.
void announce(NimbarModel& model) {
  emit model.fieldChanged("keepAwake");
  if (model.sizeChanged) model.sizeChanged();
}

void cancelRelease(NimbarKeepAwake& ka) {
  if (ka.awakeRelease) ka.awakeRelease->cancel();
  ka.awakeRelease.reset();
}

NimbarAwakeDecision decide(NimbarModel& model, double nowMs) {
  auto& ka = *state(model);
  return nimbarCoffeeDecision(ka.services.coffee, *model.pref, awakeInputs(model, nowMs), *model.coffeeAdvanced);
}

// Runs `work` with the model while its keep-awake state still exists.
std::function<void()> whileAlive(NimbarModel& model, std::function<void(NimbarModel&)> work) {
  std::weak_ptr<NimbarKeepAwake> weak = model.keepAwake;
  NimbarModel* m = &model;
  return [weak, m, work = std::move(work)] {
    if (!weak.expired()) work(*m);
  };
}

void release(NimbarModel& model) {
  auto& ka = *state(model);
  // Cleared first, so that a later evaluation can schedule another release. The decision is then
  // made afresh, since a reason to stay awake may have come up during the delay.
  ka.awakeRelease.reset();
  if (decide(model, nowOf(model)).awake) return;
  ka.services.setAwake(false, false, false);
  announce(model);
}

// Reads the running applications, in place or off the main thread; a list
// read off it is matched and evaluated when it arrives.
void requestApps(NimbarModel& model, double uptime) {
  auto& ka = *state(model);
  // Stamped at the request, not at the arrival, so the 2 s throttle runs from here.
  ka.appsReadAt = uptime;
  if (!ka.readAppsOffMain) {
    ka.apps = ka.readApps ? ka.readApps() : std::vector<NimbarRunningApp>{};
    ka.appsFresh = true;
    return;
  }
  if (ka.appsReading) return;
  ka.appsReading = true;
  // The reader is copied into the work so that the state's fields are not touched off the main
  // thread; the result is stored back in onMain.
  ka.readAppsOffMain([weak = std::weak_ptr(model.keepAwake), m = &model, read = ka.readApps] {
    auto apps = std::make_shared<std::vector<NimbarRunningApp>>(read ? read() : std::vector<NimbarRunningApp>{});
    onMain([weak, m, apps] {
      auto live = weak.lock();
      if (!live) return;
      live->appsReading = false;
      live->apps = std::move(*apps);
      live->appsFresh = true;
      updateKeepAwake(*m, nowOf(*m));
    });
  });
}

// The first refusal while something wants the computer awake is told once:
// on the message line while the panel is open, and as a notice, so that a
// click that collapsed the panel does not end in silence.
void noteRefusal(NimbarModel& model) {
  auto& ka = *state(model);
  const bool refused = ka.wantsAwake && ka.services.refused;
  // Once the refusal is over or nothing wants the computer awake, the next refusal is told again.
  if (!refused) ka.refusalTold = false;
  if (!refused || ka.refusalTold || model.preview) return;
  ka.refusalTold = true;
  const std::string text =
      L("没能保持唤醒：系统的电源管理没有接受请求", "Couldn't keep awake: the system's power manager did not accept the request");
  if (*model.open) model.message = text;
  model.sendToHost({{"action", "agent-notify"},
                    {"title", L("保持唤醒", "Keep awake")},
                    {"body", text},
                    {"session", ""},
                    {"sound", false}});
}

void scheduleTick(NimbarModel& model) {
  auto& ka = *state(model);
  ka.coffeeTimer = model.scheduler().after(kCoffeeTick, whileAlive(model, [](NimbarModel& m) {
    updateKeepAwake(m, nowOf(m));
    // The handle stays set while the work runs. stopKeepAwake clears it, so a stop during the
    // update ends the chain instead of arming another tick.
    if (state(m)->coffeeTimer) scheduleTick(m);
  }));
}

}  // namespace

NimbarKeepAwake::NimbarKeepAwake(NimbarModel& model, std::unique_ptr<PowerAssertions> assertions)
    : services(assertions ? std::move(assertions) : makePowerAssertions(),
               model.preview ? nullptr : &DefaultsStore::shared(),
               [&model](double seconds, std::function<void()> work) { model.scheduler().after(seconds, std::move(work)); }) {}

void installKeepAwake(NimbarModel& model, std::unique_ptr<PowerAssertions> power) {
  model.keepAwake = std::make_shared<NimbarKeepAwake>(model, std::move(power));
  // A hold granted or refused after the evaluation that asked for it.
  model.keepAwake->services.answered = whileAlive(model, [](NimbarModel& m) {
    updateKeepAwake(m, nowOf(m));
    // Announced even when the evaluation found no difference, so that views redraw after every
    // answer.
    announce(m);
  });
}

const KeepAwakeServices* keepAwakeServices(const NimbarModel& model) {
  return model.keepAwake ? &model.keepAwake->services : nullptr;
}

bool keepingAwake(const NimbarModel& model) {
  const auto* s = keepAwakeServices(model);
  return s && s->keepingAwake;
}

void startKeepAwake(NimbarModel& model) {
  auto* ka = state(model);
  if (!ka || model.preview) return;
  ka->services.restoreLid();
  if (!ka->services.coffee) ka->services.coffee = loadNimbarCoffee(DefaultsStore::shared(), nowOf(model));
  updateKeepAwake(model, nowOf(model));
  // Ends an earlier chain of ticks, so that a second start does not run beside it.
  if (ka->coffeeTimer) ka->coffeeTimer->cancel();
  scheduleTick(model);
}

void keepAwakeTick(NimbarModel& model) {
  if (state(model)) updateKeepAwake(model, nowOf(model));
}

void stopKeepAwake(NimbarModel& model) {
  auto* ka = state(model);
  if (!ka) return;
  cancelRelease(*ka);
  if (ka->coffeeTimer) ka->coffeeTimer->cancel();
  ka->coffeeTimer.reset();
  ka->services.stop();
}

NimbarAwakeInputs awakeInputs(NimbarModel& model, double nowMs) {
  auto& ka = *state(model);
  NimbarAwakeInputs in;
  in.nowMs = nowMs;
  const double uptime = model.scheduler().uptime();
  const std::string& rulesText = model.pref->awakeApps;
  if (ka.appsRulesText != rulesText) {
    ka.appsRulesText = rulesText;
    ka.appsRules = nimbarAwakeAppRules(rulesText);
    // The list is unchanged but the rules are new, so the last list must be matched again.
    ka.appsFresh = true;
  }
  const bool anyRule = !ka.appsRules.empty();
  // With rules present, the first call reads: appsReadAt starts at minus infinity, so the
  // difference is infinite and not below 2.
  if (anyRule && !(uptime - ka.appsReadAt < 2)) requestApps(model, uptime);
  if (!anyRule) ka.appsMatched.clear();
  else if (ka.appsFresh) ka.appsMatched = nimbarRunningAwakeApps(ka.appsRules, ka.apps);
  ka.appsFresh = false;
  if (!model.preview && !(uptime - ka.powerReadAt < 1)) {
    ka.power = ka.readPower ? ka.readPower() : NimbarPowerState{};
    ka.powerReadAt = uptime;
  }
  if (!model.preview) {
    in.onBattery = ka.power.onBattery;
    in.batteryPercent = ka.power.percent;
  }
  for (const auto& [id, session] : model.agents()) {
    // The loop stops at the first session that is busy or waiting, so a later idle one cannot set
    // this back to false.
    in.aiRunning = agentBusy(session.status) || agentNeedsYou(session.status);
    if (in.aiRunning) break;
  }
  in.focusRunning = model.snapshot->timer && model.snapshot->timer->status == "running";
  in.appsRunning = ka.appsMatched;
  return in;
}

void updateKeepAwake(NimbarModel& model, double nowMs) {
  auto* ka = state(model);
  if (!ka) return;
  auto& s = ka->services;
  const auto d = decide(model, nowMs);
  // Clearing the session here keeps its end from being handled twice, as this branch needs
  // s.coffee set.
  if (d.manualEnded && s.coffee) {
    s.coffee.reset();
    if (!model.preview) saveNimbarCoffee(std::nullopt, DefaultsStore::shared());
    coffeeEnded(model, d.reason);
  }
  // Taken before the holds change, to tell at the end whether views need a redraw.
  const bool wasHolding = s.keepingAwake, wanted = ka->wantsAwake;
  const bool changed = !(s.awakeReason == d.reason);
  s.awakeReason = d.reason;
  ka->wantsAwake = d.awake;
  if (d.awake) {
    cancelRelease(*ka);
    s.setAwake(true, d.display, d.lid && !model.preview);
  } else if (d.reason.kind == Kind::LowBattery) {
    cancelRelease(*ka);
    s.setAwake(false, false, false);
  } else if (s.keepingAwake && !ka->awakeRelease) {
    // A manual session that ended is released with no delay; otherwise advanced mode waits 120 s
    // and simple mode does not wait. The branch is skipped while a release is pending, so the 15 s
    // ticks do not push it back.
    const double delay = d.manualEnded ? 0 : (*model.coffeeAdvanced ? kAutomaticRelease : 0);
    ka->awakeRelease = model.scheduler().after(delay, whileAlive(model, release));
  }
  // Comes after setAwake, since it reads whether the request was refused.
  noteRefusal(model);
  if (changed || wasHolding != s.keepingAwake || wanted != ka->wantsAwake) announce(model);
}

void startCoffee(NimbarModel& model, std::optional<NimbarCoffeeUntil> until, std::optional<std::string> event) {
  auto* ka = state(model);
  if (!ka) return;
  auto& s = ka->services;
  if (until && model.agentIntake.services.onboardingEvent) model.agentIntake.services.onboardingEvent("coffee-start");
  if (until) s.coffee = NimbarCoffeeSession{*until, nowOf(model), std::move(event)};
  else s.coffee.reset();
  if (!model.preview) saveNimbarCoffee(s.coffee, DefaultsStore::shared());
  // Ending by hand lets go of the hold without the delay; the update that follows takes it again
  // if an automatic rule still applies.
  if (!until) s.setAwake(false, false, false);
  updateKeepAwake(model, nowOf(model));
  announce(model);
  if (!model.desktopPatching && !model.preview) publishPreferences(model.preferencesOwner());
}

void toggleCoffee(NimbarModel& model) {
  auto* ka = state(model);
  if (!ka) return;
  cancelRelease(*ka);
  // Goes by the session, not by the hold: when only an automatic rule keeps the computer awake,
  // the toggle starts a session.
  if (ka->services.coffee) startCoffee(model, std::nullopt);
  else startCoffee(model, NimbarCoffeeUntil::untilStopped());
  model.collapse();
}

void setManualAwake(NimbarModel& model, std::optional<double> untilMs) {
  if (!untilMs) return startCoffee(model, std::nullopt);
  if (std::isinf(*untilMs) && *untilMs > 0) return startCoffee(model, NimbarCoffeeUntil::untilStopped());
  startCoffee(model, NimbarCoffeeUntil::time(*untilMs));
}

void setCoffeeAdvanced(NimbarModel& model, bool on) {
  if (on == *model.coffeeAdvanced) return;
  // Set before the update below, because the decision and the release delay read it.
  model.coffeeAdvanced = on;
  if (!model.preview) DefaultsStore::shared().set(nimbarCoffeeAdvancedKey, on);
  updateKeepAwake(model, nowOf(model));
  if (!on && *model.tab == nimbarCoffeeTab) model.collapse();
  if (model.sizeChanged) model.sizeChanged();
}

// The reason is that of the new decision, so an automatic kind means that the computer is still
// being kept awake without the session.
void coffeeEnded(NimbarModel& model, const NimbarAwakeDecision::Reason& reason) {
  std::string text;
  if (reason.kind == Kind::LowBattery) {
    const auto p = std::to_string(reason.percent);
    text = L("电量只剩 " + p + "%，停止保持唤醒", "Battery at " + p + "%: stopped keeping awake");
  } else if (reason.kind == Kind::Ai || reason.kind == Kind::Focus || reason.kind == Kind::App) {
    text = L("手动保持唤醒结束了，自动规则仍在保持唤醒", "Keep awake ended; an automatic rule still keeps the computer awake");
  } else {
    text = L("保持唤醒结束了，电脑可以正常睡眠", "Keep awake ended; the computer can sleep again");
  }
  if (*model.open) model.message = text;
  if (model.preview) return;
  const auto& p = *model.pref;
  model.sendToHost({{"action", "agent-notify"},
                    {"title", L("保持唤醒", "Keep awake")},
                    {"body", text},
                    {"session", ""},
                    {"sound", p.enabled && p.sound && p.volume > 0}});
}

}  // namespace nimbar
