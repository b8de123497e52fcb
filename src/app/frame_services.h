#pragma once

#include "app/nimbar_app.h"

#include <filesystem>

namespace nimbar {

class LoginItem;

// Fills the start-up steps that the application frame brings itself: the
// main menu on the auxiliary windows, the dock presence, and the one-time
// login-item registration of the running program; with the core's settings
// window, "--settings", reopening and the menu's Settings… open it.
void nimbarAddFrameServices(NimbarAppServices& services, const NimbarPanelCore& core = {});

// Registers `program` to start at login; false (with a log line) when the
// login item refused.
bool nimbarRegisterLoginItem(LoginItem& item, const std::filesystem::path& program);

// The host's interface language as stored now: the override, else the
// companion's last locale, else the system's languages.
bool nimbarStoredLanguageIsEnglish(DefaultsStore& defaults);

}  // namespace nimbar
