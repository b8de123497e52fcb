#include "agents/usage/claude_usage.h"

#include "hostile_inputs.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace nimbar;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const AgentDate now = 1'797'200'000;

std::vector<AgentQuotaWindow> windowsOf(const std::optional<AgentQuota>& quota) {
  return quota ? quota->windows : std::vector<AgentQuotaWindow>{};
}

void writeScript(const fs::path& file, const std::string& body) {
  test::writeText(file, "#!/bin/sh\n" + body);
  ::chmod(file.c_str(), 0755);
}

}  // namespace

TEST(ClaudeUsage, StatusLineRateLimits) {
  const std::pair<const char*, std::vector<AgentQuotaWindow>> cases[] = {
      {R"({"cost":{}})", {}},
      {R"({"rate_limits":{"five_hour":{"resets_at":5}}})", {}},
      {R"({"rate_limits":{"five_hour":{"used_percentage":104,"resets_at":1797203600},"seven_day":{"used_percentage":-3,"resets_at":"soon"},"spend_limit":{"used_percentage":7}}})",
       {{"five_hour", 100, 1797203600}, {"seven_day", 0, std::nullopt}, {"spend_limit", 7, std::nullopt}}},
      {R"({"rate_limits":{"seven_day":{"used_percentage":20}}})", {{"seven_day", 20, std::nullopt}}},
  };
  for (const auto& [text, windows] : cases) {
    const auto quota = agentClaudeQuota(json::parse(text), now);
    EXPECT_EQ(windowsOf(quota), windows) << text;
    if (quota) {
      EXPECT_EQ(quota->source, "claude");
      EXPECT_EQ(quota->updated, now);
    }
  }
}

TEST(ClaudeUsage, EndpointAnswers) {
  const std::string weekly = R"({"five_hour":null,"seven_day":{"utilization":40,"resets_at":"2026-12-20T10:00:00.123456+00:00"},"spend_limit":{"utilization":3}})";
  const auto quota = agentClaudeUsageResponse(200, std::nullopt, weekly, now);
  ASSERT_EQ(quota.kind, AgentClaudeUsageResult::Kind::quota);
  EXPECT_EQ(quota.quota.windows, (std::vector<AgentQuotaWindow>{{"seven_day", 40, agentISODate("2026-12-20T10:00:00Z")}}));

  struct Case {
    int status;
    std::optional<std::string> retryAfter;
    std::optional<std::string> body;
    AgentClaudeUsageResult result;
  };
  using R = AgentClaudeUsageResult;
  const Case cases[] = {
      {200, {}, std::nullopt, R::failed()},
      {200, {}, "not json", R::failed()},
      {200, {}, "[1]", R::failed()},
      {200, {}, R"({"five_hour":{"resets_at":"x"}})", R::failed()},
      {401, {}, {}, R::retryAfter(1800)},
      {403, "5", {}, R::retryAfter(1800)},
      {429, {}, {}, R::retryAfter(600)},
      {429, "30", {}, R::retryAfter(300)},
      {429, " \t900 ", {}, R::retryAfter(900)},
      {429, "Wed, 21 Oct 2026 07:28:00 GMT", {}, R::retryAfter(600)},
      {429, "nan", {}, R::retryAfter(300)},
      {500, {}, {}, R::failed()},
      {302, {}, {}, R::failed()},
      {0, {}, {}, R::failed()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(agentClaudeUsageResponse(c.status, c.retryAfter, c.body, now), c.result)
        << c.status << " " << c.retryAfter.value_or("-");
}

TEST(ClaudeUsage, TokenRules) {
  const auto credentials = [](const std::string& token, const std::string& expires) {
    return R"({"claudeAiOauth":{"accessToken":")" + token + "\"" + (expires.empty() ? "" : ",\"expiresAt\":" + expires) + "}}";
  };
  const std::string nowMs = std::to_string(static_cast<int64_t>(now) * 1000);
  const std::string laterMs = std::to_string(static_cast<int64_t>(now + 60) * 1000);
  struct Case {
    std::string text;
    std::optional<std::string> token;
    bool expired;
  };
  const Case cases[] = {
      {credentials("sk-ant-oat01-abc", ""), "sk-ant-oat01-abc", false},
      {credentials("sk-ant-oat01-abc", laterMs), "sk-ant-oat01-abc", false},
      {credentials("sk-ant-oat01-abc", nowMs), std::nullopt, true},
      {credentials("with space", ""), std::nullopt, false},
      {credentials("line\\nbreak", ""), std::nullopt, false},
      {credentials("caf\xc3\xa9", ""), std::nullopt, false},
      {credentials("", ""), std::nullopt, false},
      {R"({"claudeAiOauth":"x"})", std::nullopt, false},
      {"not json", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agentClaudeAccessToken(c.text, now), c.token) << c.text;
    EXPECT_EQ(agentClaudeTokenExpired(c.text, now), c.expired) << c.text;
  }
}

TEST(ClaudeUsage, CredentialsFollowTheConfigFolder) {
  test::TempHome home;
  int asked = 0;
  const AgentClaudeSecretLookup store = [&]() -> std::optional<std::string> {
    ++asked;
    return std::string("from-store");
  };
  const AgentClaudeSecretLookup empty = [&]() -> std::optional<std::string> {
    ++asked;
    return std::nullopt;
  };
  EXPECT_FALSE(agentClaudeCredentials(home.path(), std::nullopt, empty));
  test::writeText(home / ".claude/.credentials.json", "from-file");
  test::writeText(home / "other/.credentials.json", "from-other");

  struct Case {
    std::optional<std::string> configDir;
    const AgentClaudeSecretLookup* lookup;
    std::string expected;
    int asks;
  };
  const std::string other = (home / "other").string();
  const std::string defaultSlash = (home / ".claude").string() + "/";
  const Case cases[] = {
      {std::nullopt, &store, "from-store", 1},  {"", &store, "from-store", 1},
      {defaultSlash, &store, "from-store", 1},  {other, &store, "from-other", 0},
      {std::nullopt, &empty, "from-file", 1},
  };
  for (const auto& c : cases) {
    asked = 0;
    EXPECT_EQ(agentClaudeCredentials(home.path(), c.configDir, *c.lookup), c.expected) << c.configDir.value_or("unset");
    EXPECT_EQ(asked, c.asks) << c.configDir.value_or("unset");
  }
}

// Only a regular file of at most 1 MiB is read as the credentials, and the
// read always returns: a FIFO nobody writes would hold the usage queue for
// good, a link to /dev/zero would grow the program without end. Anything
// else means no credentials, logged once however often it is read.
TEST(ClaudeUsage, CredentialsThatAreNoFileMeanNone) {
  using test::NotAFile;
  const std::string file = R"({"claudeAiOauth":{"accessToken":"t"}})";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> place;
    std::optional<std::string> expected;
  } cases[] = {
      {"a FIFO", [](const fs::path& f) { test::placeNotAFile(f, NotAFile::fifo); }, std::nullopt},
      {"a link to /dev/zero", [](const fs::path& f) { test::placeNotAFile(f, NotAFile::deviceLink); }, std::nullopt},
      {"a folder", [](const fs::path& f) { test::placeNotAFile(f, NotAFile::folder); }, std::nullopt},
      {"a file over 1 MiB", [&](const fs::path& f) { test::writeText(f, file), fs::resize_file(f, (1 << 20) + 1); },
       std::nullopt},
      {"a file", [&](const fs::path& f) { test::writeText(f, file); }, file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    const fs::path folder = home / "config";
    c.place(folder / ".credentials.json");
    auto reads = std::make_shared<std::vector<std::optional<std::string>>>();
    bool returned = false;
    const std::string log = test::stderrOf(home, [&] {
      returned = test::returnsAtAll([reads, root = home.path(), folder] {
        for (int i = 0; i < 2; ++i) reads->push_back(agentClaudeCredentials(root, folder.string(), {}));
      });
    });
    ASSERT_TRUE(returned);
    EXPECT_EQ(*reads, std::vector(2, c.expected));
    const bool logged = log.find("Claude credentials " + (folder / ".credentials.json").string()) != std::string::npos;
    EXPECT_EQ(logged, !c.expected) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.expected ? 0 : 1) << log;
  }
}

TEST(ClaudeUsage, RenewalEnvironment) {
  const std::map<std::string, std::string> environment = {
      {"CLAUDE_CONFIG_DIR", "/x"}, {"PATH", "/bin"}, {"HOME", "/h"}, {"CLAUDE_CODE_ENTRYPOINT", "cli"},
      {"ANTHROPIC_BASE_URL", "https://elsewhere"}, {"claude_lower", "1"}, {"CLAUDECODE", "1"}};
  const auto kept = agentClaudeRenewEnvironment(environment);
  EXPECT_EQ(kept, (std::map<std::string, std::string>{
                      {"CLAUDE_CONFIG_DIR", "/x"}, {"PATH", "/bin"}, {"HOME", "/h"}, {"claude_lower", "1"}}));
}

TEST(ClaudeUsage, RenewalRunsTheFoundCommandLine) {
  test::TempHome home;
  EXPECT_FALSE(agentRenewClaudeLogin(home.path(), {{"PATH", "/usr/bin:/bin"}}));
  const fs::path record = home / "record.txt";
  writeScript(home / ".local/bin/claude",
              "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" + record.string() + "'; done\n"
              "printf '\\n%s|%s|%s\\n' \"$CLAUDE_CONFIG_DIR\" \"$ANTHROPIC_API_KEY\" \"$(pwd)\" >> '" + record.string() + "'\n"
              "exit 0\n");
  EXPECT_EQ(agentClaudeExecutable(home.path()), home / ".local/bin/claude");
  EXPECT_TRUE(agentRenewClaudeLogin(home.path(), {{"PATH", "/usr/bin:/bin"}, {"CLAUDE_CONFIG_DIR", "/cfg"},
                                                  {"ANTHROPIC_API_KEY", "secret"}}));
  const std::string text = test::readText(record);
  EXPECT_NE(text.find("[-p][/usage][--setting-sources][][--no-session-persistence]"), std::string::npos) << text;
  EXPECT_NE(text.find("/cfg||"), std::string::npos) << text;

  writeScript(home / ".local/bin/claude", "exit 3\n");
  EXPECT_FALSE(agentRenewClaudeLogin(home.path(), {{"PATH", "/usr/bin:/bin"}}));
  writeScript(home / ".local/bin/claude", "exec sleep 30\n");
  EXPECT_FALSE(agentRenewClaudeLogin(home.path(), {{"PATH", "/usr/bin:/bin"}}, 0.3));
}
