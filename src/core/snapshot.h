#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

// The workspace snapshot that the companion app pushes, and the records
// nested in it. Each record's JSON keys are its field names. Decoding is
// strict: a missing or null required key, or a value of the wrong JSON type
// anywhere, fails the whole snapshot; an optional key that is missing or
// null is absent; keys a record does not name are ignored.

// One set of colours, each a hex colour text ("#rrggbb").
struct NimbarTone {
  std::string green;
  std::string blue;
  std::string purple;
  std::string orange;
  std::string red;
  std::string cyan;
  std::string info;
  std::optional<std::string> fg;
  std::optional<std::string> surface;

  // The colours used when the snapshot has no theme.
  static const NimbarTone& fallback();
  bool operator==(const NimbarTone&) const = default;
};

struct NimbarTheme {
  NimbarTone dark;
  NimbarTone light;
  bool operator==(const NimbarTheme&) const = default;
};

struct NimbarTask {
  std::string id;
  std::string title;
  std::string projectId;
  std::string project;
  int64_t priority = 0;
  int64_t estimate = 0;
  std::string due;
  bool done = false;
  bool today = false;
  std::vector<std::string> steps;
  std::string notes;
  double focusMs = 0;
  std::optional<bool> overdue;
  std::optional<std::vector<std::string>> stepIds;
  std::optional<std::string> rememberedStep;

  // The steps, or one starter step when the task has none.
  std::vector<std::string> actions() const;
};

struct JournalLink {
  int64_t start = 0;
  int64_t end = 0;
  std::string targetId;  // "task:" followed by a task id
};

struct NimbarNote {
  std::string id;
  std::string text;
  std::string at;  // ISO 8601 date-time with fractional seconds
  std::optional<std::vector<JournalLink>> links;
  std::optional<std::vector<std::string>> images;
};

struct NimbarEvent {
  std::string id;
  std::string title;
  double startMin = 0;
  double endMin = 0;
};

struct NimbarTarget {
  std::optional<std::string> taskId;
};

struct NimbarTimer {
  std::string id;
  std::string title;
  std::string status;  // "running", "paused" or "idle"
  std::string mode;    // "focus", else a break
  std::optional<double> deadline;
  double remainingMs = 0;
  double durationMs = 0;
  std::optional<NimbarTarget> target;
};

struct NimbarResult {
  std::optional<std::string> id;
  std::string mode;
  std::optional<double> durationMs;
  std::optional<double> endedAt;
  std::optional<std::string> title;
  std::optional<NimbarTarget> target;
};

struct NimbarRecord {
  std::string title;
  std::optional<NimbarTarget> target;
  double durationMs = 0;
  std::optional<std::string> id;
};

struct NimbarAgendaItem {
  std::string id;
  std::string title;
  std::string date;  // "YYYY-MM-DD" in the local calendar
  double startMin = 0;
  double endMin = 0;
  bool allDay = false;
  std::string color;
  std::optional<bool> local;
  bool operator==(const NimbarAgendaItem&) const = default;
};

struct NimbarSnapshot {
  int64_t revision = 0;
  std::vector<NimbarTask> tasks;
  std::vector<NimbarNote> notes;
  std::vector<std::string> ideas;
  bool enabled = false;
  bool calendarGranted = false;
  std::optional<NimbarTimer> timer;
  std::optional<NimbarResult> lastResult;
  std::optional<NimbarRecord> lastRecord;
  int64_t rounds = 0;
  double focusMs = 0;
  std::vector<NimbarEvent> events;
  std::optional<std::string> locale;
  std::optional<std::vector<std::string>> imageDirs;
  std::optional<NimbarTheme> theme;
  std::optional<std::vector<NimbarAgendaItem>> agenda;

  // The snapshot shown before the first push.
  static const NimbarSnapshot& empty();
};

// The focus timer's display state as the core component returns it.
struct NimbarProjection {
  std::string phase;
  double remainingMs = 0;
  double progress = 0;
  std::string clock;
  bool meetingSoon = false;
};

// The longest locale a snapshot may carry; a longer one is read as absent.
inline constexpr std::size_t nimbarSnapshotLocaleMaxBytes = 85;

// Strict decoding of UTF-8 JSON text whose top level is one object.
std::optional<NimbarSnapshot> decodeNimbarSnapshot(std::string_view text);
std::optional<NimbarSnapshot> decodeNimbarSnapshotJson(const nlohmann::json& value);
std::optional<NimbarProjection> decodeNimbarProjection(std::string_view text);

// Encodes a snapshot with the field names as keys; absent optionals are left out.
nlohmann::json encodeNimbarSnapshot(const NimbarSnapshot& snapshot);

}  // namespace nimbar
