/*
 * Turns JSON into snapshot and projection records, and snapshots back into JSON. For a snapshot,
 * Fields looks up each key of an object and picks the decode overload by the type of the target,
 * so the calls nest as the records do and one failure travels up to an empty result. A projection
 * is read from parse events instead: FlatObject tries the compact form and feeds a
 * ProjectionReader, and only when it gives up does the general parser feed a fresh one. Encoding
 * mirrors the snapshot path, with Writer collecting what the encode overloads return.
 */
#include "core/snapshot.h"

#include "core/json/json_read.h"
#include "core/language.h"

#include <charconv>
#include <cmath>

namespace nimbar {

namespace {

using nlohmann::json;

// Declared ahead of the templates below, whose unqualified decode calls have to see every
// overload. For std::string or double, argument-dependent lookup would not search this namespace
// later.
bool decode(const json& v, std::string& out);
bool decode(const json& v, int64_t& out);
bool decode(const json& v, double& out);
bool decode(const json& v, bool& out);
bool decode(const json& v, NimbarTone& out);
bool decode(const json& v, NimbarTheme& out);
bool decode(const json& v, NimbarTask& out);
bool decode(const json& v, JournalLink& out);
bool decode(const json& v, NimbarNote& out);
bool decode(const json& v, NimbarEvent& out);
bool decode(const json& v, NimbarTarget& out);
bool decode(const json& v, NimbarTimer& out);
bool decode(const json& v, NimbarResult& out);
bool decode(const json& v, NimbarRecord& out);
bool decode(const json& v, NimbarAgendaItem& out);
bool decode(const json& v, NimbarSnapshot& out);

// One null or bad element fails the whole list. What was read before it stays in out: after ["a",
// null] it holds "a", so a caller has to discard out on false.
template <class T>
bool decode(const json& v, std::vector<T>& out) {
  if (!v.is_array()) return false;
  out.clear();
  out.reserve(v.size());
  for (const auto& element : v) {
    T item;
    if (element.is_null() || !decode(element, item)) return false;
    out.push_back(std::move(item));
  }
  return true;
}

// Turns the optional of a scalar reader into the bool-and-out form that the decode overloads
// share; out keeps its old value when there is none.
template <class T>
bool assign(std::optional<T> value, T& out) {
  if (!value) return false;
  out = std::move(*value);
  return true;
}

bool decode(const json& v, std::string& out) { return assign(jsonText(v), out); }
bool decode(const json& v, int64_t& out) { return assign(jsonInteger(v), out); }
bool decode(const json& v, double& out) { return assign(jsonNumber(v), out); }
bool decode(const json& v, bool& out) { return assign(jsonFlag(v), out); }

// Reads the fields of one JSON object; the first broken rule fails it.
class Fields {
 public:
  // A value that is no object starts out failed, so the calls chained after it do nothing and ok()
  // is false.
  explicit Fields(const json& value) : object_(value), ok_(value.is_object()) {}

  template <class T>
  Fields& required(const char* key, T& out) {
    if (!ok_) return *this;
    auto it = object_.find(key);
    // The order matters: the iterator is read only once it is known not to be the end. After a
    // failure, out may be half filled.
    ok_ = it != object_.end() && !it->is_null() && decode(*it, out);
    return *this;
  }

  template <class T>
  Fields& optional(const char* key, std::optional<T>& out) {
    if (!ok_) return *this;
    // Cleared first, so that a missing or null key leaves no value from before.
    out.reset();
    auto it = object_.find(key);
    // Absent is no failure, but a value that is there must decode: "stepIds": null is accepted,
    // while "stepIds": [null] fails the object.
    if (it == object_.end() || it->is_null()) return *this;
    // Decoded into a local, so out never holds a half-read value.
    T value{};
    ok_ = decode(*it, value);
    if (ok_) out = std::move(value);
    return *this;
  }

  bool ok() const { return ok_; }

 private:
  // Only a reference: the JSON value must outlive the reader, which holds here because each chain
  // ends within one return statement.
  const json& object_;
  bool ok_;
};

bool decode(const json& v, NimbarTone& t) {
  return Fields(v)
      .required("green", t.green)
      .required("blue", t.blue)
      .required("purple", t.purple)
      .required("orange", t.orange)
      .required("red", t.red)
      .required("cyan", t.cyan)
      .required("info", t.info)
      .optional("fg", t.fg)
      .optional("surface", t.surface)
      .ok();
}

bool decode(const json& v, NimbarTheme& t) {
  return Fields(v).required("dark", t.dark).required("light", t.light).ok();
}

bool decode(const json& v, NimbarTask& t) {
  return Fields(v)
      .required("id", t.id)
      .required("title", t.title)
      .required("projectId", t.projectId)
      .required("project", t.project)
      .required("priority", t.priority)
      .required("estimate", t.estimate)
      .required("due", t.due)
      .required("done", t.done)
      .required("today", t.today)
      .required("steps", t.steps)
      .required("notes", t.notes)
      .required("focusMs", t.focusMs)
      .optional("overdue", t.overdue)
      .optional("stepIds", t.stepIds)
      .optional("rememberedStep", t.rememberedStep)
      .ok();
}

bool decode(const json& v, JournalLink& l) {
  return Fields(v).required("start", l.start).required("end", l.end).required("targetId", l.targetId).ok();
}

bool decode(const json& v, NimbarNote& n) {
  return Fields(v)
      .required("id", n.id)
      .required("text", n.text)
      .required("at", n.at)
      .optional("links", n.links)
      .optional("images", n.images)
      .ok();
}

bool decode(const json& v, NimbarEvent& e) {
  return Fields(v)
      .required("id", e.id)
      .required("title", e.title)
      .required("startMin", e.startMin)
      .required("endMin", e.endMin)
      .ok();
}

// With no required key, {} decodes to a target without a task id; a value that is not an object
// still fails.
bool decode(const json& v, NimbarTarget& t) { return Fields(v).optional("taskId", t.taskId).ok(); }

bool decode(const json& v, NimbarTimer& t) {
  return Fields(v)
      .required("id", t.id)
      .required("title", t.title)
      .required("status", t.status)
      .required("mode", t.mode)
      .optional("deadline", t.deadline)
      .required("remainingMs", t.remainingMs)
      .required("durationMs", t.durationMs)
      .optional("target", t.target)
      .ok();
}

bool decode(const json& v, NimbarResult& r) {
  return Fields(v)
      .optional("id", r.id)
      .required("mode", r.mode)
      .optional("durationMs", r.durationMs)
      .optional("endedAt", r.endedAt)
      .optional("title", r.title)
      .optional("target", r.target)
      .ok();
}

bool decode(const json& v, NimbarRecord& r) {
  return Fields(v)
      .required("title", r.title)
      .optional("target", r.target)
      .required("durationMs", r.durationMs)
      .optional("id", r.id)
      .ok();
}

bool decode(const json& v, NimbarAgendaItem& a) {
  return Fields(v)
      .required("id", a.id)
      .required("title", a.title)
      .required("date", a.date)
      .required("startMin", a.startMin)
      .required("endMin", a.endMin)
      .required("allDay", a.allDay)
      .required("color", a.color)
      .optional("local", a.local)
      .ok();
}

// The list and record overloads nest here. A null among the steps of one task fails that list,
// then the task, then tasks, and so the snapshot. An optional list that is present but empty, such
// as "agenda": [], stays distinct from an absent one.
bool decode(const json& v, NimbarSnapshot& s) {
  return Fields(v)
      .required("revision", s.revision)
      .required("tasks", s.tasks)
      .required("notes", s.notes)
      .required("ideas", s.ideas)
      .required("enabled", s.enabled)
      .required("calendarGranted", s.calendarGranted)
      .optional("timer", s.timer)
      .optional("lastResult", s.lastResult)
      .optional("lastRecord", s.lastRecord)
      .required("rounds", s.rounds)
      .required("focusMs", s.focusMs)
      .required("events", s.events)
      .optional("locale", s.locale)
      .optional("imageDirs", s.imageDirs)
      .optional("theme", s.theme)
      .optional("agenda", s.agenda)
      .ok();
}

// Reads a projection straight from the parser's events, without building a
// document (it comes twice a second while a round runs), by the rules of the
// strict decode: the top level is an object; of a member given twice the
// last counts; each of the five is there, not null and of its type; other
// members are skipped whatever they hold.
class ProjectionReader : public nlohmann::json_sax<json> {
 public:
  // Writes straight into out while parsing, so its content counts only once ok() is true.
  explicit ProjectionReader(NimbarProjection& out) : out_(out) {}

  bool null() override { return take([](Field) { return false; }); }
  bool boolean(bool v) override {
    // The comma expression stores the value and then yields true, so "meetingSoon": false is
    // stored and still counts as a valid member.
    return take([&](Field f) { return f == Field::meetingSoon && (out_.meetingSoon = v, true); });
  }
  // Integers become doubles, so 1500 and 1500.0 both fill remainingMs with the same value.
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool string(string_t& v) override {
    return take([&](Field f) {
      if (f == Field::phase) out_.phase = v;
      if (f == Field::clock) out_.clock = v;
      return f == Field::phase || f == Field::clock;
    });
  }
  bool binary(binary_t&) override { return take([](Field) { return false; }); }
  bool start_object(std::size_t) override {
    // Called before the depth grows, so an object given as the value of one of the five members
    // marks that member invalid. For the top object itself the depth is still 0 and the call does
    // nothing.
    take([](Field) { return false; });
    // Set only by an object at depth 0. Under a top-level array it stays false, and ok() fails
    // whatever the array holds.
    if (depth_++ == 0) object_ = true;
    return true;
  }
  bool key(string_t& k) override {
    // Keys of nested objects are ignored: in {"x":{"phase":"a"}} the inner key comes at depth 2
    // and does not count as the phase.
    if (depth_ == 1 && object_) next_ = field(k);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    take([](Field) { return false; });
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool ok() const { return object_ && valid_ == kAll; }

 private:
  // The position of a name is its bit in valid_, so none has to stay last, outside kAll. With only
  // phase and clock read, valid_ is 0b01001 and ok() is false. A new member needs one more bit in
  // kAll.
  enum class Field { phase, remainingMs, progress, clock, meetingSoon, none };
  static constexpr unsigned kAll = 0b11111;

  static Field field(const std::string& k) {
    if (k == "phase") return Field::phase;
    if (k == "remainingMs") return Field::remainingMs;
    if (k == "progress") return Field::progress;
    if (k == "clock") return Field::clock;
    if (k == "meetingSoon") return Field::meetingSoon;
    return Field::none;
  }

  bool number(double v) {
    return take([&](Field f) {
      if (f == Field::remainingMs) out_.remainingMs = v;
      if (f == Field::progress) out_.progress = v;
      return f == Field::remainingMs || f == Field::progress;
    });
  }

  // A value of the top object's member named last: whether `read` took it
  // marks that member valid or not.
  template <class Read>
  bool take(Read read) {
    // Skips values inside nested containers, a scalar at the top level and members with other
    // names.
    if (depth_ != 1 || !object_ || next_ == Field::none) return true;
    const unsigned bit = 1u << static_cast<unsigned>(next_);
    // Clearing the bit makes the last duplicate decide. After "progress":0.5 and then
    // "progress":null the number is still stored, but the member is invalid; in the opposite order
    // it is valid.
    valid_ = read(next_) ? valid_ | bit : valid_ & ~bit;
    next_ = Field::none;
    // Returns true even for a wrong type, so that parsing goes on: a later duplicate may still
    // make the member valid.
    return true;
  }

  NimbarProjection& out_;
  int depth_ = 0;
  bool object_ = false;
  Field next_ = Field::none;
  unsigned valid_ = 0;
};

// The events of a flat object as the core writes it, without the general
// parser: no white space, nesting or escapes, text of printable ASCII,
// numbers in JSON's form. False, whatever was fed, when the text is not of
// that form; the general parser reads it then.
class FlatObject {
 public:
  explicit FlatObject(std::string_view text) : text_(text) {}

  // Events are fed as the text is read, so a false return can leave the reader partly filled; the
  // caller has to start again with a new one.
  bool feed(ProjectionReader& reader) {
    if (!literal("{")) return false;
    // The size the library itself passes for an object whose member count is not known in advance.
    reader.start_object(std::size_t(-1));
    if (literal("}")) return at_ == text_.size() && reader.end_object();
    do {
      if (!text(word_) || !literal(":")) return false;
      // The reader only maps the name to a field, so value() may reuse word_ for the text that
      // follows.
      reader.key(word_);
      if (!value(reader)) return false;
    } while (literal(","));
    // Anything after the closing brace, even a line break, gives false.
    return literal("}") && at_ == text_.size() && reader.end_object();
  }

 private:
  bool literal(std::string_view word) {
    // at_ never passes the end of the text, so substr cannot throw; near the end it gives a
    // shorter piece that does not match.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool text(std::string& out) {
    if (!literal("\"")) return false;
    const size_t end = text_.find('"', at_);
    if (end == std::string_view::npos) return false;
    // Bytes from 0x80 up fail whether char is signed (then they are below 0x20) or not (then above
    // 0x7e). An escaped quote fails too: for a\"b the search stops at the inner quote, and the
    // piece before it ends in a backslash.
    for (size_t i = at_; i < end; ++i)
      if (text_[i] < 0x20 || text_[i] > 0x7e || text_[i] == '\\') return false;
    out.assign(text_.substr(at_, end - at_));
    at_ = end + 1;
    return true;
  }

  bool value(ProjectionReader& reader) {
    // The character after a literal is checked by feed(): nullx matches null here, then fails
    // because neither a comma nor a brace follows.
    if (literal("null")) return reader.null();
    if (literal("true")) return reader.boolean(true);
    if (literal("false")) return reader.boolean(false);
    if (at_ < text_.size() && text_[at_] == '"') return text(word_) && reader.string(word_);
    // Everything else lands here. An opening bracket, an opening brace or a space has no digit to
    // offer, so number() returns false and the text goes to the general parser.
    return number(reader);
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? as the parser reads it: an
  // integer as a 64-bit integer, anything else as a double.
  bool number(ProjectionReader& reader) {
    const size_t start = at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    literal("-");
    const size_t first = at_;
    // Takes 0 but refuses 01. The first digit is read only after digits() has found one, so the
    // index is within the text.
    if (!digits() || (text_[first] == '0' && at_ - first > 1)) return false;
    bool whole = true;
    if (literal(".")) {
      whole = false;
      if (!digits()) return false;
    }
    if (literal("e") || literal("E")) {
      whole = false;
      // Takes one sign at most: in 1e+-5 the plus is consumed and digits() then fails at the
      // minus.
      if (!literal("+")) literal("-");
      if (!digits()) return false;
    }
    const char* begin = text_.data() + start;
    const char* end = text_.data() + at_;
    if (whole && text_[start] == '-') {
      std::int64_t v = 0;
      // A number outside the 64-bit range makes from_chars report an error, and so false.
      // 18446744073709551616, one more than the unsigned branch can hold, is left to the general
      // parser in the same way.
      return std::from_chars(begin, end, v).ec == std::errc() && reader.number_integer(v);
    }
    if (whole) {
      std::uint64_t v = 0;
      return std::from_chars(begin, end, v).ec == std::errc() && reader.number_unsigned(v);
    }
    double v = 0;
    const auto read = std::from_chars(begin, end, v);
    // word_ still holds the member's name, not the text of the number; number_float ignores that
    // argument.
    return read.ec == std::errc() && read.ptr == end && std::isfinite(v) && reader.number_float(v, word_);
  }

  std::string_view text_;
  size_t at_ = 0;
  std::string word_;
};

// Encoding: the same field names, absent optionals left out.
json encode(const std::string& v) { return v; }
json encode(int64_t v) { return v; }
json encode(double v) { return v; }
json encode(bool v) { return v; }
// Declared ahead for the same reason as the decode overloads: the templates below call encode by
// type.
json encode(const NimbarTone& t);
json encode(const NimbarTheme& t);
json encode(const NimbarTask& t);
json encode(const JournalLink& l);
json encode(const NimbarNote& n);
json encode(const NimbarEvent& e);
json encode(const NimbarTarget& t);
json encode(const NimbarTimer& t);
json encode(const NimbarResult& r);
json encode(const NimbarRecord& r);
json encode(const NimbarAgendaItem& a);

// Starts from an array, so an empty list is written as [] and not as null, which a required list
// would refuse.
template <class T>
json encode(const std::vector<T>& list) {
  auto out = json::array();
  for (const auto& item : list) out.push_back(encode(item));
  return out;
}

class Writer {
 public:
  template <class T>
  Writer& put(const char* key, const T& value) {
    object_[key] = encode(value);
    return *this;
  }
  // More specialised than the overload above, so it is chosen for optionals. An empty one adds no
  // key, which Fields::optional reads back as absent.
  template <class T>
  Writer& put(const char* key, const std::optional<T>& value) {
    if (value) object_[key] = encode(*value);
    return *this;
  }
  // Moves the object out, so it has to be the last call on a Writer.
  json done() { return std::move(object_); }

 private:
  // An object from the start: with no key put it gives {}, not null.
  json object_ = json::object();
};

// The keys have to match those in the decode of the same record, and nothing but the text ties
// them together. The order of the calls does not show, since this JSON type sorts its keys.
json encode(const NimbarTone& t) {
  return Writer()
      .put("green", t.green)
      .put("blue", t.blue)
      .put("purple", t.purple)
      .put("orange", t.orange)
      .put("red", t.red)
      .put("cyan", t.cyan)
      .put("info", t.info)
      .put("fg", t.fg)
      .put("surface", t.surface)
      .done();
}

json encode(const NimbarTheme& t) { return Writer().put("dark", t.dark).put("light", t.light).done(); }

json encode(const NimbarTask& t) {
  return Writer()
      .put("id", t.id)
      .put("title", t.title)
      .put("projectId", t.projectId)
      .put("project", t.project)
      .put("priority", t.priority)
      .put("estimate", t.estimate)
      .put("due", t.due)
      .put("done", t.done)
      .put("today", t.today)
      .put("steps", t.steps)
      .put("notes", t.notes)
      .put("focusMs", t.focusMs)
      .put("overdue", t.overdue)
      .put("stepIds", t.stepIds)
      .put("rememberedStep", t.rememberedStep)
      .done();
}

json encode(const JournalLink& l) {
  return Writer().put("start", l.start).put("end", l.end).put("targetId", l.targetId).done();
}

json encode(const NimbarNote& n) {
  return Writer()
      .put("id", n.id)
      .put("text", n.text)
      .put("at", n.at)
      .put("links", n.links)
      .put("images", n.images)
      .done();
}

json encode(const NimbarEvent& e) {
  return Writer().put("id", e.id).put("title", e.title).put("startMin", e.startMin).put("endMin", e.endMin).done();
}

// A target without a task id becomes {}, which decodes to a target again; null would be read back
// as no target at all.
json encode(const NimbarTarget& t) { return Writer().put("taskId", t.taskId).done(); }

json encode(const NimbarTimer& t) {
  return Writer()
      .put("id", t.id)
      .put("title", t.title)
      .put("status", t.status)
      .put("mode", t.mode)
      .put("deadline", t.deadline)
      .put("remainingMs", t.remainingMs)
      .put("durationMs", t.durationMs)
      .put("target", t.target)
      .done();
}

json encode(const NimbarResult& r) {
  return Writer()
      .put("id", r.id)
      .put("mode", r.mode)
      .put("durationMs", r.durationMs)
      .put("endedAt", r.endedAt)
      .put("title", r.title)
      .put("target", r.target)
      .done();
}

json encode(const NimbarRecord& r) {
  return Writer().put("title", r.title).put("target", r.target).put("durationMs", r.durationMs).put("id", r.id).done();
}

json encode(const NimbarAgendaItem& a) {
  return Writer()
      .put("id", a.id)
      .put("title", a.title)
      .put("date", a.date)
      .put("startMin", a.startMin)
      .put("endMin", a.endMin)
      .put("allDay", a.allDay)
      .put("color", a.color)
      .put("local", a.local)
      .done();
}

}  // namespace

// The values are matched to the fields by position, so reordering the string fields of NimbarTone
// would swap colours without a compile error. The one instance is made on the first call and
// shared by reference.
const NimbarTone& NimbarTone::fallback() {
  static const NimbarTone tone{"#34d158", "#4a8dff", "#a58bf7", "#ff9233", "#ff6246",
                               "#5ac8fa", "#53a9ff", std::nullopt, std::nullopt};
  return tone;
}

const NimbarSnapshot& NimbarSnapshot::empty() {
  static const NimbarSnapshot snapshot{};
  return snapshot;
}

// The starter step exists only in the returned copy. It is not added to steps, so an encoded task
// still has an empty list.
std::vector<std::string> NimbarTask::actions() const {
  if (!steps.empty()) return steps;
  return {L("先花两分钟开个头", "Spend two minutes getting started")};
}

// A half-filled snapshot never leaves this function. Only an overlong locale is forgiven: one of
// 86 bytes is removed and the rest kept. The length is counted in bytes, not characters.
std::optional<NimbarSnapshot> decodeNimbarSnapshotJson(const nlohmann::json& value) {
  NimbarSnapshot snapshot;
  if (!decode(value, snapshot)) return std::nullopt;
  // The locale is kept in the defaults; a language tag is a few dozen
  // characters, so a longer one is no locale and is dropped.
  if (snapshot.locale && snapshot.locale->size() > nimbarSnapshotLocaleMaxBytes) snapshot.locale.reset();
  return snapshot;
}

// Text that does not parse and JSON that breaks a rule look the same to the caller: both give
// nullopt.
std::optional<NimbarSnapshot> decodeNimbarSnapshot(std::string_view text) {
  auto parsed = parseJson(text);
  if (!parsed) return std::nullopt;
  return decodeNimbarSnapshotJson(*parsed);
}

std::optional<NimbarProjection> decodeNimbarProjection(std::string_view text) {
  NimbarProjection projection;
  ProjectionReader reader(projection);
  // Once feed() has accepted the text, the verdict of the reader is final, even when members are
  // missing: {} ends here without a second parse.
  if (FlatObject(text).feed(reader)) return reader.ok() ? std::optional(projection) : std::nullopt;
  // Needed only on this path, before the general parser runs, because the flat form has no
  // nesting.
  if (!jsonNestingWithin(text)) return std::nullopt;
  // The first attempt may have stored some members before it gave up. In {"phase":"focus",
  // "clock":"24:10"} the space stops it after the phase, so both the record and the reader start
  // anew.
  projection = {};
  ProjectionReader general(projection);
  // The last argument demands that the text ends after the value, so trailing content fails as it
  // does in the flat form.
  if (!json::sax_parse(text.begin(), text.end(), &general, json::input_format_t::json, true) || !general.ok())
    return std::nullopt;
  return projection;
}

// Builds the top level directly, while its lists and nested records go through the encode
// overloads. The result is a JSON value, not text.
nlohmann::json encodeNimbarSnapshot(const NimbarSnapshot& s) {
  return Writer()
      .put("revision", s.revision)
      .put("tasks", s.tasks)
      .put("notes", s.notes)
      .put("ideas", s.ideas)
      .put("enabled", s.enabled)
      .put("calendarGranted", s.calendarGranted)
      .put("timer", s.timer)
      .put("lastResult", s.lastResult)
      .put("lastRecord", s.lastRecord)
      .put("rounds", s.rounds)
      .put("focusMs", s.focusMs)
      .put("events", s.events)
      .put("locale", s.locale)
      .put("imageDirs", s.imageDirs)
      .put("theme", s.theme)
      .put("agenda", s.agenda)
      .done();
}

}  // namespace nimbar
