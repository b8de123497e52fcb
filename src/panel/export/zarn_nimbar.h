/* The panel core's C interface. Text in and out is NUL-terminated UTF-8
 * JSON. Every entry is called on the application's main thread, after its
 * main loop runs; the host callback is called there too. Text arguments are
 * copied before an entry returns. */
#ifndef ZARN_NIMBAR_H
#define ZARN_NIMBAR_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZARN_NIMBAR_BUILDING)
#define ZARN_NIMBAR_EXPORT __attribute__((visibility("default")))
#else
#define ZARN_NIMBAR_EXPORT
#endif

/* Receives one message of the panel (a JSON object), valid during the call. */
typedef void (*zarn_nimbar_callback)(const char* json);

/* Creates the panel with the host callback. A panel installed before is
 * stopped and replaced. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_install(zarn_nimbar_callback callback);
/* A workspace snapshot; ignored before install and after destroy. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_update(const char* json);
/* The acknowledgement of an action; ignored before install and after destroy. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_ack(const char* json);
/* Stops the panel: pending agent requests are closed without an answer,
 * the agent socket is removed. A second call does nothing. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_destroy(void);
/* Reads, edits or resets the preferences; returns a new string that the
 * caller releases with zarn_nimbar_free_string, or NULL. */
ZARN_NIMBAR_EXPORT char* zarn_nimbar_preferences(const char* json);
/* {"session": id}: opens or jumps to that agent session. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_open_agent(const char* json);
/* Releases a string returned by this interface; NULL does nothing. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_free_string(const char* text);
/* Schedules the release checks: one shortly after launch, then daily. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_updater_start(void);
/* Checks for a newer release now; a loud check (non-zero) shows its
 * progress and failures. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_updater_check(int loud);

/* The first-run flow. should_start: 1 while the tour has not been
 * finished (always in preview mode), else 0. */
ZARN_NIMBAR_EXPORT int zarn_nimbar_onboarding_should_start(void);
/* Installs the flow's event and demo-jump hooks. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_onboarding_install_events(void);
/* Non-zero: the panel skips its start-up greeting. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_onboarding_suppress_greeting(int on);
/* Opens the tour (force: from its start; companion: at the demo) or fronts it. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_onboarding_show(int force, int companion);
/* Runs the tour in preview mode, writing nothing; language "zh" or "en"
 * forces the texts, NULL keeps them. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_onboarding_preview(const char* language);

/* Permissions. Status codes: 0 not asked, 1 granted, 2 denied,
 * 3 cannot be determined (also for a name that is no kind). */
typedef void (*zarn_permission_reply)(void* context, int status);
typedef void (*zarn_permission_callback)(const char* json);
ZARN_NIMBAR_EXPORT int zarn_permission_status(const char* kind);
/* Calls reply(context, status) once: at once or later on the main thread. */
ZARN_NIMBAR_EXPORT void zarn_permission_prompt(const char* kind, void* context, zarn_permission_reply reply);
/* The receiver of {"kind":...,"status":...} reports; replaces an earlier one. */
ZARN_NIMBAR_EXPORT void zarn_permission_install(zarn_permission_callback callback);
/* Non-zero when the guide opened; 0 for bad texts, no kind or no settings page. */
ZARN_NIMBAR_EXPORT int zarn_permission_guide(const char* kind, const char* texts);
/* Opens the settings window at a section's raw value ("general", "about",
 * ...); NULL, "" or an unknown value keeps the section shown last. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_show_settings(const char* section);

/* The companion link. outgoing: the host callback to give zarn_nimbar_install
 * (relays the panel's messages to the companion app); plugin_outgoing: the
 * plug-in press callback. start: connects once, announcing `version`.
 * record_status: at start-up, the link is down. applications_changed: an
 * application launched or quit. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_companion_outgoing(const char* json);
ZARN_NIMBAR_EXPORT void zarn_nimbar_plugin_outgoing(const char* json);
ZARN_NIMBAR_EXPORT void zarn_nimbar_companion_start(const char* version);
ZARN_NIMBAR_EXPORT void zarn_nimbar_companion_record_status(void);
ZARN_NIMBAR_EXPORT void zarn_nimbar_companion_applications_changed(void);
/* The companion app's stored settings as a JSON object (release it with
 * zarn_nimbar_free_string); NULL when they cannot be read. */
ZARN_NIMBAR_EXPORT char* zarn_nimbar_companion_defaults(void);

/* The agent-session request API: a JSON request in, a new JSON answer out
 * (release it with zarn_nimbar_free_string), NULL when the answer cannot
 * be written. Any thread but the main thread's callers must not block it. */
ZARN_NIMBAR_EXPORT char* zarn_nimbar_agent_session(const char* json);
/* True when process `pid` is the installed app of desktop id
 * `identifier` (letters, digits, ".", "-", "_"), run by this user. */
ZARN_NIMBAR_EXPORT bool zarn_verify_peer(int32_t pid, const char* identifier);

/* Plug-in cards: the callback receives each pressed action (JSON);
 * update replaces every card (JSON array; main thread); power: the
 * callback gets true before the system sleeps and false after it wakes (the first
 * install stays). */
typedef void (*zarn_plugin_surface_callback)(const char* json);
typedef void (*zarn_plugin_power_callback)(bool sleeping);
ZARN_NIMBAR_EXPORT void zarn_plugin_surfaces_install(zarn_plugin_surface_callback callback);
ZARN_NIMBAR_EXPORT void zarn_plugin_surfaces_update(const char* json);
ZARN_NIMBAR_EXPORT void zarn_plugin_power_install(zarn_plugin_power_callback callback);

#ifdef __cplusplus
}
#endif

#endif
