/*
 * Checks how snapshots and projections are decoded from JSON, and what is derived from the decoded
 * records. A full snapshot is built once per case, changed in one respect, written as text and
 * decoded; an unacceptable value must empty the whole result, not only its own field. Encoding is
 * checked by sending a record out and in again. Projections have five required fields and are
 * decoded from handwritten text, so their table also covers broken JSON, number forms and repeated
 * members. Task colours and texts depend on the process-wide colours and language, which the test
 * sets before reading them.
 */
#include "core/gui/colors.h"
#include "core/language.h"
#include "core/gui/pixels.h"
#include "core/snapshot.h"
#include "temp_home.h"

#include <gtest/gtest.h>

using namespace nimbar;
using nlohmann::json;

namespace {

// Holds just the required members, so whatever a test adds is optional. It is also the base that
// fullSnapshot extends, and a new required member has to be added here first.
json minimalSnapshot() {
  return json::parse(R"({"revision": 4, "tasks": [], "notes": [], "ideas": [], "enabled": true,
    "calendarGranted": false, "rounds": 2, "focusMs": 90, "events": []})");
}

// Leaves out overdue, stepIds and rememberedStep, which are optional; a test that wants them adds
// them to the result.
json task(const std::string& id) {
  return {{"id", id},        {"title", "T"}, {"projectId", "p"}, {"project", "P"},
          {"priority", 2},   {"estimate", 30}, {"due", ""},      {"done", false},
          {"today", true},   {"steps", json::array({"one"})},   {"notes", ""},
          {"focusMs", 1000}};
}

// Has the seven required colours but neither fg nor surface, the optional ones. Giving fg to one
// copy is therefore enough to make two tones differ.
json tone() {
  return {{"green", "#000001"}, {"blue", "#000002"}, {"purple", "#000003"}, {"orange", "#000004"},
          {"red", "#000005"},   {"cyan", "#000006"}, {"info", "#000007"}};
}

// A snapshot that carries every record, every optional present.
json fullSnapshot() {
  auto s = minimalSnapshot();
  auto t = task("t1");
  // Only the first task gets the optional members. The second stays plain, so one snapshot covers
  // them both present and absent.
  t["overdue"] = false;
  t["stepIds"] = {"s1"};
  t["rememberedStep"] = "one";
  s["tasks"] = {t, task("t2")};
  // In "see task" the link runs from 4 to 8, which marks the word "task" with the end exclusive.
  // The extra level of braces makes an array holding one object instead of the object itself.
  s["notes"] = {{{"id", "n1"},
                 {"text", "see task"},
                 {"at", "2026-01-02T03:04:05.678Z"},
                 {"links", {{{"start", 4}, {"end", 8}, {"targetId", "task:t1"}}}},
                 {"images", {"a.png"}}}};
  s["ideas"] = {"idea"};
  s["timer"] = {{"id", "r1"},          {"title", "Write"},     {"status", "running"},
                {"mode", "focus"},      {"deadline", 1.7e12},   {"remainingMs", 60000},
                {"durationMs", 1500000}, {"target", {{"taskId", "t1"}}}};
  // The empty target is deliberate test data: a target needs no taskId, whereas the timer above
  // carries one.
  s["lastResult"] = {{"id", "r0"}, {"mode", "short-break"}, {"durationMs", 300000},
                     {"endedAt", 5}, {"title", "Rest"}, {"target", json::object()}};
  s["lastRecord"] = {{"title", "Write"}, {"durationMs", 1500000}, {"id", "rec"}};
  // The fractional endMin must decode too, so event minutes are not limited to whole numbers.
  s["events"] = {{{"id", "e1"}, {"title", "Meet"}, {"startMin", 600}, {"endMin", 630.5}}};
  s["locale"] = "en-GB";
  s["imageDirs"] = {"/tmp/img"};
  s["theme"] = {{"dark", tone()}, {"light", tone()}};
  s["theme"]["light"]["fg"] = "#ffffff";
  s["agenda"] = {{{"id", "a1"}, {"title", "Lunch"}, {"date", "2026-01-02"}, {"startMin", 720},
                  {"endMin", 780}, {"allDay", false}, {"color", "#ff0000"}, {"local", true}}};
  return s;
}

}  // namespace

TEST(Snapshot, StrictDecodingRejectsTheWholeSnapshot) {
  struct Case {
    const char* what;
    // Edits the snapshot in place. Each case receives a freshly built one, so a change cannot leak
    // into the next row.
    std::function<void(json&)> change;
    bool accepted;
  };
  // Null counts as absent for an optional member but fails a required one. An integer field takes
  // 3.0, refuses 3.5, and refuses 9223372036854775808, which is one more than the largest signed
  // 64-bit value. A malformed colour passes because a tone keeps colours as text, and parsing them
  // is left to NimbarColors.
  const Case cases[] = {
      {"unchanged", [](json&) {}, true},
      {"unknown keys anywhere", [](json& s) { s["future"] = 1; s["tasks"][0]["x"] = {1}; s["theme"]["dark"]["y"] = 2; }, true},
      {"null optional timer", [](json& s) { s["timer"] = nullptr; }, true},
      {"null optional inside a task", [](json& s) { s["tasks"][0]["overdue"] = nullptr; }, true},
      {"integral float revision", [](json& s) { s["revision"] = 3.0; }, true},
      {"integer focusMs", [](json& s) { s["focusMs"] = 90; }, true},
      {"fractional focusMs", [](json& s) { s["focusMs"] = 90.5; }, true},
      {"fractional revision", [](json& s) { s["revision"] = 3.5; }, false},
      {"revision beyond 64 bits", [](json& s) { s["revision"] = 9223372036854775808ull; }, false},
      {"revision as text", [](json& s) { s["revision"] = "3"; }, false},
      {"flag as number", [](json& s) { s["enabled"] = 1; }, false},
      {"number as flag", [](json& s) { s["focusMs"] = true; }, false},
      {"null required", [](json& s) { s["rounds"] = nullptr; }, false},
      {"missing events", [](json& s) { s.erase("events"); }, false},
      {"timer without status", [](json& s) { s["timer"].erase("status"); }, false},
      {"optional of the wrong type", [](json& s) { s["locale"] = 5; }, false},
      {"one task lacking focusMs", [](json& s) { s["tasks"][1].erase("focusMs"); }, false},
      {"null element of a list", [](json& s) { s["ideas"] = {"a", nullptr}; }, false},
      {"link without targetId", [](json& s) { s["notes"][0]["links"][0].erase("targetId"); }, false},
      {"theme with only dark", [](json& s) { s["theme"].erase("light"); }, false},
      {"tone without info", [](json& s) { s["theme"]["dark"].erase("info"); }, false},
      {"malformed colour text", [](json& s) { s["theme"]["dark"]["red"] = "nope"; }, true},
      {"agenda item without local", [](json& s) { s["agenda"][0].erase("local"); }, true},
      {"agenda item without color", [](json& s) { s["agenda"][0].erase("color"); }, false},
      {"result without mode", [](json& s) { s["lastResult"].erase("mode"); }, false},
      {"target taskId as number", [](json& s) { s["timer"]["target"]["taskId"] = 1; }, false},
      {"tasks as an object", [](json& s) { s["tasks"] = json::object(); }, false},
  };
  for (const auto& c : cases) {
    auto s = fullSnapshot();
    c.change(s);
    // Decoding from the dumped text exercises the parser as well as the field checks.
    EXPECT_EQ(decodeNimbarSnapshot(s.dump()).has_value(), c.accepted) << c.what;
  }
  // The three texts fail for different reasons: required members missing, not an object, not JSON.
  // In each case the answer is an empty optional.
  EXPECT_FALSE(decodeNimbarSnapshot("{}"));
  EXPECT_FALSE(decodeNimbarSnapshot("[]"));
  EXPECT_FALSE(decodeNimbarSnapshot("not json"));
  // Otherwise valid, but a text that is not UTF-8.
  auto text = minimalSnapshot().dump();
  // Dropping the closing brace lets a member be appended by hand. This is needed because dump()
  // throws on a text that is not UTF-8.
  text.pop_back();
  // Shows that the spliced text is well formed, so the refusal below can only come from the byte
  // 0xFF, which never occurs in UTF-8.
  EXPECT_TRUE(decodeNimbarSnapshot(text + ",\"locale\":\"ok\"}"));
  EXPECT_FALSE(decodeNimbarSnapshot(text + ",\"locale\":\"\xff\"}"));
}

TEST(Snapshot, SmallestSnapshotLeavesOptionalsAbsent) {
  auto s = decodeNimbarSnapshot(minimalSnapshot().dump());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->revision, 4);
  // The source says 90, an integer in JSON, and the field is a double.
  EXPECT_EQ(s->focusMs, 90.0);
  EXPECT_FALSE(s->timer || s->lastResult || s->lastRecord || s->locale || s->imageDirs || s->theme || s->agenda);
  // The empty snapshot is the state before anything has been decoded into it: revision 0, flags
  // off and no optional present.
  const auto& empty = NimbarSnapshot::empty();
  EXPECT_EQ(empty.revision, 0);
  EXPECT_FALSE(empty.enabled || empty.calendarGranted || empty.timer || empty.theme);
}

TEST(Snapshot, EncodesBackWithTheFieldNames) {
  auto original = fullSnapshot();
  auto decoded = decodeNimbarSnapshotJson(original);
  ASSERT_TRUE(decoded);
  auto encoded = encodeNimbarSnapshot(*decoded);
  // Numbers may change form (90 -> 90.0); compare through a second decode.
  auto again = decodeNimbarSnapshotJson(encoded);
  ASSERT_TRUE(again);
  // A member lost by the first decode would be absent from both sides and go unnoticed here. The
  // checks that follow therefore look up single names and values from the original.
  EXPECT_EQ(encodeNimbarSnapshot(*again), encoded);
  EXPECT_EQ(encoded["tasks"][0]["rememberedStep"], "one");
  EXPECT_EQ(encoded["notes"][0]["links"][0]["targetId"], "task:t1");
  EXPECT_EQ(encoded["timer"]["target"]["taskId"], "t1");
  // An absent optional is left out of the JSON, not written as null.
  EXPECT_FALSE(encoded["tasks"][1].contains("overdue"));
  EXPECT_FALSE(encoded["theme"]["dark"].contains("fg"));
  EXPECT_EQ(encoded["theme"]["light"]["fg"], "#ffffff");
}

TEST(Snapshot, ToneAndAgendaEquality) {
  auto s = decodeNimbarSnapshotJson(fullSnapshot());
  ASSERT_TRUE(s);
  NimbarTone a = s->theme->dark, b = a;
  EXPECT_EQ(a, b);
  b.surface = "#000000";
  EXPECT_NE(a, b);
  EXPECT_NE(s->theme->dark, s->theme->light);  // light carries fg
  // The built item repeats the decoded values except local, which is true in the JSON. That one
  // field must make the two unequal, and clearing it below must make them equal.
  NimbarAgendaItem item = (*s->agenda)[0], built{"a1", "Lunch", "2026-01-02", 720, 780, false, "#ff0000", std::nullopt};
  EXPECT_NE(item, built);
  item.local.reset();
  EXPECT_EQ(item, built);
}

TEST(Snapshot, TaskColourAndActions) {
  test::TempHome home;
  setNimbarColors(NimbarColors(NimbarTone::fallback()));
  const auto& colors = nimbarColors();
  struct Case {
    std::optional<bool> overdue;
    const char* id;
    QColor expected;
  };
  // These are copies taken under the fallback tone. The order matters, because the low two bits of
  // the hash, 0 to 3, are the index: "b" hashes to 315, and 315 & 3 = 3 picks orange.
  const QColor cycle[] = {colors.purple, colors.blue, colors.green, colors.orange};
  // An overdue task is red whatever its id. False and absent are treated alike and both fall
  // through to the cycle.
  const Case cases[] = {
      {true, "a", colors.red},
      {false, "a", cycle[hash("a") & 3]},
      {std::nullopt, "a", cycle[hash("a") & 3]},
      {std::nullopt, "b", cycle[hash("b") & 3]},
  };
  for (const auto& c : cases) {
    NimbarTask t;
    t.id = c.id;
    t.overdue = c.overdue;
    EXPECT_EQ(nimbarTaskColor(t), c.expected) << c.id;
  }
  // "a" hashes to 314, 314 & 3 = 2: green.
  NimbarTask a;
  a.id = "a";
  EXPECT_EQ(nimbarTaskColor(a), colors.green);
  NimbarTheme theme{NimbarTone::fallback(), NimbarTone::fallback()};
  // Only the dark green changes, and false selects the dark tone. The task is the same object as
  // before, so a new answer shows that the colour is looked up at the time of the call.
  theme.dark.green = "#123456";
  setNimbarColors(NimbarColors(nimbarToneFor(theme, false)));
  EXPECT_EQ(nimbarTaskColor(a), colorFromHex(0x123456));  // recoloured with the theme
  // The current colours outlast this test, so the fallback set goes back for tests that run later
  // in the same process.
  setNimbarColors(NimbarColors(NimbarTone::fallback()));

  setNimbarEnglish(true);
  // A task without steps offers one ready-made sentence in the language set at the time of the
  // call; a task with steps offers those steps unchanged.
  EXPECT_EQ(a.actions(), std::vector<std::string>{"Spend two minutes getting started"});
  setNimbarEnglish(false);
  EXPECT_EQ(a.actions(), std::vector<std::string>{"先花两分钟开个头"});
  a.steps = {"x", "y"};
  EXPECT_EQ(a.actions(), a.steps);
}

// The projection's strict rules, case by case: a member given twice counts
// by its last value, other members are skipped whatever they hold, numbers
// of every JSON kind are read, anything else fails the whole answer.
TEST(Projection, StrictRulesTable) {
  // The three members a row usually leaves alone, all well formed. The closing brace is missing so
  // that a row can put text after them or leave the object open.
  const std::string rest = R"("progress":0.5,"clock":"00:01","meetingSoon":true)";
  struct Case {
    std::string text;
    bool accepted;
    // For a refused row this and remainingMs are fillers; the loop moves on before comparing them.
    std::string phase;
    double remainingMs;
  };
  // The brackets are balanced, so this is valid JSON, yet the row using it must fail: skipping an
  // unknown member does not extend to nesting 600 levels deep.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // A wrong kind matters only in the last of repeated members: 7 then "c" passes, "a" then null
  // fails. Numbers end up as doubles, so 1e999 is refused as too large while 1e-400 shrinks to 0,
  // and 18446744073709551615 rounds to the same double as the number after it. Forms outside the
  // JSON grammar, such as 01, 1. or +1, fail, as does a raw tab inside a text.
  const Case cases[] = {
      {R"({"phase":"focus","remainingMs":1000,)" + rest + "}", true, "focus", 1000},
      {R"({"phase":"rest","remainingMs":-2.5e3,)" + rest + "}", true, "rest", -2500},
      {R"({"phase":"focus","remainingMs":18446744073709551615,)" + rest + "}", true, "focus", 18446744073709551615.0},
      {R"({"phase":"a","phase":"b","remainingMs":1,)" + rest + "}", true, "b", 1},
      {R"({"phase":"a","phase":null,"remainingMs":1,)" + rest + "}", false, "", 0},
      {R"({"phase":7,"phase":"c","remainingMs":1,)" + rest + "}", true, "c", 1},
      {R"({"extra":{"phase":"x","remainingMs":"no"},"list":[1,{"clock":2}],"phase":"d","remainingMs":3,)" + rest + "}",
       true, "d", 3},
      {R"({"phase":"d","remainingMs":3,"x":)" + deep + "," + rest + "}", false, "", 0},
      {R"({"phase":{"v":"focus"},"remainingMs":1,)" + rest + "}", false, "", 0},
      {R"({"phase":["focus"],"remainingMs":1,)" + rest + "}", false, "", 0},
      {R"({"phase":"focus","remainingMs":true,)" + rest + "}", false, "", 0},
      {R"({"phase":"focus","remainingMs":null,)" + rest + "}", false, "", 0},
      {R"({"phase":"focus","remainingMs":1,"progress":0.5,"clock":"00:01","meetingSoon":1})", false, "", 0},
      {R"({"phase":"focus","remainingMs":1,"progress":0.5,"clock":5,"meetingSoon":true})", false, "", 0},
      {R"([{"phase":"focus","remainingMs":1,)" + rest + "}]", false, "", 0},
      {R"({"phase":"focus","remainingMs":1,)" + rest + "} {}", false, "", 0},
      {R"({"phase":"focus","remainingMs":1,)" + rest, false, "", 0},
      {R"({"phase":"focus","remainingMs":1e999,)" + rest + "}", false, "", 0},
      {R"( { "phase" : "focus" , "remainingMs" : 4 ,)" + rest + " } ", true, "focus", 4},
      {R"({"phase":"fo\u0063us","remainingMs":5,)" + rest + "}", true, "focus", 5},
      {R"({"ph\u0061se":"e","remainingMs":5,)" + rest + "}", true, "e", 5},
      {R"({"phase":"焦点","remainingMs":5,)" + rest + "}", true, "焦点", 5},
      {R"({"phase":"focus","remainingMs":-0,)" + rest + "}", true, "focus", 0},
      {R"({"phase":"focus","remainingMs":-9223372036854775808,)" + rest + "}", true, "focus", -9223372036854775808.0},
      {R"({"phase":"focus","remainingMs":18446744073709551616,)" + rest + "}", true, "focus", 18446744073709551616.0},
      {R"({"phase":"focus","remainingMs":1.5E3,)" + rest + "}", true, "focus", 1500},
      {R"({"phase":"focus","remainingMs":1e-400,)" + rest + "}", true, "focus", 0},
      {R"({"phase":"focus","remainingMs":01,)" + rest + "}", false, "", 0},
      {R"({"phase":"focus","remainingMs":1.,)" + rest + "}", false, "", 0},
      {R"({"phase":"focus","remainingMs":.5,)" + rest + "}", false, "", 0},
      {R"({"phase":"focus","remainingMs":+1,)" + rest + "}", false, "", 0},
      {R"({"phase":"focus","remainingMs":1e,)" + rest + "}", false, "", 0},
      {R"({"phase":nul,"remainingMs":1,)" + rest + "}", false, "", 0},
      {R"({"phase":"focus","remainingMs":1,)" + rest + ",}", false, "", 0},
      {R"({"phase":"focus" "remainingMs":1,)" + rest + "}", false, "", 0},
      {R"({"phase":"a	b","remainingMs":1,)" + rest + "}", false, "", 0},
      {"{}", false, "", 0},
      {R"("focus")", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    const auto p = decodeNimbarProjection(c.text);
    // A mismatch ends the test here, before an empty result could be read. The message is cut to
    // 120 bytes because the deeply nested row alone is over 1200.
    ASSERT_EQ(p.has_value(), c.accepted) << c.text.substr(0, 120);
    if (!p) continue;
    EXPECT_EQ(p->phase, c.phase) << c.text;
    EXPECT_EQ(p->remainingMs, c.remainingMs) << c.text;
    // Accepted rows all end with the shared members, so these three values are the same for each
    // of them.
    EXPECT_EQ(p->progress, 0.5);
    EXPECT_EQ(p->clock, "00:01");
    EXPECT_TRUE(p->meetingSoon);
  }
}

TEST(Projection, AllFiveFieldsRequired) {
  auto p = decodeNimbarProjection(
      R"({"phase":"focus","remainingMs":1000,"progress":0.5,"clock":"00:01","meetingSoon":false})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->clock, "00:01");
  // Leaves out meetingSoon alone; a missing flag is not taken as false.
  EXPECT_FALSE(decodeNimbarProjection(R"({"phase":"focus","remainingMs":1000,"progress":0.5,"clock":"00:01"})"));
  // A number written as text is not converted, so "1" fails although 1 would pass.
  EXPECT_FALSE(decodeNimbarProjection(
      R"({"phase":"focus","remainingMs":"1","progress":0.5,"clock":"00:01","meetingSoon":false})"));
}
