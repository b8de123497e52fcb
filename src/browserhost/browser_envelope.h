#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <sys/types.h>

namespace nimbar {

// The extension reports every change of a chat in a browser tab as a "chat"
// message; each one becomes an agent event envelope of source "browser",
// mode "send", like the envelopes the agent tools' hooks send.

struct BrowserHookEvent {
  std::string name;                              // "hook_event_name"
  std::optional<std::string> notificationType;   // "notification_type"
};

// "started" UserPromptSubmit, "finished" Stop, "needs_input" Notification
// (permission_prompt), "title" Notification (browser_title), "ended"
// SessionEnd; anything else (case matters) none.
std::optional<BrowserHookEvent> browserHookEvent(const std::string& state);

// "web:" followed by the chat's "session" reduced to ASCII letters, digits
// and "-_.:" (first 160 kept); none when nothing is left.
std::optional<std::string> browserSessionId(const nlohmann::json& chat);

// An https address (scheme exactly "https", a host) without its fragment;
// none for anything else.
std::optional<std::string> browserSafeURL(const std::string& text);

// The first `limit` user-perceived characters of UTF-8 text.
std::string browserCutText(const std::string& text, int limit);

// The envelope for one chat message of the host with process id `pid`,
// started by browser `bundle`, serving requests on `socket`; none when the
// message does not qualify.
// A whole number (an id): an integer, or a number with its fraction cut;
// none for anything else.
std::optional<int64_t> browserWholeNumber(const nlohmann::json& object, const char* key);

// The members of a chat message the envelope is built from, and nothing
// else: what the host keeps of a live chat until it ends.
nlohmann::json browserChatRecord(const nlohmann::json& chat);

std::optional<nlohmann::json> browserEnvelope(const nlohmann::json& chat, pid_t pid,
                                              const std::string& bundle,
                                              const std::string& socket);

}  // namespace nimbar
