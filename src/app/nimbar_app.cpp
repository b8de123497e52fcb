#include "app/nimbar_app.h"

#include "core/background.h"
#include "core/json/json_read.h"
#include "core/log.h"

#include <algorithm>
#include <iterator>

namespace nimbar {

bool nimbarHasArgument(const std::vector<std::string>& args, const std::string& flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

bool nimbarReopenArgument(const std::string& arg) {
  return arg == "--settings" || arg == "--onboarding" || arg == "--from-fenwa";
}

std::vector<std::string> nimbarReopenArguments(const std::vector<std::string>& args) {
  std::vector<std::string> carried;
  std::copy_if(args.begin(), args.end(), std::back_inserter(carried), nimbarReopenArgument);
  return carried;
}

NimbarApp::NimbarApp(std::vector<std::string> args, NimbarPanelCore core,
                     NimbarAppServices services, DefaultsStore& defaults)
    : args_(std::move(args)), core_(core), services_(std::move(services)), defaults_(defaults) {}

bool NimbarApp::previewMode() const { return nimbarHasArgument(args_, "--onboarding-preview"); }

bool NimbarApp::seamsOnly() const { return nimbarHasArgument(args_, kPrintSeamsFlag); }

void NimbarApp::didFinishLaunching() {
  auto run = [](const std::function<void()>& step) {
    if (step) step();
  };
  run(services_.installMainMenu);
  if (previewMode()) {
    run(services_.runOnboardingPreview);
    return;
  }
  if (seamsOnly()) return installPanel();
  run(services_.startUpdateSchedule);
  // The steps that read or write what the user stored wait while the
  // defaults file cannot be opened (another program's lease): on an empty
  // store they would copy the companion's settings over the user's, register
  // the login item again and start the first-run flow anew. Their wait is
  // asked for before the panel's, so the panel takes the copied settings in.
  const bool known = defaults_.readIfUnread();
  if (known) copyCompanionSettings();
  else storedDefaultsWait_ = defaults_.whenRead([this] { decideOnStoredDefaults(); });
  // Without the user's preferences the start-up tune waits too.
  if (services_.setSuppressGreeting) services_.setSuppressGreeting(!known || greetingWaits());
  run(services_.installDockPresence);
  run(services_.installOnboardingEvents);
  installPanel();
  run(services_.installPluginSurfaces);
  showNimbar();
  if (services_.refreshBrowserManifests) background::run(services_.refreshBrowserManifests);
  run(services_.recordCompanionStatus);
  run(services_.becomeNotificationDelegate);
  run(services_.observeApplications);
  run(services_.startCompanionLink);
  if (known) showOnboardingAtLaunch();
  if (nimbarHasArgument(args_, "--settings")) run(services_.showSettings);
  if (known) registerLoginItemOnce();
}

// The start-up tune gives way to the first-run flow about to show, and to
// a launch from the companion.
bool NimbarApp::greetingWaits() const {
  return nimbarHasArgument(args_, "--from-fenwa") || (services_.onboardingShouldStart && services_.onboardingShouldStart());
}

void NimbarApp::showOnboardingAtLaunch() {
  if (!nimbarHasArgument(args_, "--from-fenwa") && services_.showOnboarding)
    services_.showOnboarding(nimbarHasArgument(args_, "--onboarding"));
}

// The defaults file read at last: the launch's steps that waited for it.
void NimbarApp::decideOnStoredDefaults() {
  storedDefaultsWait_.reset();
  copyCompanionSettings();
  if (services_.setSuppressGreeting) services_.setSuppressGreeting(greetingWaits());
  // The panel takes the stored preferences in, and is switched on as a
  // launch does.
  showNimbar();
  showOnboardingAtLaunch();
  registerLoginItemOnce();
}

void NimbarApp::installPanel() {
  if (!core_.install) return;
  core_.install(services_.outgoing);
  installed_ = true;
}

// Copies once the companion's "ZarnNimbar." keys that are not set here.
void NimbarApp::copyCompanionSettings() {
  if (defaults_.boolean(kMigratedFromFenwaKey) == true) return;
  std::optional<nlohmann::json> theirs;
  if (services_.companionDefaults) theirs = services_.companionDefaults();
  if (theirs && theirs->is_object()) {
    // One write for all of them: a write a key would read and rewrite the
    // whole file each time.
    auto ours = nlohmann::json::object();
    for (const auto& [key, value] : theirs->items())
      if (key.starts_with("ZarnNimbar.")) ours[key] = value;
    defaults_.addMissing(ours);
  }
  defaults_.set(kMigratedFromFenwaKey, true);
}

void NimbarApp::registerLoginItemOnce() {
  if (defaults_.boolean(kLoginItemRegisteredKey) == true) return;
  if (services_.registerLoginItem) services_.registerLoginItem();
  defaults_.set(kLoginItemRegisteredKey, true);
}

void NimbarApp::willTerminate() {
  if (installed_ && core_.destroy) core_.destroy();
  installed_ = false;
}

void NimbarApp::showNimbar() {
  if (!installed_ || !core_.preferences) return;
  auto ask = [this](const char* request) {
    char* answer = core_.preferences(request);
    auto parsed = answer ? parseJson(answer).value_or(nlohmann::json()) : nlohmann::json();
    if (answer && core_.freeString) core_.freeString(answer);
    return parsed;
  };
  auto current = ask("{}");
  if (!current.is_object()) return;
  auto enabled = current.find("enabled");
  if (enabled == current.end() || !enabled->is_boolean() || enabled->get<bool>()) return;
  // A refused patch leaves the panel as it was.
  ask(R"({"preferences":{"enabled":true}})");
}

bool NimbarApp::reopen(const std::vector<std::string>& args) {
  showNimbar();
  if (nimbarHasArgument(args, "--onboarding") && !nimbarHasArgument(args, "--from-fenwa")) {
    if (services_.showOnboarding) services_.showOnboarding(true);
  } else if (nimbarHasArgument(args, "--settings")) {
    if (services_.showSettings) services_.showSettings();
  } else if (!defaults_.unread() && services_.onboardingShouldStart && services_.onboardingShouldStart()) {
    if (services_.showOnboarding) services_.showOnboarding(false);
  } else if (services_.showSettings) {
    services_.showSettings();
  }
  return false;
}

void NimbarApp::notificationClicked(const nlohmann::json& userInfo) {
  if (!userInfo.is_object()) return;
  auto it = userInfo.find("agentSession");
  if (it == userInfo.end() || !it->is_string()) return;
  auto id = it->get<std::string>();
  if (id.empty() || !core_.openAgent) return;
  core_.openAgent(nlohmann::json{{"session", id}}.dump().c_str());
}

}  // namespace nimbar
