/*
 * Judges from pw-dump's output whether a screen cast is running, without making the caller wait.
 * watched returns the stored answer and, when that is too old, starts one background read. That
 * read runs readPipeWireScreenCast, which hands the parsed list to pipeWireScreenCast, where a
 * single matching node is enough. The answer, its time and the reading flag live in a State shared
 * by both threads under its mutex.
 */
#include "platform/screen_cast_watch.h"

#include "core/background.h"
#include "core/executable_path.h"
#include "core/json/json_read.h"
#include "core/process_run.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>

namespace nimbar {

namespace {

// A missing key or a value that is no string reads as empty text, so odd properties match no class
// instead of throwing.
std::string textOf(const nlohmann::json& props, const char* key) {
  const auto it = props.find(key);
  return it != props.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool castNode(const nlohmann::json& object) {
  // The default is a JSON null rather than a string, so a "type" of another kind compares unequal
  // instead of throwing.
  if (!object.is_object() || object.value("type", nlohmann::json()) != "PipeWire:Interface:Node") return false;
  const auto info = object.find("info");
  if (info == object.end() || !info->is_object() || info->value("state", nlohmann::json()) != "running") return false;
  const auto props = info->find("props");
  if (props == info->end() || !props->is_object()) return false;
  const std::string mediaClass = textOf(*props, "media.class");
  if (mediaClass == "Video/Source" || mediaClass == "Stream/Output/Video") return !props->contains("device.api");
  return mediaClass == "Stream/Input/Video" && textOf(*props, "media.role") == "Screen";
}

}  // namespace

bool pipeWireScreenCast(const nlohmann::json& dump) {
  if (!dump.is_array()) return false;
  for (const auto& object : dump)
    if (castNode(object)) return true;
  return false;
}

std::optional<bool> readPipeWireScreenCast() {
  ProcessRunRequest request;
  request.executable = executableOnPath("pw-dump");
  if (request.executable.empty()) return std::nullopt;
  request.environment = processEnvironment();
  request.timeout = 3;
  const auto result = processRun(request);
  if (!result.started || result.timedOut || result.code != 0) return std::nullopt;
  // Output that does not parse becomes a JSON null and ends as none below, which keeps "unknown"
  // apart from "no cast".
  const auto dump = parseJson(result.out).value_or(nlohmann::json());
  if (!dump.is_array()) return std::nullopt;
  return pipeWireScreenCast(dump);
}

struct ScreenCastWatch::State {
  std::mutex mutex;
  bool watched = false;
  bool reading = false;
  std::optional<std::chrono::steady_clock::time_point> readAt;
};

ScreenCastWatch::ScreenCastWatch(double maxAge) : state_(std::make_shared<State>()), maxAge_(maxAge) {}

ScreenCastWatch::~ScreenCastWatch() = default;

bool ScreenCastWatch::watched() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(state_->mutex);
  // Age counts from the end of the last read: with a maxAge of 2, an answer 1.5 s old is reused
  // and one 2.5 s old starts a new read.
  const bool stale = !state_->readAt || now - *state_->readAt > std::chrono::duration<double>(maxAge_);
  // The reading flag keeps repeated calls from starting a second pw-dump while one is running.
  if (stale && !state_->reading) {
    state_->reading = true;
    // The task holds the State itself, not the watch, so the watch may be destroyed while a read
    // is still going on.
    background::run([state = state_] {
      // The read comes before the lock, so watched never waits for the process.
      const auto answer = readPipeWireScreenCast();
      std::lock_guard done(state->mutex);
      // A failed read counts as no cast. It also sets readAt, so the next try waits until maxAge
      // has passed.
      state->watched = answer.value_or(false);
      state->readAt = std::chrono::steady_clock::now();
      state->reading = false;
    });
  }
  return state_->watched;
}

}  // namespace nimbar
