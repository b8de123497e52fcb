// End to end: a real socket hub in a temporary home feeds the panel model;
// the agent services' transcript watch reads the Codex rollout the test
// appends to and ends the working session with the rollout's reply, and
// sessions.json holds the result.

#include "agents/hub/agent_hub.h"
#include "agents/hub/agent_store.h"
#include "agents/hub/reply_channel.h"
#include "core/files.h"
#include "core/language.h"
#include "model/model_services.h"
#include "model/agent_session_saver.h"
#include "model/nimbar_model.h"
#include "hub_client.h"
#include "temp_home.h"
#include "hub_start.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <fstream>

using namespace nimbar;
using namespace nimbar::test;
using nlohmann::json;

namespace {

// The host callback of the model for this test, which looks at the hub, the rollout and the saved
// file but not at messages to the host.
void ignoreHostMessage(const char*) {}

std::string rolloutLine(double secondsFromNow, const std::string& payload) {
  const auto time = QDateTime::currentDateTimeUtc().addMSecs(static_cast<qint64>(secondsFromNow * 1000));
  return R"({"timestamp":")" + time.toString(Qt::ISODateWithMs).toStdString() + R"(","type":"event_msg","payload":)" +
         payload + "}\n";
}

// The temporary stream closes at the end of the statement, so the text is written out before the
// caller begins to wait for it.
void append(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

}  // namespace

TEST(AgentWatchEndToEnd, ACodexRolloutEndsTheWorkingSession) {
  setNimbarEnglish(true);
  TempHome home;
  const auto rollout = home / "rollout-1.jsonl";
  append(rollout, R"({"type":"session_meta","payload":{"originator":"codex_cli_rs","cwd":"/w"}})" "\n");
  NimbarModel model(&ignoreHostMessage);
  // Set before startAgentServices, so that the services work in the temporary home from the start.
  model.agentIntake.services.home = [&] { return home.path().string(); };
  model.agentHooksInstalled = true;
  auto hub = AgentHub::create(home.path());
  // Both handlers are in place before the hub starts, so the first message already reaches the
  // model.
  hub->onEvent = [&](const json& e) { model.receiveAgentEvent(e); };
  hub->onRequest = [&](const json& e, std::shared_ptr<AgentReplyChannel> channel) {
    model.receiveAgentEvent(e);
    channel->reply(std::nullopt);
  };
  // The saver reads model.agents() when it runs, not when it is scheduled, so a late save holds
  // the newest state.
  AgentSessionSaver saver(NimbarScheduler::system(), [&] { saveAgentSessions(model.agents(), agentSessionsURL(home.path())); });
  model.agentsChanged = [&] { saver.schedule(); };
  ASSERT_TRUE(test::startHub(*hub));
  startAgentServices(model);

  const json prompt = {{"v", 2},
                       {"source", "codex"},
                       {"mode", "send"},
                       {"payload",
                        {{"hook_event_name", "UserPromptSubmit"},
                         {"session_id", "codex-1"},
                         {"cwd", home.path().string()},
                         {"prompt", "Fix the build"},
                         {"transcript_path", rollout.string()}}}};
  HubClient client(hub->socketPath(), "halfclose", prompt.dump() + "\n");
  ASSERT_TRUE(client.finish());
  // The event crosses a socket, so the session appears some time later; at() would throw before
  // that.
  ASSERT_TRUE(waitUntil([&] { return model.agents().count("codex-1") > 0; }));
  EXPECT_EQ(model.agents().at("codex-1").status, AgentStatus::working);

  // The turn ends without a hook: only the rollout tells.
  append(rollout, rolloutLine(2, R"({"type":"task_started"})"));
  // This text differs from the final one, so the checks below can tell which entry the reply came
  // from.
  append(rollout, rolloutLine(3, R"({"type":"agent_message","message":"Working on it"})"));
  append(rollout, rolloutLine(4, R"({"type":"task_complete","last_agent_message":"Fixed the build."})"));
  // No further hub event is sent, so the change to ready has to come from the appended lines.
  ASSERT_TRUE(waitUntil([&] { return model.agents().at("codex-1").status == AgentStatus::ready; }, 10'000));
  const AgentSession& done = model.agents().at("codex-1");
  EXPECT_EQ(done.lastMessage, "Fixed the build.");
  EXPECT_EQ(done.reply, "Fixed the build.");

  stopAgentServices(model);
  test::stopHub(*hub);
  saver.saveNow();
  // A missing file reads as an empty array, which fails the size check instead of throwing in the
  // parser.
  const auto saved = json::parse(readFile(agentSessionsURL(home.path())).value_or("[]"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["status"], "ready");
  EXPECT_EQ(saved[0]["lastMessage"], "Fixed the build.");
}
