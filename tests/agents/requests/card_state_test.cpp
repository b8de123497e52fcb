/*
 * Tests the state behind the permission and question cards without any drawing.
 * AgentPermissionRules wraps a pending request and derives titles, messages, the danger mark and
 * the input to send back from its mode, note and draft. AgentQuestionFlow steps through questions,
 * collecting picked options and typed text into a map from question text to answer. Many checks
 * depend on the calls before them, so the order inside a test is part of what it tests.
 */
#include "agents/requests/permission_rules.h"
#include "agents/requests/question_flow.h"
#include "core/language.h"

#include <gtest/gtest.h>

using namespace nimbar;
using json = nlohmann::json;

namespace {

class CardState : public ::testing::Test {
 protected:
  // Set before each test because SuggestionTexts switches to Chinese and the setting outlives that
  // test.
  void SetUp() override { setNimbarEnglish(true); }
};

std::shared_ptr<AgentPendingRequest> request(const std::string& source, const std::string& tool, json input,
                                             std::vector<json> suggestions = {}) {
  auto r = std::make_shared<AgentPendingRequest>();
  r->id = "R1";
  r->source = source;
  r->tool = tool;
  r->input = std::move(input);
  r->suggestions = std::move(suggestions);
  return r;
}

const json acceptEdits = {{"type", "setMode"}, {"mode", "acceptEdits"}, {"destination", "session"}};

TEST_F(CardState, PermissionDerivedValues) {
  // The second suggestion is an empty object; the one with content is what alwaysSuggestion()
  // returns.
  AgentPermissionRules text(request("claude", "Bash", {{"command", "ls -la"}}, {acceptEdits, json::object()}));
  EXPECT_EQ(text.command(), "ls -la");
  EXPECT_TRUE(text.canEdit());
  EXPECT_EQ(text.alwaysSuggestion(), acceptEdits);
  EXPECT_EQ(text.allowTitle(), "Allow once");
  // With nothing edited there is no replacement input to send.
  EXPECT_FALSE(text.allowInput());

  // A command given as a list is shown joined by spaces, and it cannot be edited.
  AgentPermissionRules list(request("claude", "Bash", {{"command", {"git", "status"}}}));
  EXPECT_EQ(list.command(), "git status");
  EXPECT_FALSE(list.canEdit());
  EXPECT_EQ(list.allowTitle(), "Allow");

  // The suggestion is the same as in the first request, so it is the source that rules out both
  // editing and the always choice.
  AgentPermissionRules codex(request("codex", "Bash", {{"command", "ls"}}, {acceptEdits}));
  EXPECT_FALSE(codex.canEdit());
  EXPECT_FALSE(codex.alwaysSuggestion());
  EXPECT_EQ(agentBypassTip("codex"), "Allow this and auto-allow the rest of this turn (dangerous commands excepted)");
}

TEST_F(CardState, PermissionModeTable) {
  AgentPermissionRules card(request("claude", "Bash", {{"command", "ls"}, {"description", "list"}}, {acceptEdits}));
  card.reason = "because";
  card.startNote();
  EXPECT_EQ(card.mode, AgentPermissionMode::reason);
  EXPECT_TRUE(card.noted());
  EXPECT_FALSE(card.showsNoteLink());
  EXPECT_EQ(card.denyTitle(), "Deny and send");
  EXPECT_EQ(card.denyMessage(), "because");

  card.startEditing();  // reason -> edit: the note no longer counts
  EXPECT_EQ(card.mode, AgentPermissionMode::edit);
  EXPECT_EQ(card.draft, "ls");
  EXPECT_FALSE(card.noted());
  EXPECT_EQ(card.denyMessage(), "The user declined this in Zarn Nimbar.");
  EXPECT_FALSE(card.edited());
  EXPECT_FALSE(card.showsBypass());
  EXPECT_TRUE(card.alwaysSuggestion());

  // The trailing space is enough to count as an edit and is sent back untrimmed. The replacement
  // input keeps the other fields, here the description, and changes the command alone.
  card.draft = "ls -l ";
  EXPECT_TRUE(card.edited());
  EXPECT_EQ(card.allowTitle(), "Allow edited");
  EXPECT_FALSE(card.alwaysSuggestion());
  EXPECT_EQ(card.allowInput(), (json{{"command", "ls -l "}, {"description", "list"}}));

  // A draft of nothing but white space blocks Allow, so an empty command cannot be sent.
  card.draft = " \n\t";
  EXPECT_TRUE(card.allowBlocked());
  card.draft = "ls";  // back to the agent's own command
  EXPECT_FALSE(card.edited());
  EXPECT_EQ(card.allowTitle(), "Allow once");

  card.stopEditing();
  EXPECT_EQ(card.mode, AgentPermissionMode::view);
  EXPECT_FALSE(card.allowBlocked());
  EXPECT_TRUE(card.showsBypass());

  auto asked = request("claude", "Bash", {{"command", "ls"}});
  // For a terminal request startNote() has no effect and the card stays in view mode.
  asked->terminal = true;
  AgentPermissionRules terminal(asked);
  terminal.startNote();
  EXPECT_EQ(terminal.mode, AgentPermissionMode::view);
}

TEST_F(CardState, EditingIntoDangerTurnsRed) {
  AgentPermissionRules card(request("claude", "Bash", {{"command", "ls"}}, {acceptEdits}));
  card.startEditing();
  EXPECT_FALSE(card.danger());
  card.draft = "rm -rf /usr";
  ASSERT_TRUE(card.danger());
  EXPECT_EQ(card.danger()->segment, "rm -rf /usr");
  EXPECT_FALSE(card.alwaysSuggestion());
  card.draft = "ls -la";  // each new draft is judged again
  EXPECT_FALSE(card.danger());
  card.draft = "rm -rf /usr";
  EXPECT_TRUE(card.danger());
  // The draft is still the dangerous one; leaving edit mode makes the agent's own "ls" the command
  // that is judged.
  card.stopEditing();
  EXPECT_FALSE(card.danger());
}

TEST_F(CardState, EditorHeightAndLongness) {
  AgentPermissionRules card(request("claude", "Bash", {{"command", "a\nb\nc\nd\ne\nf\n\ng"}}));
  EXPECT_TRUE(card.isLong());  // seven non-blank lines
  card.draft = "";
  EXPECT_EQ(card.editorHeight(), 30);
  // 19 line breaks make 20 lines, yet the height is 160 and not 20 times the 30 of an empty draft.
  card.draft = std::string(19, '\n');
  EXPECT_EQ(card.editorHeight(), 160);
  // A diff wins: a long command beside a short diff is not long.
  AgentPermissionRules edit(request("claude", "Edit", {{"old_string", "a"}, {"new_string", "b"}, {"command", "1\n2\n3\n4\n5\n6\n7"}}));
  EXPECT_FALSE(edit.isLong());
}

TEST_F(CardState, SuggestionTexts) {
  struct Case {
    json suggestion;
    const char* title;
    const char* label;
  };
  // A rule without ruleContent shows just its tool name, as Read does. The last two rows show that
  // malformed input is tolerated: rules that are not a list give no names, and an unknown or
  // missing destination gives empty parentheses.
  const Case cases[] = {
      {acceptEdits, "Allow all edits", "Switch to acceptEdits mode"},
      {{{"type", "setMode"}, {"mode", "plan"}}, "Always allow", "Switch to plan mode"},
      {{{"type", "addRules"}, {"destination", "localSettings"},
        {"rules", {{{"toolName", "Bash"}, {"ruleContent", "npm test:*"}}, {{"toolName", "Read"}}}}},
       "Always allow", "Allow Bash(npm test:*), Read from now on (this project (local))"},
      {{{"type", "addRules"}, {"destination", "elsewhere"}, {"rules", "x"}}, "Always allow", "Allow  from now on ()"},
      {json::object(), "Always allow", "Allow  from now on ()"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agentAlwaysTitle(c.suggestion), c.title);
    EXPECT_EQ(agentSuggestionLabel(c.suggestion), c.label);
  }
  setNimbarEnglish(false);
  EXPECT_EQ(agentSuggestionLabel({{"destination", "userSettings"}, {"rules", {{{"toolName", "Bash"}}}}}), "以后允许 Bash（所有项目）");
  EXPECT_EQ(agentAlwaysTitle(acceptEdits), "允许所有编辑");
}

AgentQuestion question(const std::string& text, bool multi = false) {
  return {text, "", {{"A", ""}, {"B", ""}, {"C", ""}}, multi};
}

TEST_F(CardState, QuestionFlowSingleAndMulti) {
  AgentQuestionFlow single({question("Q")});
  EXPECT_TRUE(single.instant());
  // pick() returns true when the pick finishes the flow, as it does for one single-choice
  // question. With multiple choice it returns false, since more options may follow, and advance()
  // finishes instead.
  EXPECT_TRUE(single.pick("B"));
  EXPECT_EQ(single.answers(), (std::map<std::string, std::string>{{"Q", "B"}}));

  AgentQuestionFlow multi({question("Q", true)});
  EXPECT_FALSE(multi.instant());
  EXPECT_FALSE(multi.pick("C"));
  EXPECT_FALSE(multi.pick("A"));
  EXPECT_FALSE(multi.pick("B"));
  EXPECT_FALSE(multi.pick("B"));  // toggled off again
  multi.other[0] = "  also D \n";
  EXPECT_TRUE(multi.complete());
  // Picked were C, A, then B on and off. The answer follows the order of the options, not of the
  // picks, and the typed text comes last, trimmed.
  EXPECT_EQ(multi.answers(), (std::map<std::string, std::string>{{"Q", "A, C, also D"}}));
  EXPECT_TRUE(multi.advance());
}

TEST_F(CardState, QuestionFlowThreeSteps) {
  AgentQuestionFlow flow({question("1"), question("2"), question("3")});
  EXPECT_FALSE(flow.advance());  // unanswered
  // A single-choice pick moves on by itself, but returns false because the flow is not finished.
  EXPECT_FALSE(flow.pick("A"));
  EXPECT_EQ(flow.current(), 1);
  flow.other[1] = "   ";
  EXPECT_FALSE(flow.answered(1));  // spaces only
  // U+3000 is the wide space of Chinese text and counts as blank like the ASCII ones.
  flow.other[1] = "\u3000\t";
  EXPECT_FALSE(flow.answered(1));
  EXPECT_FALSE(flow.pick("B"));
  EXPECT_FALSE(flow.pick("C"));
  EXPECT_EQ(flow.current(), 2);  // the last question stays
  // go() returns true only if it moved: the current step, 3 (past the last index, 2) and -1 are
  // refused.
  EXPECT_TRUE(flow.go(1));
  EXPECT_FALSE(flow.go(1));
  EXPECT_FALSE(flow.go(3));
  EXPECT_FALSE(flow.go(-1));
  EXPECT_FALSE(flow.pick("A"));  // replaces B, moves on
  EXPECT_EQ(flow.current(), 2);
  EXPECT_TRUE(flow.advance());
  EXPECT_EQ(flow.answers(), (std::map<std::string, std::string>{{"1", "A"}, {"2", "A"}, {"3", "C"}}));
}

TEST_F(CardState, QuestionAnswersEdges) {
  // Line breaks alone answer for the buttons but send nothing.
  AgentQuestionFlow breaks({question("Q", true)});
  // Unlike the spaces and tabs in the three-step test, line breaks do count for answered(), while
  // answers() strips them and is left with nothing.
  breaks.other[0] = "\n\n";
  EXPECT_TRUE(breaks.answered(0));
  EXPECT_FALSE(breaks.answers());

  // With no questions nothing is unanswered, so complete() holds, but there is nothing to send and
  // advance() refuses.
  AgentQuestionFlow none(std::vector<AgentQuestion>{});
  EXPECT_TRUE(none.complete());
  EXPECT_FALSE(none.advance());
  EXPECT_FALSE(none.pick("A"));
  EXPECT_FALSE(none.answers());

  // Two questions with the same text: the later one wins.
  const std::vector<AgentQuestion> same = {question("Same"), question("Same")};
  EXPECT_EQ(agentQuestionAnswers(same, {{0, {"A"}}, {1, {"C"}}}, {}), (std::map<std::string, std::string>{{"Same", "C"}}));
  // A label standing on two options is listed twice.
  AgentQuestion twice{"T", "", {{"X", ""}, {"X", ""}}, true};
  // The choice is stored by label and not by position, so one stored "X" matches both options.
  EXPECT_EQ(agentQuestionAnswers({twice}, {{0, {"X"}}}, {}), (std::map<std::string, std::string>{{"T", "X, X"}}));
}

}  // namespace
