// Screen sharing as PipeWire shows it: the rule on pw-dump's objects, and
// the watch reading a stand-in pw-dump on PATH in the background.
#include "platform/screen_cast_watch.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace nimbar {
namespace {

using nlohmann::json;

// Builds one entry of pw-dump's list, with state and props under "info". The id is the same each
// time, so a list of several nodes repeats it.
json node(const std::string& state, json props) {
  // nlohmann turns a brace list into an object when each element is a pair starting with a string,
  // so these nest as objects and not as arrays.
  return {{"id", 61}, {"type", "PipeWire:Interface:Node"}, {"info", {{"state", state}, {"props", std::move(props)}}}};
}

// What the portal's screen-cast stream of a wlroots desktop looks like.
json portalStream(const std::string& state) {
  return node(state, {{"media.class", "Video/Source"}, {"media.name", "xdpw-stream-KcbHpC"},
                      {"node.name", "xdg-desktop-portal-wlr"}, {"stream.is-live", true}});
}

TEST(ScreenCast, OnlyARunningScreenStreamCounts) {
  // Has the same media class as the portal's stream and is running too, so class and state alone
  // can't decide; only the other properties differ.
  const json camera = node("running", {{"media.class", "Video/Source"}, {"device.api", "v4l2"},
                                       {"node.name", "v4l2_input.pci-0000_00_14.0-usb-0_1_1.0"}});
  const json capture = node("running", {{"media.class", "Stream/Input/Video"}, {"media.role", "Screen"},
                                        {"media.name", "OBS Studio"}});
  // Matches the recorder above in class and state, but its role is Camera instead of Screen.
  const json cameraCapture = node("running", {{"media.class", "Stream/Input/Video"}, {"media.role", "Camera"}});
  const json producer = node("running", {{"media.class", "Stream/Output/Video"}, {"media.name", "screen cast"}});
  const json sound = node("running", {{"media.class", "Audio/Sink"}});
  const json client = {{"id", 3}, {"type", "PipeWire:Interface:Client"}, {"info", {{"props", json::object()}}}};
  struct Case {
    const char* name;
    json dump;
    bool cast;
  };
  // State decides for the portal's stream: running counts, suspended and idle don't. The last two
  // rows hold wrong shapes: an object in place of the list, a number, a string, an empty object
  // and a node whose props are an array. nlohmann throws on access with the wrong type, so the
  // rule has to check types before it reads.
  const Case cases[] = {
      {"a portal stream someone reads", json::array({client, sound, portalStream("running")}), true},
      {"a portal stream nobody reads yet", json::array({portalStream("suspended"), portalStream("idle")}), false},
      {"a compositor's own stream read", json::array({producer}), true},
      {"a recorder capturing the screen", json::array({capture}), true},
      {"a camera in use", json::array({camera, cameraCapture}), false},
      {"nothing but sound", json::array({sound, client}), false},
      {"no list", json::object(), false},
      {"odd entries", json::array({1, "x", json::object(), node("running", json::array())}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(pipeWireScreenCast(c.dump), c.cast) << c.name;
}

TEST(ScreenCast, TheWatchReadsPwDumpInTheBackground) {
  test::TempHome home;
  const auto bin = home / "bin";
  const auto dumpFile = home / "dump.json";
  std::filesystem::create_directories(bin);
  // The script prints whatever the dump file holds at that moment, so rewriting the file changes
  // what the next read sees. The quotes keep the path one word for the shell.
  test::writeText(bin / "pw-dump", "#!/bin/sh\nexec cat '" + dumpFile.string() + "'\n");
  ::chmod((bin / "pw-dump").c_str(), 0755);
  // Copied before the first setenv, which may invalidate getenv's pointer.
  const std::string path = std::getenv("PATH");

  // Without pw-dump nothing can be told: not shared.
  ::setenv("PATH", (home / "empty").c_str(), 1);
  // PATH names a folder that was never created, so no pw-dump is found. The answer is nullopt,
  // which stays distinct from a false that was really read.
  EXPECT_EQ(readPipeWireScreenCast(), std::nullopt);
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

  test::writeText(dumpFile, json::array({portalStream("running")}).dump());
  EXPECT_EQ(readPipeWireScreenCast(), true);
  ScreenCastWatch watch(0.05);
  EXPECT_FALSE(watch.watched());  // the first read has only started
  // watched() gives the latest known answer without waiting for a read, so the test has to poll
  // until a background read has finished.
  EXPECT_TRUE(test::waitUntil([&] { return watch.watched(); }));

  // The sharing stops: a later read says so.
  test::writeText(dumpFile, json::array({portalStream("suspended")}).dump());
  EXPECT_TRUE(test::waitUntil([&] { return !watch.watched(); }));
  // pw-dump fails (no daemon): not shared.
  test::writeText(bin / "pw-dump", "#!/bin/sh\nexit 1\n");
  // The script now exits with 1 and prints nothing, which gives nullopt just like a missing
  // program.
  EXPECT_EQ(readPipeWireScreenCast(), std::nullopt);
  ::setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace nimbar
