#pragma once

#include <QLoggingCategory>

#include <string_view>

namespace nimbar {

// One log category a subsystem. The usual Qt rules switch them, for example
// QT_LOGGING_RULES="zarn.nimbar.hub.info=false" silences the agent hub.
const QLoggingCategory& logGeneral();   // zarn.nimbar
const QLoggingCategory& logCore();      // zarn.nimbar.core: defaults, stored preferences, core component
const QLoggingCategory& logHub();       // zarn.nimbar.hub: agent socket, envelopes, sessions file
const QLoggingCategory& logHooks();     // zarn.nimbar.hooks: hook integrations
const QLoggingCategory& logModel();     // zarn.nimbar.model
const QLoggingCategory& logPanel();     // zarn.nimbar.panel
const QLoggingCategory& logPlatform();  // zarn.nimbar.platform: desktop services
const QLoggingCategory& logApp();       // zarn.nimbar.app
const QLoggingCategory& logBridge();    // zarn.nimbar.bridge: the browser host program
const QLoggingCategory& logGit();       // zarn.nimbar.git: git runs of the Git tab
const QLoggingCategory& logCat();       // zarn.nimbar.cat: the cat wardrobe's files
const QLoggingCategory& logMenuBar();   // zarn.nimbar.menubar: calls to the status items
const QLoggingCategory& logOnboarding();  // zarn.nimbar.onboarding: the first-run flow

// Writes one line to standard error when the category lets its info
// messages through. Every line begins with "Zarn Nimbar ". Any thread.
void logLine(const QLoggingCategory& category, std::string_view text);
void logLine(std::string_view text);  // zarn.nimbar

// A degraded path logs once per cause: the first call for a category and
// cause writes `text`, later ones write nothing. True when it wrote.
bool logOnce(const QLoggingCategory& category, std::string_view cause, std::string_view text);

}  // namespace nimbar
