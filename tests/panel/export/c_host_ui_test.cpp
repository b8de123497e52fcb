// A host that knows the panel core only through its C interface: it loads
// libzarn_nimbar.so at run time and drives it as an embedding host would.
#include "temp_home.h"
#include "zarn_nimbar.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <cstdlib>

namespace nimbar {
namespace {

std::vector<std::string> received;
bool offMainThread = false;

void recordingCallback(const char* json) {
  offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
  received.emplace_back(json ? json : "");
}

struct Library {
  void* handle = nullptr;
  decltype(&zarn_nimbar_install) install = nullptr;
  decltype(&zarn_nimbar_update) update = nullptr;
  decltype(&zarn_nimbar_ack) ack = nullptr;
  decltype(&zarn_nimbar_destroy) destroy = nullptr;
  decltype(&zarn_nimbar_preferences) preferences = nullptr;
  decltype(&zarn_nimbar_open_agent) openAgent = nullptr;
  decltype(&zarn_nimbar_free_string) freeString = nullptr;

  explicit Library(const std::string& path) {
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    load(install, "zarn_nimbar_install");
    load(update, "zarn_nimbar_update");
    load(ack, "zarn_nimbar_ack");
    load(destroy, "zarn_nimbar_destroy");
    load(preferences, "zarn_nimbar_preferences");
    load(openAgent, "zarn_nimbar_open_agent");
    load(freeString, "zarn_nimbar_free_string");
  }
  template <typename F>
  void load(F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(handle, name));
  }
  bool complete() const {
    return install && update && ack && destroy && preferences && openAgent && freeString;
  }

  // The answer of the preferences entry, freed through the library.
  nlohmann::json ask(const char* request) {
    char* answer = preferences(request);
    if (!answer) return nullptr;
    auto parsed = nlohmann::json::parse(answer, nullptr, false);
    freeString(answer);
    return parsed;
  }
};

const char* kSnapshot = R"({"revision":3,"tasks":[],"notes":[],"ideas":[],"enabled":true,
  "calendarGranted":false,"rounds":0,"focusMs":0,"events":[],"locale":"en_GB"})";

TEST(CHost, DrivesThePanelThroughTheExportedInterfaceOnly) {
  test::TempHome home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", home.configHome().c_str(), 1);

  Library lib((test::binaryDir() / "libzarn_nimbar.so").string());
  ASSERT_NE(lib.handle, nullptr) << ::dlerror();
  ASSERT_TRUE(lib.complete());
  // Nothing but the C interface is visible.
  EXPECT_EQ(::dlsym(lib.handle, "_ZN6nimbar13nimbarInstallEPFvPKcE"), nullptr);
  for (const char* name : {"zarn_nimbar_onboarding_should_start", "zarn_nimbar_onboarding_install_events",
                           "zarn_nimbar_onboarding_suppress_greeting", "zarn_nimbar_onboarding_show",
                           "zarn_nimbar_onboarding_preview", "zarn_permission_status", "zarn_permission_prompt",
                           "zarn_permission_install", "zarn_permission_guide"})
    EXPECT_NE(::dlsym(lib.handle, name), nullptr) << name;

  // Before install: every entry is harmless, the preferences have no answer.
  lib.update(kSnapshot);
  lib.ack(R"({"requestId":"X"})");
  lib.openAgent(R"({"session":"abc"})");
  EXPECT_EQ(lib.ask("{}"), nullptr);
  lib.freeString(nullptr);

  lib.install(recordingCallback);
  auto prefs = lib.ask("{}");
  ASSERT_TRUE(prefs.is_object());
  EXPECT_EQ(prefs["available"], true);
  EXPECT_EQ(prefs["width"], 670);

  // An edit is answered and stored; a refused one changes nothing.
  auto edited = lib.ask(R"({"preferences":{"width":600}})");
  ASSERT_TRUE(edited.is_object());
  EXPECT_EQ(edited["width"], 600);
  EXPECT_EQ(lib.ask(R"({"preferences":{"width":5}})"), nullptr);
  EXPECT_EQ(lib.ask("{}")["width"], 600);
  EXPECT_EQ(lib.ask("not json"), nullptr);

  // A snapshot reaches the model: its locale is remembered. The store
  // writes its changes off the calling thread, a moment later.
  lib.update(kSnapshot);
  nlohmann::json defaults;
  const auto stored = [&] {
    defaults = nlohmann::json::parse(test::readText(home.configHome() / "zarn-nimbar" / "defaults.json"), nullptr,
                                     false);
    return defaults.is_object() && defaults.value("ZarnNimbar.interface.lastLocale", "") == "en_GB";
  };
  EXPECT_TRUE(test::waitUntil(stored)) << defaults.dump();
  EXPECT_NE(defaults.dump().find("\"width\":600"), std::string::npos);

  // An ack for no action in flight and bad open requests change nothing.
  lib.ack(R"({"requestId":"00000000-0000-0000-0000-000000000000","entityId":"t1"})");
  for (const char* bad : {"", "not json", "[]", "{}", R"({"session":""})", R"({"session":7})"})
    lib.openAgent(bad);
  EXPECT_EQ(lib.ask("{}")["width"], 600);

  // A second install replaces the first panel cleanly.
  lib.install(recordingCallback);
  EXPECT_EQ(lib.ask("{}")["width"], 600);

  lib.destroy();
  lib.destroy();
  EXPECT_EQ(lib.ask("{}"), nullptr);
  lib.update(kSnapshot);

  for (const auto& message : received) {
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << message;
  }
  EXPECT_FALSE(offMainThread);
}

}  // namespace
}  // namespace nimbar
