// The reply text of a Codex question, the pick rule, the confirm count and
// the card's height store, as tables.
#include "agents/session/codex_answer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nimbar;

namespace {

// Labels become options with an empty second field, as these tests depend on the labels alone.
AgentCodexQuestionItem item(const std::string& text, std::vector<std::string> labels, bool multi = false) {
  AgentCodexQuestionItem out{text, {}, multi};
  for (auto& label : labels) out.options.push_back({label, ""});
  return out;
}

AgentCodexQuestion question(std::vector<AgentCodexQuestionItem> items) { return {"call-1", "", std::move(items)}; }

// Shared items: colour and database take one pick, letters and seed are multi-select, and the last
// has no options, so it can be answered only by typed text.
const AgentCodexQuestionItem kColour = item("Pick a colour", {"Red", "Green"});
const AgentCodexQuestionItem kLetters = item("Which letters?", {"A", "B", "C"}, true);
const AgentCodexQuestionItem kDatabase = item("Which database?", {"Postgres", "SQLite"});
const AgentCodexQuestionItem kSeed = item("Seed data?", {"Users", "Orders", "Invoices"}, true);
const AgentCodexQuestionItem kFree = item("Anything else?", {});

}  // namespace

// One item gives the bare answer. Several give a block each, the question text on one line and its
// answer on the next, with a blank line between blocks. An answer is the picked labels in option
// order followed by the trimmed typed text, joined by a comma and a space. One item without a
// valid answer leaves the whole question without a reply.
TEST(CodexAnswer, ReplyFromPicksAndOtherTexts) {
  struct Case {
    std::string name;
    AgentCodexQuestion question;
    // Keys are item indexes from 0. The set sorts its labels alphabetically, so Orders comes
    // before Users in it; the reply still has Users first because the order is taken from the
    // item's options. The letters rows alone could not show that difference.
    std::map<int, std::set<std::string>> picks;
    std::map<int, std::string> other;
    std::optional<std::string> reply;
  };
  const std::vector<Case> cases = {
      {"one single item: the label alone", question({kColour}), {{0, {"Green"}}}, {}, "Green"},
      {"multi: option order, not tap order", question({kLetters}), {{0, {"C", "A"}}}, {}, "A, C"},
      {"multi and other text, trimmed", question({kLetters}), {{0, {"C", "A"}}}, {{0, "  see notes \n"}},
       "A, C, see notes"},
      {"other text alone", question({kColour}), {}, {{0, "use the default"}}, "use the default"},
      {"two items: blocks with their texts", question({kDatabase, kSeed}),
       {{0, {"Postgres"}}, {1, {"Orders", "Users"}}}, {{1, "none else"}},
       "Which database?\nPostgres\n\nSeed data?\nUsers, Orders, none else"},
      {"second item unanswered", question({kDatabase, kSeed}), {{0, {"Postgres"}}}, {}, std::nullopt},
      {"single-select with two picks", question({kColour}), {{0, {"Red", "Green"}}}, {}, std::nullopt},
      {"a pick that is no option", question({kColour}), {{0, {"green"}}}, {}, std::nullopt},
      {"a stray pick spoils a typed answer", question({kColour}), {{0, {"Blue"}}}, {{0, "blue"}}, std::nullopt},
      {"no items", question({}), {}, {}, std::nullopt},
      {"other text of spaces", question({kColour}), {}, {{0, "   "}}, std::nullopt},
      {"other text of line breaks", question({kColour}), {}, {{0, "\n\n"}}, std::nullopt},
      {"blank other text adds nothing to a pick", question({kColour}), {{0, {"Red"}}}, {{0, " \n "}}, "Red"},
      {"item without options: typed text", question({kFree}), {}, {{0, "ship it"}}, "ship it"},
      {"item without options: any pick is none", question({kFree}), {{0, {"x"}}}, {{0, "ship it"}}, std::nullopt},
      {"maps keyed past the items are ignored", question({kColour}), {{0, {"Red"}}, {3, {"Z"}}}, {{3, "z"}}, "Red"},
  };
  for (const auto& c : cases) {
    AgentQuestionFlow flow = agentCodexQuestionFlow(c.question);
    // Picks are written straight into the flow and not made through agentCodexQuestionPick, so
    // that states such as two picks on a single-select item can be tabled.
    flow.picks = c.picks;
    flow.other = c.other;
    EXPECT_EQ(agentCodexQuestionAnswer(c.question, flow), c.reply) << c.name;
  }
}

// The two trims differ: the reply also strips line breaks and is left with nothing. A caller
// therefore cannot take answered() as proof that a reply exists and must check the optional.
TEST(CodexAnswer, ALineBreakOnlyAnswerCountsForTheFlowButGivesNoReply) {
  const auto asked = question({kColour});
  AgentQuestionFlow flow = agentCodexQuestionFlow(asked);
  flow.other[0] = "\n";
  EXPECT_TRUE(flow.answered(0));  // the flow trims spaces and tabs only
  EXPECT_FALSE(agentCodexQuestionAnswer(asked, flow));
}

TEST(CodexAnswer, OneLabelPerIndex) {
  const auto yes = question({item("Go on?", {"Yes", "No"})});
  EXPECT_EQ(agentCodexQuestionAnswer(yes, std::map<int, std::string>{{0, "Yes"}}), "Yes");
  // Indexes 5 and -1 lie outside the single item and are ignored, even where their label is a real
  // option.
  EXPECT_EQ(agentCodexQuestionAnswer(yes, std::map<int, std::string>{{0, "Yes"}, {5, "Yes"}, {-1, "No"}}), "Yes");
  EXPECT_FALSE(agentCodexQuestionAnswer(yes, std::map<int, std::string>{}));
  // A label must be one of the item's options; this form has no place for free text.
  EXPECT_FALSE(agentCodexQuestionAnswer(yes, std::map<int, std::string>{{0, "Maybe"}}));
  EXPECT_EQ(agentCodexQuestionAnswer(question({kDatabase, kColour}), std::map<int, std::string>{{0, "SQLite"}, {1, "Red"}}),
            "Which database?\nSQLite\n\nPick a colour\nRed");
}

// A pick acts on the item at flow.current(), and a true result means the answer should be sent
// now. That takes a single-select item in last place with every item answered; other picks only
// record the choice and, where the item is single-select, may move on.
TEST(CodexAnswer, PickSendsOnlyWhenItSettlesTheQuestion) {
  // One single-select item: any pick sends.
  auto flow = agentCodexQuestionFlow(question({kColour}));
  EXPECT_TRUE(agentCodexQuestionPick("Red", flow));

  // One multi-select item: picks toggle and never send.
  flow = agentCodexQuestionFlow(question({kLetters}));
  EXPECT_FALSE(agentCodexQuestionPick("A", flow));
  EXPECT_FALSE(agentCodexQuestionPick("B", flow));
  EXPECT_FALSE(agentCodexQuestionPick("A", flow));
  // A was picked twice and so toggled off again, which leaves B alone.
  EXPECT_EQ(flow.picks[0], std::set<std::string>{"B"});

  // Three single-select items, the second skipped.
  const auto three = question({kDatabase, kColour, item("Deploy?", {"Now", "Later"})});
  flow = agentCodexQuestionFlow(three);
  EXPECT_FALSE(agentCodexQuestionPick("Postgres", flow));
  EXPECT_EQ(flow.current(), 1);  // moved on
  // Jumps over item 1 and leaves it open. It is an ASSERT because the picks below act on whichever
  // item is current.
  ASSERT_TRUE(flow.go(2));
  // The last item is now answered but item 1 is not, so nothing is sent and the flow stays where
  // it is.
  EXPECT_FALSE(agentCodexQuestionPick("Now", flow));
  EXPECT_EQ(flow.current(), 2);
  EXPECT_EQ(flow.picks[2], std::set<std::string>{"Now"});
  ASSERT_TRUE(flow.go(1));
  // This closes the last gap, yet it is not a pick on the last item, so the flow only moves on to
  // item 2. Picking there again is what sends.
  EXPECT_FALSE(agentCodexQuestionPick("Green", flow));
  EXPECT_EQ(flow.current(), 2);
  EXPECT_TRUE(agentCodexQuestionPick("Later", flow));

  // A multi-select last item never sends, even with all answered.
  flow = agentCodexQuestionFlow(question({kDatabase, kSeed}));
  EXPECT_FALSE(agentCodexQuestionPick("SQLite", flow));
  EXPECT_FALSE(agentCodexQuestionPick("Users", flow));
  // Completeness alone does not send: a multi-select item may still get more picks, so the pick
  // result stays false.
  EXPECT_TRUE(flow.complete());

  // No items: nothing to pick.
  flow = agentCodexQuestionFlow(question({}));
  EXPECT_FALSE(agentCodexQuestionPick("x", flow));
  EXPECT_TRUE(flow.picks.empty());
}

// The count is the number of picks plus one for typed text that is not blank: A and B with x give
// 3, while A and B with spaces give 2. A line break counts as blank here.
TEST(CodexAnswer, SelectionCount) {
  auto flow = agentCodexQuestionFlow(question({kLetters}));
  struct Case {
    std::set<std::string> picks;
    std::optional<std::string> other;
    int count;
  };
  for (const Case& c : {Case{{"A", "B"}, "x", 3}, Case{{"A", "B"}, "   ", 2}, Case{{"A"}, "\n", 1}, Case{{}, std::nullopt, 0},
                        Case{{}, " y ", 1}}) {
    // One flow serves all the cases, so both maps are emptied first; otherwise picks or text of
    // the case before would be counted.
    flow.picks.clear();
    flow.other.clear();
    if (!c.picks.empty()) flow.picks[0] = c.picks;
    if (c.other) flow.other[0] = *c.other;
    EXPECT_EQ(agentCodexQuestionSelectionCount(flow, 0), c.count) << c.picks.size() << " " << c.other.value_or("-");
  }
  // An index past the items counts as 0, although item 0 still holds the text of the last case.
  EXPECT_EQ(agentCodexQuestionSelectionCount(flow, 7), 0);
}

// A height is stored only if it is above zero and differs by more than 0.5 from the stored one.
// After 200, both 200.5 and 199.5 are exactly 0.5 away and are dropped, while 200.6 is kept.
TEST(CodexAnswer, HeightStoreKeepsADeadBandAndEmptiesPastAHundred) {
  std::map<std::string, double> store;
  struct Step {
    double height;
    bool stored;
  };
  // The steps share one store and must run in this order, as each is compared with what the
  // earlier ones left.
  for (const Step& s : {Step{0, false}, Step{-3, false}, Step{std::numeric_limits<double>::quiet_NaN(), false},
                        Step{200, true}, Step{200.5, false}, Step{199.5, false}, Step{200.6, true}, Step{200.6, false}}) {
    EXPECT_EQ(agentRememberCodexQuestionHeight(store, "q", s.height), s.stored) << s.height;
  }
  EXPECT_EQ(store, (std::map<std::string, double>{{"q", 200.6}}));

  store.clear();
  for (int i = 0; i < 100; ++i) store["q" + std::to_string(i)] = 10;
  EXPECT_TRUE(agentRememberCodexQuestionHeight(store, "new-1", 50));
  EXPECT_EQ(store.size(), 101u);  // 100 entries are not yet too many
  // The store holds 101 entries before this write, so it is emptied even though q0 is already a
  // key. The size is what counts, not whether the key is new.
  EXPECT_TRUE(agentRememberCodexQuestionHeight(store, "q0", 60));
  EXPECT_EQ(store, (std::map<std::string, double>{{"q0", 60}}));  // emptied, then stored
}
