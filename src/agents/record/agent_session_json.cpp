/*
 * Converts a session to a JSON object and back, with strict checks on reading. Decoding runs
 * through Reader, which throws DecodeError at the first missing or mistyped value; encoding runs
 * through Writer, which throws EncodeError for a number that JSON cannot hold. The two public
 * functions at the end catch these and return an empty optional, so a session is converted whole
 * or not at all. Dates are shifted by agentReferenceDateOffset in both directions. Key names and
 * value kinds in each decode function must stay in step with its encode counterpart.
 */
#include "agents/record/agent_session_json.h"

#include <cmath>
#include <limits>
#include <utility>

namespace nimbar {

using nlohmann::json;

namespace {

// The key carries the path of the enclosing records, such as "subagents.id". It is empty only when
// the top-level value is not an object.
struct DecodeError {
  std::string key;
};

// Carries no detail, since agentSessionToJSON reports failure only as an empty result.
struct EncodeError {};

// Reads one object strictly: a required key must hold the expected kind; an
// optional key may be missing or null but must not hold another kind.
class Reader {
 public:
  // Keeps a pointer to the value, not a copy, so the JSON must outlive the Reader. The context is
  // set before the check because fail puts it in front of the key.
  Reader(const json& value, std::string context) : context_(std::move(context)) {
    if (!value.is_object()) fail("");
    object_ = &value;
  }

  std::string text(const char* key) const { return required(key, [&](const json& v) { return asText(v, key); }); }
  std::optional<std::string> optText(const char* key) const {
    return optional(key, [&](const json& v) { return asText(v, key); });
  }
  double number(const char* key) const { return required(key, [&](const json& v) { return asNumber(v, key); }); }
  std::optional<double> optNumber(const char* key) const {
    return optional(key, [&](const json& v) { return asNumber(v, key); });
  }
  // Stored dates count from another reference point; adding the offset turns them into seconds
  // since 1970. Writer::putDate subtracts the same offset.
  AgentDate date(const char* key) const { return number(key) + agentReferenceDateOffset; }
  std::optional<AgentDate> optDate(const char* key) const {
    auto seconds = optNumber(key);
    // Absence must be passed on before the shift, or a missing date would turn into the reference
    // date.
    if (!seconds) return std::nullopt;
    return *seconds + agentReferenceDateOffset;
  }
  bool boolean(const char* key) const { return required(key, [&](const json& v) { return asBool(v, key); }); }
  std::optional<bool> optBool(const char* key) const {
    return optional(key, [&](const json& v) { return asBool(v, key); });
  }
  std::optional<int64_t> optInteger(const char* key) const {
    return optional(key, [&](const json& v) {
      return asInteger(v, key, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    });
  }
  // `each` gets the element and the list's key, so that a bad element can be reported under that
  // key.
  template <typename T, typename Each>
  std::vector<T> list(const char* key, Each each) const {
    return required(key, [&](const json& v) { return asList<T>(v, key, each); });
  }
  template <typename T, typename Each>
  std::optional<std::vector<T>> optList(const char* key, Each each) const {
    return optional(key, [&](const json& v) { return asList<T>(v, key, each); });
  }
  // The record type follows from what `decode` returns. Such decoders build their own Reader and
  // report errors with their own context.
  template <typename Decode>
  auto optRecord(const char* key, Decode decode) const -> std::optional<decltype(decode(std::declval<const json&>()))> {
    return optional(key, [&](const json& v) { return decode(v); });
  }
  // Treats null like a missing key, which is what makes null acceptable for optional fields and an
  // error for required ones.
  const json* raw(const char* key) const {
    const auto it = object_->find(key);
    if (it == object_->end() || it->is_null()) return nullptr;
    return &*it;
  }

  // Joins context and key: "codexQuestion.items." and "text" give "codexQuestion.items.text".
  // Being noreturn, it lets the callers go on without a return value after a failed check.
  [[noreturn]] void fail(const std::string& key) const { throw DecodeError{context_ + key}; }

  std::string asText(const json& v, const char* key) const {
    if (!v.is_string()) fail(key);
    return v.get<std::string>();
  }
  double asNumber(const json& v, const char* key) const {
    if (!v.is_number()) fail(key);
    return v.get<double>();
  }
  bool asBool(const json& v, const char* key) const {
    if (!v.is_boolean()) fail(key);
    return v.get<bool>();
  }
  // The JSON library keeps a number as signed, unsigned or floating-point, so each form needs its
  // own range check before the cast. The bounds are inclusive.
  int64_t asInteger(const json& v, const char* key, int64_t low, int64_t high) const {
    // is_number_integer is also true for unsigned values, hence the second test; a large unsigned
    // value read as int64_t would change its meaning.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      const auto n = v.get<int64_t>();
      if (n < low || n > high) fail(key);
      return n;
    }
    if (v.is_number_unsigned()) {
      const auto n = v.get<uint64_t>();
      // Compared as unsigned, so `high` must not be negative. The lower bound needs no test here,
      // as both callers pass a negative one.
      if (n > static_cast<uint64_t>(high)) fail(key);
      return static_cast<int64_t>(n);
    }
    if (v.is_number_float()) {
      const double d = v.get<double>();
      // Whole numbers written as floating-point are accepted: 3.0 gives 3, while 3.5 fails.
      if (!std::isfinite(d) || std::trunc(d) != d || d < static_cast<double>(low) ||
          d >= -static_cast<double>(std::numeric_limits<int64_t>::min()) || d > static_cast<double>(high)) {
        fail(key);
      }
      return static_cast<int64_t>(d);
    }
    fail(key);
  }

 private:
  template <typename Decode>
  auto required(const char* key, Decode decode) const -> decltype(decode(std::declval<const json&>())) {
    const json* v = raw(key);
    if (!v) fail(key);
    return decode(*v);
  }
  template <typename Decode>
  auto optional(const char* key, Decode decode) const
      -> std::optional<decltype(decode(std::declval<const json&>()))> {
    const json* v = raw(key);
    // Only absence gives none; a present value of the wrong kind still throws from `decode`.
    if (!v) return std::nullopt;
    return decode(*v);
  }
  template <typename T, typename Each>
  std::vector<T> asList(const json& v, const char* key, Each each) const {
    if (!v.is_array()) fail(key);
    std::vector<T> out;
    out.reserve(v.size());
    // One bad element fails the whole list, and the error names the list without the element's
    // position.
    for (const auto& element : v) out.push_back(each(element, key));
    return out;
  }

  std::string context_;
  // Not owned; points into the value given to the constructor.
  const json* object_ = nullptr;
};

AgentSubagent decodeSubagent(const json& value) {
  const Reader r(value, "subagents.");
  // The values are matched to the struct's fields by position, so a change of the field order in
  // AgentSubagent must be repeated here. Braces also fix the evaluation order, left to right, so
  // the leftmost bad field is the one reported.
  return AgentSubagent{r.text("id"),   r.text("type"),   r.date("started"), r.optDate("ended"),
                       r.text("tool"), r.text("detail"), r.text("message")};
}

AgentCodexQuestionOption decodeOption(const json& value) {
  // The context spells out the full path, because a nested Reader knows nothing of the one that
  // led to it.
  const Reader r(value, "codexQuestion.items.options.");
  return {r.text("label"), r.text("detail")};
}

AgentCodexQuestionItem decodeItem(const json& value) {
  const Reader r(value, "codexQuestion.items.");
  AgentCodexQuestionItem item;
  item.text = r.text("text");
  // The key is ignored, since decodeOption reports errors under its own context.
  item.options = r.list<AgentCodexQuestionOption>("options", [](const json& v, const char*) { return decodeOption(v); });
  // May be missing on reading, though encodeQuestion writes it for each item.
  item.multi = r.optBool("multi").value_or(false);
  return item;
}

AgentCodexQuestion decodeQuestion(const json& value) {
  const Reader r(value, "codexQuestion.");
  AgentCodexQuestion question;
  question.id = r.text("id");
  question.text = r.text("text");
  question.items = r.list<AgentCodexQuestionItem>("items", [](const json& v, const char*) { return decodeItem(v); });
  return question;
}

AgentNoticeOrigin decodeOrigin(const json& value) {
  const Reader r(value, "noticeOrigin.");
  // By position again, in the field order of AgentNoticeOrigin. All four may be missing, so an
  // empty object gives an origin without values, which differs from having no origin.
  return {r.optText("originator"), r.optText("threadSource"), r.optText("parent"), r.optText("cwd")};
}

// Fields are read in this order and the first failure ends the decoding, so a value with several
// faults reports just one. Keys not read here are ignored.
AgentSession decodeSession(const json& value) {
  const Reader r(value, "");
  AgentSession s;
  s.id = r.text("id");
  s.source = r.text("source");
  s.cwd = r.text("cwd");
  const auto status = agentStatusFromName(r.text("status"));
  // An unknown status name is reported like a value of the wrong kind, under "status".
  if (!status) r.fail("status");
  s.status = *status;
  s.prompt = r.text("prompt");
  s.firstPrompt = r.optText("firstPrompt");
  s.tool = r.text("tool");
  s.detail = r.text("detail");
  s.terminal = r.text("terminal");
  s.bundle = r.text("bundle");
  s.tty = r.text("tty");
  s.itermSession = r.text("itermSession");
  s.focusURL = r.optText("focusURL");
  // The limits of int32_t are checked before the cast, so an id that does not fit fails instead of
  // being cut down.
  s.hostPids = r.optList<int32_t>("hostPids", [&](const json& v, const char* key) {
    return static_cast<int32_t>(r.asInteger(v, key, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max()));
  });
  s.transcript = r.optText("transcript");
  s.title = r.optText("title");
  s.permissionMode = r.optText("permissionMode");
  s.cycleModes = r.optList<std::string>("cycleModes", [&](const json& v, const char* key) { return r.asText(v, key); });
  s.started = r.date("started");
  s.updated = r.date("updated");
  s.active = r.optDate("active");
  s.subagents = r.optList<AgentSubagent>("subagents", [](const json& v, const char*) { return decodeSubagent(v); });
  s.taskId = r.optText("taskId");
  s.host = r.optText("host");
  s.turnStarted = r.optDate("turnStarted");
  s.turnDurations = r.optList<double>("turnDurations", [&](const json& v, const char* key) { return r.asNumber(v, key); });
  s.danger = r.optText("danger");
  s.screenControl = r.optDate("screenControl");
  // Read by hand because the keys are free. Each value must be text; a wrong one is reported as
  // "waitParameters", without its inner key.
  if (const json* params = r.raw("waitParameters")) {
    if (!params->is_object()) r.fail("waitParameters");
    std::map<std::string, std::string> map;
    for (const auto& [key, v] : params->items()) map[key] = r.asText(v, "waitParameters");
    s.waitParameters = std::move(map);
  }
  s.lastMessage = r.optText("lastMessage");
  s.reply = r.optText("reply");
  s.codexQuestion = r.optRecord("codexQuestion", decodeQuestion);
  s.costUSD = r.optNumber("costUSD");
  s.contextPercent = r.optNumber("contextPercent");
  s.spanStart = r.optDate("spanStart");
  s.spanEnd = r.optDate("spanEnd");
  s.spanBlock = r.optText("spanBlock");
  s.stepPrompt = r.optText("stepPrompt");
  s.root = r.optText("root");
  s.hidden = r.optBool("hidden");
  s.model = r.optText("model");
  s.noticeOrigin = r.optRecord("noticeOrigin", decodeOrigin);
  s.fenwaRun = r.optText("fenwaRun");
  s.site = r.optText("site");
  s.url = r.optText("url");
  s.browserTabId = r.optInteger("browserTabId");
  s.browserWindowId = r.optInteger("browserWindowId");
  s.browserTabFocused = r.optBool("browserTabFocused");
  s.browserBridge = r.optText("browserBridge");
  return s;
}

// Writes present values only; a number that is not finite fails the encoding.
class Writer {
 public:
  json object = json::object();

  void put(const char* key, const std::string& value) { object[key] = value; }
  // A plain char pointer would also land here, as its conversion to bool is preferred over one to
  // std::string. Pass text as std::string.
  void put(const char* key, bool value) { object[key] = value; }
  void put(const char* key, int64_t value) { object[key] = value; }
  // Has its own name because a double given to put would fit the bool and int64_t overloads
  // equally well and not compile. It also adds the check for finite values.
  void putNumber(const char* key, double value) { object[key] = finite(value); }
  void putDate(const char* key, AgentDate value) { object[key] = finite(value - agentReferenceDateOffset); }
  void put(const char* key, json value) { object[key] = std::move(value); }

  template <typename T>
  void put(const char* key, const std::optional<T>& value) {
    if (value) put(key, *value);
  }
  void putNumber(const char* key, const std::optional<double>& value) {
    if (value) putNumber(key, *value);
  }
  void putDate(const char* key, const std::optional<AgentDate>& value) {
    if (value) putDate(key, *value);
  }

  // JSON has no form for NaN or infinity, and the library would write null for them. Read back,
  // that would look like a missing value, so the encoding fails instead. Static, so that list
  // elements can be checked without going through a key.
  static double finite(double value) {
    if (!std::isfinite(value)) throw EncodeError{};
    return value;
  }
};

json encodeSubagent(const AgentSubagent& agent) {
  Writer w;
  w.put("id", agent.id);
  w.put("type", agent.type);
  w.putDate("started", agent.started);
  // A running sub-agent has no "ended" key, and reading it back gives a running one again.
  w.putDate("ended", agent.ended);
  w.put("tool", agent.tool);
  w.put("detail", agent.detail);
  w.put("message", agent.message);
  return w.object;
}

json encodeQuestion(const AgentCodexQuestion& question) {
  json items = json::array();
  for (const auto& item : question.items) {
    json options = json::array();
    // The library turns a braced list of pairs that each begin with a string into an object, so
    // each option becomes an object with two keys.
    for (const auto& option : item.options) options.push_back({{"label", option.label}, {"detail", option.detail}});
    items.push_back({{"text", item.text}, {"options", std::move(options)}, {"multi", item.multi}});
  }
  return {{"id", question.id}, {"text", question.text}, {"items", std::move(items)}};
}

json encodeOrigin(const AgentNoticeOrigin& origin) {
  Writer w;
  // With no value set, the result is an empty object, not null, so the origin's presence survives
  // a round trip.
  w.put("originator", origin.originator);
  w.put("threadSource", origin.threadSource);
  w.put("parent", origin.parent);
  w.put("cwd", origin.cwd);
  return w.object;
}

// A field added to AgentSession has to be added both here and in decodeSession; otherwise it is
// silently lost in a round trip.
json encodeSession(const AgentSession& s) {
  Writer w;
  w.put("id", s.id);
  w.put("source", s.source);
  w.put("cwd", s.cwd);
  // The explicit std::string selects the text overload. decodeSession accepts exactly these names.
  w.put("status", std::string(agentStatusName(s.status)));
  w.put("prompt", s.prompt);
  w.put("firstPrompt", s.firstPrompt);
  w.put("tool", s.tool);
  w.put("detail", s.detail);
  w.put("terminal", s.terminal);
  w.put("bundle", s.bundle);
  w.put("tty", s.tty);
  w.put("itermSession", s.itermSession);
  w.put("focusURL", s.focusURL);
  // Testing the optional, not the list's size, keeps an empty list as [] and so distinct from an
  // absent one.
  if (s.hostPids) w.put("hostPids", json(*s.hostPids));
  w.put("transcript", s.transcript);
  w.put("title", s.title);
  w.put("permissionMode", s.permissionMode);
  if (s.cycleModes) w.put("cycleModes", json(*s.cycleModes));
  w.putDate("started", s.started);
  w.putDate("updated", s.updated);
  w.putDate("active", s.active);
  if (s.subagents) {
    json list = json::array();
    for (const auto& agent : *s.subagents) list.push_back(encodeSubagent(agent));
    w.put("subagents", std::move(list));
  }
  w.put("taskId", s.taskId);
  w.put("host", s.host);
  w.putDate("turnStarted", s.turnStarted);
  // Built element by element so that each length passes the finite check, which converting the
  // vector in one step would skip.
  if (s.turnDurations) {
    json list = json::array();
    for (double d : *s.turnDurations) list.push_back(Writer::finite(d));
    w.put("turnDurations", std::move(list));
  }
  w.put("danger", s.danger);
  w.putDate("screenControl", s.screenControl);
  if (s.waitParameters) w.put("waitParameters", json(*s.waitParameters));
  w.put("lastMessage", s.lastMessage);
  w.put("reply", s.reply);
  // Nested records are encoded only when present; their optional has to be opened here because the
  // encode functions take the plain struct.
  if (s.codexQuestion) w.put("codexQuestion", encodeQuestion(*s.codexQuestion));
  w.putNumber("costUSD", s.costUSD);
  w.putNumber("contextPercent", s.contextPercent);
  w.putDate("spanStart", s.spanStart);
  w.putDate("spanEnd", s.spanEnd);
  w.put("spanBlock", s.spanBlock);
  w.put("stepPrompt", s.stepPrompt);
  w.put("root", s.root);
  w.put("hidden", s.hidden);
  w.put("model", s.model);
  if (s.noticeOrigin) w.put("noticeOrigin", encodeOrigin(*s.noticeOrigin));
  w.put("fenwaRun", s.fenwaRun);
  w.put("site", s.site);
  w.put("url", s.url);
  w.put("browserTabId", s.browserTabId);
  w.put("browserWindowId", s.browserWindowId);
  w.put("browserTabFocused", s.browserTabFocused);
  w.put("browserBridge", s.browserBridge);
  return w.object;
}

}  // namespace

std::optional<json> agentSessionToJSON(const AgentSession& session) {
  try {
    // An EncodeError drops the whole session, so the caller never sees a partly filled object.
    return encodeSession(session);
  } catch (const EncodeError&) {
    return std::nullopt;
  }
}

std::optional<AgentSession> agentSessionFromJSON(const json& value, std::string* error) {
  try {
    return decodeSession(value);
  } catch (const DecodeError& e) {
    // `error` may be null and is left untouched on success. The fixed text stands for a top-level
    // value that is not an object; a nested one gives its context, such as "subagents.".
    if (error) *error = e.key.empty() ? "not an object" : e.key;
    return std::nullopt;
  }
}

}  // namespace nimbar
