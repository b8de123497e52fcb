/*
 * Turns a timer request in JSON into the JSON the panel displays. The text is size-checked, read
 * by a SAX reader into optional fields, range-checked, and then reduced to one remaining time from
 * which phase, progress and clock are derived. The order matters: the range check dereferences
 * fields that reading proved present, and the arithmetic divides by a duration that the range
 * check proved positive. Rejected input leaves as a CoreFailure.
 */
#include "projection.h"

#include "core_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>

namespace zarn_core {

namespace {

constexpr size_t kMaxRequestBytes = 65536;
// Three hours, the upper limit for both the duration and the remaining time.
constexpr int64_t kMaxDurationMs = 10'800'000;
constexpr int64_t kMeetingSoonMs = 300'000;

// An empty optional means the key was absent or, where allowed, null. A missing breakMode counts
// as false.
struct ProjectionRequest {
  std::optional<int64_t> nowMs;
  std::optional<int64_t> deadline;
  std::optional<int64_t> remainingMs;
  std::optional<int64_t> durationMs;
  std::optional<std::string> status;
  bool breakMode = false;
  std::optional<int64_t> meetingStartMs;
};

// Reads the request object: integers only, each known key once, unknown keys
// skipped whatever they hold. Any deviation makes the whole read fail.
class RequestReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit RequestReader(ProjectionRequest& out) : out_(out) {}

  bool null() override { return scalar(Value::Null, 0, false, {}); }
  bool boolean(bool v) override { return scalar(Value::Bool, 0, v, {}); }
  bool number_integer(number_integer_t v) override { return scalar(Value::Int, v, false, {}); }
  bool number_unsigned(number_unsigned_t v) override {
    // A number beyond int64_t becomes Other: it fails under a known integer key but is still
    // skipped under an unknown one.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return scalar(Value::Other, 0, false, {});
    return scalar(Value::Int, static_cast<int64_t>(v), false, {});
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Value::Other, 0, false, {}); }
  bool string(string_t& v) override { return scalar(Value::String, 0, false, v); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (depth_ == 0 && started_) return false;
    started_ = true;
    ++depth_;
    // An object is refused as the value of a known key, so {"status":{}} fails while
    // {"x":{"status":1}} passes. Deeper objects are already inside a skipped value.
    if (depth_ > 1 && depth_ == 2 && !skipping()) return false;
    return true;
  }
  bool key(string_t& k) override {
    // Nested keys neither count as duplicates nor replace key_, so skipping() keeps judging by the
    // top-level key. A repeated top-level key fails the read even when it is unknown.
    if (depth_ == 1) {
      if (!seen_.insert(k).second) return false;
      key_ = k;
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // the request is an object
    ++depth_;
    return depth_ > 2 || skipping();
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool complete() const { return started_ && depth_ == 0; }

 private:
  enum class Value { Null, Bool, Int, String, Other };

  bool skipping() const {
    static const std::set<std::string> known = {"nowMs",  "deadline",  "remainingMs",   "durationMs",
                                                "status", "breakMode", "meetingStartMs"};
    return known.count(key_) == 0;
  }

  bool scalar(Value kind, int64_t i, bool b, const std::string& s) {
    // A bare value such as 5 is not a request object.
    if (depth_ == 0) return false;
    if (depth_ > 1 || skipping()) return true;
    if (key_ == "nowMs") return assignInt(out_.nowMs, kind, i, false);
    if (key_ == "deadline") return assignInt(out_.deadline, kind, i, true);
    if (key_ == "remainingMs") return assignInt(out_.remainingMs, kind, i, false);
    if (key_ == "durationMs") return assignInt(out_.durationMs, kind, i, false);
    if (key_ == "meetingStartMs") return assignInt(out_.meetingStartMs, kind, i, true);
    if (key_ == "status") {
      if (kind != Value::String) return false;
      out_.status = s;
      return true;
    }
    if (key_ == "breakMode") {
      if (kind != Value::Bool) return false;
      out_.breakMode = b;
      return true;
    }
    return true;
  }

  // Null is accepted only for a nullable field and leaves it unset, so "deadline": null reads the
  // same as no deadline.
  static bool assignInt(std::optional<int64_t>& field, Value kind, int64_t v, bool nullable) {
    if (kind == Value::Int) {
      field = v;
      return true;
    }
    return nullable && kind == Value::Null;
  }

  ProjectionRequest& out_;
  std::set<std::string> seen_;
  std::string key_;
  int depth_ = 0;
  bool started_ = false;
};

// A difference can only overflow upwards when b is negative, so the sign of b picks the limit: the
// largest value minus -1 stays the largest value.
int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

ProjectionRequest readRequest(std::string_view text) {
  ProjectionRequest request;
  RequestReader reader(request);
  bool ok = false;
  // The parser takes a NUL byte for the end of its input; JSON allows
  // none anywhere (inside a string it would have to be escaped), so a NUL
  // after the object would otherwise hide the text behind it.
  if (text.find('\0') != std::string_view::npos) throw CoreFailure("Invalid nimbar JSON");
  try {
    // The last argument makes the parser strict: text after the closing brace fails the read.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  // A missing deadline is let through here, because only a running timer needs one; checkRequest
  // decides that once the status is known.
  if (!ok || !reader.complete() || !request.nowMs || !request.remainingMs || !request.durationMs ||
      !request.status) {
    throw CoreFailure("Invalid nimbar JSON");
  }
  return request;
}

void checkRequest(const ProjectionRequest& r) {
  const bool durationOk = *r.durationMs >= 1 && *r.durationMs <= kMaxDurationMs;
  // The remaining time may exceed the duration here; projectNimbarJson cuts it down later.
  const bool remainingOk = *r.remainingMs >= 0 && *r.remainingMs <= kMaxDurationMs;
  const bool statusOk = *r.status == "idle" || *r.status == "running" || *r.status == "paused";
  const bool deadlineOk = *r.status != "running" || r.deadline.has_value();
  if (!durationOk || !remainingOk || !statusOk || !deadlineOk) throw CoreFailure("Invalid nimbar timer snapshot");
}

// Rounds up to whole seconds, so 1 ms shows 00:01 and 00:00 appears only at zero. 59,001 ms
// becomes 60,000 and shows 01:00. Minutes do not roll over into hours: the longest duration shows
// 180:00.
std::string clockText(int64_t remaining) {
  const int64_t s = saturatingAdd(remaining, 999);
  const int64_t minutes = s / 60'000;
  const int64_t seconds = (s / 1'000) % 60;
  std::string mm = std::to_string(minutes);
  if (mm.size() < 2) mm.insert(0, 2 - mm.size(), '0');
  std::string ss = std::to_string(seconds);
  if (ss.size() < 2) ss.insert(0, 1, '0');
  return mm + ":" + ss;
}

}  // namespace

std::string projectNimbarJson(std::string_view text) {
  if (text.size() > kMaxRequestBytes) throw CoreFailure("Nimbar request is too large");
  const ProjectionRequest r = readRequest(text);
  checkRequest(r);

  const int64_t duration = *r.durationMs;
  const bool running = *r.status == "running";
  int64_t remaining;
  if (running) {
    // A running timer counts from its deadline and ignores remainingMs. The clamp gives 0 once the
    // deadline has passed, and no more than the full duration if nowMs lies too far before it.
    remaining = std::clamp<int64_t>(saturatingSub(*r.deadline, *r.nowMs), 0, duration);
  } else {
    remaining = std::min(*r.remainingMs, duration);
  }

  // Status is tested before the remaining time: a paused or idle timer at zero stays interrupted
  // or ready, and only a running one becomes complete, whether or not breakMode is set.
  std::string phase;
  if (*r.status == "paused") {
    phase = "interrupted";
  } else if (*r.status == "idle") {
    phase = "ready";
  } else if (remaining == 0) {
    phase = "complete";
  } else {
    phase = r.breakMode ? "rest" : "focus";
  }

  // With a duration of 1,500,000 and 375,000 remaining, the progress is 1 - 0.25 = 0.75.
  const double progress =
      std::clamp(1.0 - static_cast<double>(remaining) / static_cast<double>(duration), 0.0, 1.0);

  nlohmann::ordered_json out;
  out["phase"] = phase;
  out["remainingMs"] = remaining;
  out["progress"] = progress;
  out["clock"] = clockText(remaining);
  if (r.meetingStartMs) {
    // Negative once the meeting has begun, which also ends meetingSoon. At 300,000 ms the meeting
    // is soon, at 300,001 it is not yet.
    const int64_t inMs = saturatingSub(*r.meetingStartMs, *r.nowMs);
    out["meetingInMs"] = inMs;
    out["meetingSoon"] = inMs >= 0 && inMs <= kMeetingSoonMs;
  } else {
    out["meetingInMs"] = nullptr;
    out["meetingSoon"] = false;
  }
  try {
    return out.dump();
  } catch (const std::exception&) {
    throw CoreFailure("Cannot encode nimbar projection");
  }
}

}  // namespace zarn_core
