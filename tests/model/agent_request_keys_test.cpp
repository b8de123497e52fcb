/*
 * Checks what a key press does to a request's card. Each case builds a KeyHost with one pending
 * request, gives agentRequestKey a single press, and compares its return value with the signals
 * collected in posted. A press that is not handled returns false, posts nothing and leaves the
 * request pending. The second test also reads the held connection, because some keys answer the
 * agent directly while others just signal the card.
 */
#include "model/agent_request_keys.h"
#include "request_host.h"

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
using nlohmann::json;

namespace {

// These two bits say how a key was typed and must not block a match: digit 3 with either of them
// still picks the third option.
constexpr uint32_t kCapsLock = 0x10000;
constexpr uint32_t kKeypad = 0x200000;
// Passed as the press's code. With Ctrl, the question card takes Return and leaves the keypad's
// Enter unhandled.
constexpr int kReturn = 36;
constexpr int kKeypadEnter = 76;

// The parameters put the flags before the code, but the struct is filled with the code first; keep
// the two orders apart when changing either.
NimbarKeyPress press(int qtKey, uint32_t flags = 0, std::optional<int> code = std::nullopt) {
  return {qtKey, code, flags};
}

// A model with one pending request of `tool`, recording the key signals.
struct KeyHost : RequestHost {
  explicit KeyHost(const std::string& tool) {
    // Each tool gets the same plan input, which shows up only where a plan is approved and its
    // input is sent back. The request is queued before the signals are connected, so posted holds
    // nothing from its arrival.
    connection = &ask(RequestHost::permission(tool, {{"plan", "p"}}));
    QObject::connect(&model, &NimbarModel::agentQuestionKey,
                     [this](const std::string& id, int index) { posted.push_back("question " + id + " " + std::to_string(index)); });
    QObject::connect(&model, &NimbarModel::agentPermissionKey, [this](const std::string& id, bool allow) {
      posted.push_back(std::string("permission ") + id + (allow ? " allow" : " deny"));
    });
  }
  // Refers to the connection that ask returned and does not own it.
  HeldConnection* connection = nullptr;
  std::vector<std::string> posted;
};

// A digit d posts option d - 1, so 3 gives 2 and 9 gives 8, and 0 has no option. Ctrl+Y and
// Ctrl+Return post -1, which names no option. While the user edits text, digits belong to the
// text, but Ctrl+Y still works.
TEST(RequestKeys, QuestionKeys) {
  const struct {
    const char* name;
    NimbarKeyPress key;
    bool editing;
    std::optional<int> index;  // posted option; none: not handled
  } cases[] = {
      {"digit 3", press(Qt::Key_3), false, 2},
      {"digit 1", press(Qt::Key_1), false, 0},
      {"digit 9", press(Qt::Key_9), false, 8},
      {"digit 0", press(Qt::Key_0), false, std::nullopt},
      {"keypad 3", press(Qt::Key_3, kKeypad), false, 2},
      {"digit 3 with Caps Lock", press(Qt::Key_3, kCapsLock), false, 2},
      {"Shift+3 as the layout reports it", press(Qt::Key_NumberSign, nimbarKeyShift), false, std::nullopt},
      {"Shift+3 on the digit key", press(Qt::Key_3, nimbarKeyShift), false, std::nullopt},
      {"Alt+3", press(Qt::Key_3, nimbarKeyOption), false, std::nullopt},
      {"digit 3 while editing", press(Qt::Key_3), true, std::nullopt},
      {"a letter", press(Qt::Key_A), false, std::nullopt},
      {"Ctrl+Y", press(Qt::Key_Y, nimbarKeyCommand), false, -1},
      {"Ctrl+Y with Caps Lock while editing", press(Qt::Key_Y, nimbarKeyCommand | kCapsLock), true, -1},
      {"Ctrl+Shift+Y", press(Qt::Key_Y, nimbarKeyCommand | nimbarKeyShift), false, std::nullopt},
      {"Ctrl+Return", press(Qt::Key_Return, nimbarKeyCommand, kReturn), false, -1},
      {"Ctrl+keypad Enter", press(Qt::Key_Enter, nimbarKeyCommand | kKeypad, kKeypadEnter), false, std::nullopt},
      {"Return alone", press(Qt::Key_Return, 0, kReturn), false, std::nullopt},
      {"Ctrl+3", press(Qt::Key_3, nimbarKeyCommand), false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyHost h("AskUserQuestion");
    const auto request = h.request();
    EXPECT_EQ(agentRequestKey(c.key, *request, h.model, c.editing), c.index.has_value());
    // Empty for a key that is not handled, so a press that returns false and posts all the same
    // fails here.
    const auto expected = c.index ? std::vector<std::string>{"question " + request->id + " " + std::to_string(*c.index)}
                                  : std::vector<std::string>{};
    EXPECT_EQ(h.posted, expected);
    // Even a handled key leaves the question pending: it signals the card and does not answer the
    // agent.
    EXPECT_EQ(h.model.agentRequests->size(), 1u);
  }
}

TEST(RequestKeys, CtrlYAndCtrlNAnswerOrAskTheCard) {
  const std::string declined = "The user declined this in Zarn Nimbar.";
  const struct {
    const char* name;
    std::string tool;
    int qtKey;
    std::vector<std::string> posted;  // "<kind> <allow|deny>" without the id
    std::optional<std::string> line;  // answered at once with
  } cases[] = {
      {"Ctrl+Y on a permission only asks its card", "Bash", Qt::Key_Y, {"permission allow"}, std::nullopt},
      {"Ctrl+N on a permission only asks its card", "Bash", Qt::Key_N, {"permission deny"}, std::nullopt},
      {"Ctrl+Y approves a plan", "ExitPlanMode", Qt::Key_Y, {},
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"plan":"p"}},)"
       R"("hookEventName":"PermissionRequest"}})"},
      {"Ctrl+N declines a plan", "ExitPlanMode", Qt::Key_N, {},
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":")" + declined +
           R"("},"hookEventName":"PermissionRequest"}})"},
      {"Ctrl+N skips a question", "AskUserQuestion", Qt::Key_N, {},
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"The user skipped this question."},)"
       R"("hookEventName":"PermissionRequest"}})"},
      {"digits do nothing on a permission", "Bash", Qt::Key_3, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyHost h(c.tool);
    const auto request = h.request();
    // The digit row is pressed without Ctrl and the others with it. The digit is also the one
    // press that must come back as not handled.
    const uint32_t flags = c.qtKey == Qt::Key_3 ? 0 : nimbarKeyCommand;
    EXPECT_EQ(agentRequestKey(press(c.qtKey, flags), *request, h.model, false), c.qtKey != Qt::Key_3);
    std::vector<std::string> posted;
    // The id differs from run to run, so it is put in after the first word: "permission allow"
    // becomes "permission", the id, then "allow".
    for (const auto& p : c.posted) posted.push_back(p.substr(0, p.find(' ')) + " " + request->id + p.substr(p.find(' ')));
    EXPECT_EQ(h.posted, posted);
    if (c.line) {
      EXPECT_EQ(h.connection->answer(), *c.line + "\n");
      EXPECT_TRUE(h.model.agentRequests->empty());
      EXPECT_EQ(h.session()->status, AgentStatus::working);
    } else {
      // No value means that nothing was written and the hook is still waiting; a connection closed
      // without data would give an empty string.
      EXPECT_EQ(h.connection->answer(50), std::nullopt);
      EXPECT_EQ(h.model.agentRequests->size(), 1u);
    }
  }
}

}  // namespace
