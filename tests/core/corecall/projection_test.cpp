/*
 * Pins down projectNimbarJson, which takes a timer snapshot as JSON text and returns the display
 * state as JSON text. A table drives most of it: each row's request goes through the call, and
 * either the returned text or the detail of the thrown CoreError is compared exactly. Two further
 * tests cover checks on the request as a whole: its length in bytes, and its encoding, which fails
 * with CoreInternalError instead. The calls share no state, so rows can be added or reordered
 * freely.
 */
#include "core/corecall/core_call.h"

#include <gtest/gtest.h>

#include <string>

using nimbar::CoreError;
using nimbar::projectNimbarJson;

namespace {

// One table row. Rows that leave out the last initializer get error = false and so expect a
// result.
struct ProjectionCase {
  const char* name;
  std::string request;
  std::string response;  // exact text, or the error detail when `error`
  bool error = false;
};

// Builds a running snapshot at nowMs 1000000 with a 1500000 ms duration. The rest is pasted in
// before the closing brace, so it must be empty or start with a comma; empty gives a snapshot with
// no deadline.
std::string running(const std::string& rest) {
  return R"({"nowMs":1000000,"remainingMs":1500000,"durationMs":1500000,"status":"running")" + rest + "}";
}

}  // namespace

TEST(Projection, TableOfRequests) {
  // Expected when the JSON reads well but its values are refused: an unknown status, a duration
  // outside 1 to 10800000, or a running timer with a missing or null deadline.
  const std::string snap = "Invalid nimbar timer snapshot";
  // Expected when the text itself or a field's type is refused, which includes a missing required
  // key, a repeated key even if unknown, and an integer that doesn't fit in 64 bits.
  const std::string bad = "Invalid nimbar JSON";
  // Valid by itself, so the rows that append a NUL to it can fail only because of what follows the
  // object.
  const std::string idle = R"({"nowMs":0,"remainingMs":0,"durationMs":5,"status":"idle"})";
  // While running, the time left is deadline minus nowMs, held between 0 and the duration;
  // remainingMs is not what counts. The break row has 1059001 - 1000000 = 59001 ms left, so
  // progress is 1 - 59001/1500000 = 0.960666, and the clock rounds up to 60 seconds, "01:00". A
  // meeting is soon at 300000 ms but not at 300001 or -1. Strings holding a NUL are built with an
  // explicit length, since a plain literal would end at the NUL.
  const ProjectionCase cases[] = {
      {"fresh focus round", running(R"(,"deadline":2500000)"),
       R"({"phase":"focus","remainingMs":1500000,"progress":0.0,"clock":"25:00","meetingInMs":null,"meetingSoon":false})"},
      {"deadline in the past completes", running(R"(,"deadline":5)"),
       R"({"phase":"complete","remainingMs":0,"progress":1.0,"clock":"00:00","meetingInMs":null,"meetingSoon":false})"},
      {"deadline beyond the duration is capped", running(R"(,"deadline":999999999)"),
       R"({"phase":"focus","remainingMs":1500000,"progress":0.0,"clock":"25:00","meetingInMs":null,"meetingSoon":false})"},
      {"break round rests", running(R"(,"deadline":1059001,"breakMode":true)"),
       R"({"phase":"rest","remainingMs":59001,"progress":0.960666,"clock":"01:00","meetingInMs":null,"meetingSoon":false})"},
      {"a started second counts whole", running(R"(,"deadline":1000001)"),
       R"({"phase":"focus","remainingMs":1,"progress":0.9999993333333334,"clock":"00:01","meetingInMs":null,"meetingSoon":false})"},
      {"paused break is interrupted",
       R"({"nowMs":0,"remainingMs":59000,"durationMs":60000,"status":"paused","breakMode":true,"deadline":null})",
       R"({"phase":"interrupted","remainingMs":59000,"progress":0.01666666666666672,"clock":"00:59","meetingInMs":null,"meetingSoon":false})"},
      {"idle keeps at most the duration, extra keys ignored",
       R"( {"title":{"x":[1,2.5]},"nowMs":0,"remainingMs":9000,"durationMs":6000,"status":"idle"} )",
       R"({"phase":"ready","remainingMs":6000,"progress":0.0,"clock":"00:06","meetingInMs":null,"meetingSoon":false})"},
      {"three hours", R"({"nowMs":0,"remainingMs":10800000,"durationMs":10800000,"status":"idle"})",
       R"({"phase":"ready","remainingMs":10800000,"progress":0.0,"clock":"180:00","meetingInMs":null,"meetingSoon":false})"},
      {"meeting in exactly five minutes", R"({"nowMs":100,"remainingMs":0,"durationMs":1,"status":"idle","meetingStartMs":300100})",
       R"({"phase":"ready","remainingMs":0,"progress":1.0,"clock":"00:00","meetingInMs":300000,"meetingSoon":true})"},
      {"meeting one millisecond later", R"({"nowMs":100,"remainingMs":0,"durationMs":1,"status":"idle","meetingStartMs":300101})",
       R"({"phase":"ready","remainingMs":0,"progress":1.0,"clock":"00:00","meetingInMs":300001,"meetingSoon":false})"},
      {"meeting already begun", R"({"nowMs":100,"remainingMs":0,"durationMs":1,"status":"idle","meetingStartMs":99})",
       R"({"phase":"ready","remainingMs":0,"progress":1.0,"clock":"00:00","meetingInMs":-1,"meetingSoon":false})"},
      {"extreme deadline saturates", R"({"nowMs":-9223372036854775808,"deadline":9223372036854775807,"remainingMs":0,"durationMs":5,"status":"running"})",
       R"({"phase":"focus","remainingMs":5,"progress":0.0,"clock":"00:01","meetingInMs":null,"meetingSoon":false})"},
      {"running without deadline", running(""), snap, true},
      {"running with null deadline", running(R"(,"deadline":null)"), snap, true},
      {"zero duration", R"({"nowMs":0,"remainingMs":0,"durationMs":0,"status":"idle"})", snap, true},
      {"duration too long", R"({"nowMs":0,"remainingMs":0,"durationMs":10800001,"status":"idle"})", snap, true},
      {"negative remaining", R"({"nowMs":0,"remainingMs":-1,"durationMs":5,"status":"idle"})", snap, true},
      {"remaining too long", R"({"nowMs":0,"remainingMs":10800001,"durationMs":5,"status":"idle"})", snap, true},
      {"status case matters", R"({"nowMs":0,"remainingMs":0,"durationMs":5,"status":"Running","deadline":1})", snap, true},
      {"unknown status", R"({"nowMs":0,"remainingMs":0,"durationMs":5,"status":"stopped"})", snap, true},
      {"fractional number", R"({"nowMs":0,"remainingMs":1500000.5,"durationMs":5,"status":"idle"})", bad, true},
      {"exponent number", R"({"nowMs":1e3,"remainingMs":0,"durationMs":5,"status":"idle"})", bad, true},
      {"number as text", R"({"nowMs":"0","remainingMs":0,"durationMs":5,"status":"idle"})", bad, true},
      {"beyond 64 bits", R"({"nowMs":9223372036854775808,"remainingMs":0,"durationMs":5,"status":"idle"})", bad, true},
      {"missing required key", R"({"nowMs":0,"durationMs":5,"status":"idle"})", bad, true},
      {"key given twice", R"({"nowMs":0,"nowMs":1,"remainingMs":0,"durationMs":5,"status":"idle"})", bad, true},
      {"unknown key twice", R"({"x":0,"x":1,"nowMs":0,"remainingMs":0,"durationMs":5,"status":"idle"})", bad, true},
      {"trailing text", R"({"nowMs":0,"remainingMs":0,"durationMs":5,"status":"idle"} x)", bad, true},
      {"array instead of object", R"([1,2])", bad, true},
      {"break mode as number", R"({"nowMs":0,"remainingMs":0,"durationMs":5,"status":"idle","breakMode":1})", bad, true},
      {"empty text", "", bad, true},
      {"NUL right after the object", idle + std::string(1, '\0'), bad, true},
      {"NUL after white space", idle + std::string(" \0", 2), bad, true},
      {"NUL followed by text", idle + std::string("\0 x", 3), bad, true},
  };
  for (const auto& c : cases) {
    // Puts the row's name into failure messages, which would otherwise point at the same few lines
    // for the whole table.
    SCOPED_TRACE(c.name);
    if (c.error) {
      try {
        projectNimbarJson(c.request);
        // Non-fatal, so the remaining rows still run. A throw of another type is not caught here
        // and ends the test as failed.
        ADD_FAILURE() << "no error";
      } catch (const CoreError& e) {
        EXPECT_EQ(e.detail(), c.response);
      }
    } else {
      // Compared as text, not as parsed JSON, so key order and number format count too: 0.0 must
      // not become 0.
      EXPECT_EQ(projectNimbarJson(c.request), c.response);
    }
  }
}

TEST(Projection, SizeLimitIsExactly64KiB) {
  const std::string body = R"({"nowMs":0,"remainingMs":0,"durationMs":5,"status":"idle"})";
  // Pads with spaces, which JSON allows after the object, so only the length is under test: 58
  // bytes of body plus 65478 spaces make 65536.
  std::string fits = body + std::string(65536 - body.size(), ' ');
  ASSERT_EQ(fits.size(), 65536u);
  EXPECT_NO_THROW(projectNimbarJson(fits));
  try {
    // One more space gives 65537 bytes, and the size message rather than the JSON one shows which
    // check refused it.
    projectNimbarJson(fits + " ");
    FAIL() << "no error";
  } catch (const CoreError& e) {
    EXPECT_EQ(e.detail(), "Nimbar request is too large");
  }
}

TEST(Projection, TextThatIsNotUtf8IsAnUnreadableArgument) {
  try {
    // The byte 0xff never occurs in UTF-8, so this text cannot be passed on as a string, whatever
    // its JSON looks like.
    projectNimbarJson("{\"status\":\"\xff\"}");
    FAIL() << "no error";
  } catch (const nimbar::CoreInternalError& e) {
    EXPECT_EQ(e.kind(), nimbar::CoreInternalError::Case::corePanic);
    // Looks only for the argument's name, leaving the rest of the wording free to change.
    EXPECT_NE(e.message().find("request"), std::string::npos);
  }
}
