#pragma once

#include <QString>

#include <optional>
#include <string>

class QDBusConnection;

namespace nimbar {

// The attribute value Claude Code files its sign-in under in the desktop's
// secret store.
inline constexpr const char* agentClaudeSecretService = "Claude Code-credentials";

// Claude Code's sign-in from the Secret Service on `bus`: the first
// unlocked item whose "service" attribute names Claude Code. Locked items
// are skipped and never unlocked (that would prompt). None without a bus,
// a service or an unlocked item, or after `limitMs` in all.
std::optional<std::string> agentClaudeSecretFrom(const QDBusConnection& bus, int limitMs = 3000);
// The same on the session bus.
std::optional<std::string> agentClaudeSessionSecret();

}  // namespace nimbar
