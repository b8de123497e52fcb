/*
 * Defines the log categories and drops lines whose category is switched off before they reach
 * writeLogLine. logOnce puts a process-wide memory of category and cause in front of the same
 * path.
 */
#include "core/log.h"

#include "core/logline/log_line.h"

#include <mutex>
#include <set>
#include <string>

namespace nimbar {

// QtInfoMsg as the threshold leaves debug messages off unless a logging rule turns them on.
Q_LOGGING_CATEGORY(logGeneral, "zarn.nimbar", QtInfoMsg)
Q_LOGGING_CATEGORY(logCore, "zarn.nimbar.core", QtInfoMsg)
Q_LOGGING_CATEGORY(logHub, "zarn.nimbar.hub", QtInfoMsg)
Q_LOGGING_CATEGORY(logHooks, "zarn.nimbar.hooks", QtInfoMsg)
Q_LOGGING_CATEGORY(logModel, "zarn.nimbar.model", QtInfoMsg)
Q_LOGGING_CATEGORY(logPanel, "zarn.nimbar.panel", QtInfoMsg)
Q_LOGGING_CATEGORY(logPlatform, "zarn.nimbar.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(logApp, "zarn.nimbar.app", QtInfoMsg)
Q_LOGGING_CATEGORY(logBridge, "zarn.nimbar.bridge", QtInfoMsg)
Q_LOGGING_CATEGORY(logGit, "zarn.nimbar.git", QtInfoMsg)
Q_LOGGING_CATEGORY(logCat, "zarn.nimbar.cat", QtInfoMsg)
Q_LOGGING_CATEGORY(logMenuBar, "zarn.nimbar.menubar", QtInfoMsg)
Q_LOGGING_CATEGORY(logOnboarding, "zarn.nimbar.onboarding", QtInfoMsg)

void logLine(const QLoggingCategory& category, std::string_view text) {
  if (category.isInfoEnabled()) writeLogLine(text);
}

void logLine(std::string_view text) { logLine(logGeneral(), text); }

bool logOnce(const QLoggingCategory& category, std::string_view cause, std::string_view text) {
  static std::mutex lock;
  static std::set<std::string> seen;
  {
    std::lock_guard guard(lock);
    // The line break keeps category and cause apart in the key. Entries stay until the process
    // ends, so a cause with changing numbers in it would grow the set.
    if (!seen.insert(std::string(category.categoryName()) + '\n' + std::string(cause)).second) return false;
  }
  // Outside the lock, so a slow standard error does not hold up other threads' checks.
  logLine(category, text);
  return true;
}

}  // namespace nimbar
