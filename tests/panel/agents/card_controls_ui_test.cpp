// A permission card holds no control a screen reader could find without a
// name: the Always button exists only while a rule is offered, and the
// avatar block is a button only while it expands or collapses the card.
#include "agents/record/agent_session.h"
#include "agents/requests/pending_request.h"
#include "model/nimbar_model.h"
#include "panel/agents/permission_card.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QApplication>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace nimbar {
namespace {

using json = nlohmann::json;

// Every button of the card, shown or not, by accessible name.
QStringList buttonNames(const QWidget& card) {
  QStringList names;
  for (auto* button : card.findChildren<QAbstractButton*>()) names << button->accessibleName();
  return names;
}

TEST(CardControls, EveryButtonOfAPermissionCardHasANameAndExistsOnlyWhenItActs) {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  AgentSessionTable table;
  table["s1"] = agentNewSession("s1", "claude", "/home/me/app", AgentStatus::waiting, 1'699'999'000, 1'699'999'000);
  model.setAgents(table);
  const json rule = {{"type", "addRules"}, {"behavior", "allow"}, {"destination", "localSettings"},
                     {"rules", json::array({{{"toolName", "Bash"}, {"ruleContent", "npm test:*"}}})}};
  struct Case {
    const char* name;
    std::string command;
    std::vector<json> suggestions;
    bool always;  // an Always button
    bool logo;    // the avatar block is a button
  };
  const std::vector<Case> cases = {
      {"short, nothing offered", "make check", {}, false, false},
      {"a rule offered", "npm test", {rule}, true, false},
      {"long enough to fold", "a\nb\nc\nd\ne\nf\ng\nh\ni", {}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = std::make_shared<AgentPendingRequest>();
    request->id = std::string("R-") + c.name;
    request->sessionId = "s1";
    request->source = "claude";
    request->tool = "Bash";
    request->input = {{"command", c.command}};
    request->suggestions = c.suggestions;
    request->created = std::chrono::system_clock::now();
    AgentPermissionCard card(model, request, false, nullptr);
    card.resize(480, 400);
    card.show();
    QApplication::processEvents();

    const QStringList names = buttonNames(card);
    for (const QString& name : names) EXPECT_FALSE(name.isEmpty()) << names.join(", ").toStdString();
    EXPECT_EQ(names.contains("Always allow"), c.always) << names.join(", ").toStdString();
    EXPECT_EQ(names.contains("Show everything"), c.logo) << names.join(", ").toStdString();
    if (c.logo) {
      card.toggleExpanded();
      EXPECT_TRUE(buttonNames(card).contains("Collapse"));
    }
  }
}

}  // namespace
}  // namespace nimbar
