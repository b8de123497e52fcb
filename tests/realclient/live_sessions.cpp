/*
 * Feeds the events an agent hub receives into a panel model and keeps, for each one, a copy of the
 * session it left behind. Plain events go straight to the model; held requests take the same path
 * first and are then answered through their reply channel. Tests run a tool, wait for its last
 * event and then read the recorded steps. The hub's callbacks point back at this object, so they
 * are set before the hub starts and cleared after it stops.
 */
#include "live_sessions.h"

#include "agents/hub/agent_hub.h"
#include "agents/hub/reply_channel.h"
#include "model/nimbar_model.h"
#include "temp_home.h"
#include "hub_start.h"

#include <algorithm>

namespace nimbar::test {
namespace {

// Every hook has run before the tool exits; this only bounds the wait for
// the main queue to apply what the hub already read.
constexpr int kApplyLimitMs = 30'000;

// Gives an empty string when the value is no object, the key is missing or its value is not a
// string, so an odd payload is still recorded as a step instead of throwing.
std::string text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void ignoreHostMessage(const char*) {}

}  // namespace

LiveSessions::LiveSessions(const std::filesystem::path& home, Answer answer)
    : model_(std::make_unique<NimbarModel>(&ignoreHostMessage)),
      hub_(AgentHub::create(home)),
      answer_(std::move(answer)) {
  // A finished turn would pop the panel up with the session opened, and an
  // opened session outlives its end; these tests read the table alone.
  auto pref = *model_->pref;
  pref.agentRevealOnDone = false;
  model_->pref = pref;
  hub_->onEvent = [this](const nlohmann::json& envelope) { apply(envelope); };
  hub_->onRequest = [this](const nlohmann::json& envelope, std::shared_ptr<AgentReplyChannel> channel) {
    this->answer(envelope, std::move(channel));
  };
  // Started only once both callbacks are in place, so no event can arrive without a handler.
  startHub(*hub_);
}

LiveSessions::~LiveSessions() {
  // Stops the hub before clearing the callbacks. They capture this object, and the hub is shared,
  // so another owner could keep it beyond this destructor.
  hub_->stop();
  hub_->onEvent = nullptr;
  hub_->onRequest = nullptr;
}

bool LiveSessions::listening() const { return hub_->listening(); }

// Looks the session up only after the model has taken the event, and stores it by value, so later
// events do not alter earlier steps. An event that removes its session gives a step with no
// session.
void LiveSessions::apply(const nlohmann::json& envelope) {
  const auto payload = envelope.value("payload", nlohmann::json());
  const std::string id = text(payload, "session_id");
  model_->receiveAgentEvent(envelope);
  const auto& table = model_->agents();
  const auto stored = table.find(id);
  steps_.push_back({text(payload, "hook_event_name"),
                    stored == table.end() ? std::nullopt : std::optional(stored->second)});
}

void LiveSessions::answer(const nlohmann::json& envelope, std::shared_ptr<AgentReplyChannel> channel) {
  // Recorded before the reply goes out, so the step shows the session while the tool is still
  // held.
  apply(envelope);
  channel->reply(answer_ ? answer_(envelope) : std::nullopt);
}

std::vector<std::string> LiveSessions::events() const {
  std::vector<std::string> names;
  for (const auto& step : steps_) names.push_back(step.event);
  return names;
}

// Only the first event of this name counts: if its session was gone, the result is null even when
// a later one has a session. The pointer leads into the step list, which may move when another
// event is added, so read it once the run is over.
const AgentSession* LiveSessions::after(const std::string& event) const {
  auto it = std::find_if(steps_.begin(), steps_.end(), [&](const Step& s) { return s.event == event; });
  return it != steps_.end() && it->session ? &*it->session : nullptr;
}

bool LiveSessions::waitFor(const std::string& event) {
  return waitUntil(
      [&] {
        // Searches all recorded steps, so an event that came before the call counts too.
        return std::any_of(steps_.begin(), steps_.end(), [&](const Step& s) { return s.event == event; });
      },
      kApplyLimitMs);
}

bool inOrder(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  auto at = actual.begin();
  for (const auto& name : expected) {
    at = std::find(at, actual.end(), name);
    if (at == actual.end()) return false;
    // Steps past the match so that one item cannot serve twice: expecting Stop, Stop fails on a
    // list with a single Stop.
    ++at;
  }
  return true;
}

}  // namespace nimbar::test
