/* The panel core's C interface. Text in and out is NUL-terminated UTF-8
 * JSON. Every entry is called on the application's main thread, after its
 * main loop runs; the host callback is called there too. Text arguments are
 * copied before an entry returns. */
#ifndef ZARN_NIMBAR_H
#define ZARN_NIMBAR_H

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
/* Opens the settings window at a section's raw value ("general", "about",
 * ...); NULL, "" or an unknown value keeps the section shown last. */
ZARN_NIMBAR_EXPORT void zarn_nimbar_show_settings(const char* section);

#ifdef __cplusplus
}
#endif

#endif
