/*
 * Works out what a session's composer allows and shows: whether it is available, can send, offers
 * Stop, and which placeholder it has. It also checks when a sent message counts as arrived and how
 * unsent drafts are kept. The composer rules take plain values, but the language and the draft
 * store are shared by the whole process. Tests that compare wording therefore set the language
 * first, and the draft test relies on a store that starts empty.
 */
#include "agents/session/composer_rules.h"
#include "agents/session/pending_message.h"
#include "agents/session/session_drafts.h"
#include "core/language.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

AgentInputRoute tmuxRoute() { return AgentInputRoute::tmux("work:0.0", "/dev/pts/7"); }
// A terminal route can send like tmux, but it offers no Stop even while the agent works and the
// composer is empty.
AgentInputRoute terminalRoute() {
  AgentInputRoute route;
  route.kind = AgentInputRoute::Kind::terminal;
  route.target = "/dev/pts/7";
  return route;
}

TEST(ComposerRules, StateFollowsRouteDraftAndWork) {
  setNimbarEnglish(true);
  struct Case {
    const char* name;
    // No value means the route is still being looked for, while an unavailable route is a known
    // result with its own text. Neither is available, but their placeholders differ.
    std::optional<AgentInputRoute> route;
    std::string draft;
    int images;
    // Sending blocks a second send but leaves the composer available. Being busy does not block
    // sending; it only matters for Stop.
    bool sending, busy;
    // Send and Stop are judged by different trims, so both can be true. A draft of one line break
    // counts as text to send, but as empty for Stop. Spaces and tabs are empty for both, and
    // pictures alone are enough to send and to hide Stop.
    bool available, canSend, showsStop;
  };
  const Case cases[] = {
      {"route not known yet", std::nullopt, "hi", 0, false, false, false, false, false},
      {"unavailable route", AgentInputRoute::unavailable("far away"), "hi", 0, false, true, false, false, false},
      {"text to send", tmuxRoute(), "hi", 0, false, false, true, true, false},
      {"only spaces and tabs", tmuxRoute(), " \t ", 0, false, false, true, false, false},
      {"only spaces while working", tmuxRoute(), "  ", 0, false, true, true, false, true},
      {"only line breaks", tmuxRoute(), "\n\n", 0, false, false, true, true, false},
      {"line breaks alone still show Stop", tmuxRoute(), "\n", 0, false, true, true, true, true},
      {"pictures alone", tmuxRoute(), "", 2, false, true, true, true, false},
      {"while sending", tmuxRoute(), "hi", 0, true, false, true, false, false},
      {"working, empty", tmuxRoute(), "", 0, false, true, true, false, true},
      {"one character turns Stop into Send", tmuxRoute(), "a", 0, false, true, true, true, false},
      {"Terminal never stops", terminalRoute(), "", 0, false, true, true, false, false},
      {"no route, working", std::nullopt, "", 0, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    const auto state = agentComposerState(c.route, "claude", c.draft, c.images, c.sending, c.busy);
    EXPECT_EQ(state.available, c.available) << c.name;
    EXPECT_EQ(state.canSend, c.canSend) << c.name;
    EXPECT_EQ(state.showsStop, c.showsStop) << c.name;
  }
}

TEST(ComposerRules, PlaceholderInBothLanguages) {
  struct Case {
    bool english;
    std::optional<AgentInputRoute> route;
    std::string source, text;
  };
  // The text of an unavailable route is shown as it stands, in place of the usual invitation to
  // type.
  const Case cases[] = {
      {true, std::nullopt, "claude", "Finding this session's terminal…"},
      {false, std::nullopt, "claude", "正在找这个会话的终端…"},
      {true, tmuxRoute(), "claude", "Message Claude Code, Return to send"},
      {false, tmuxRoute(), "claude", "给 Claude Code 发消息，回车发送"},
      {true, AgentInputRoute::unavailable("Reply on that machine"), "claude", "Reply on that machine"},
  };
  for (const auto& c : cases) {
    setNimbarEnglish(c.english);
    EXPECT_EQ(agentComposerState(c.route, c.source, "", 0, false, false).placeholder, c.text);
  }
  // The setting outlives the test, so it is put back to English whatever language the last row
  // uses.
  setNimbarEnglish(true);
}

TEST(ComposerRules, StopNeedsAnEmptyComposer) {
  EXPECT_TRUE(agentComposerShowsStop(true, " \n\t", 0));
  EXPECT_FALSE(agentComposerShowsStop(true, "", 1));
  EXPECT_FALSE(agentComposerShowsStop(true, "x", 0));
  EXPECT_FALSE(agentComposerShowsStop(false, "", 0));
  // The no-break space takes two bytes in UTF-8, so the trim has to match whole characters. Spaces
  // inside the text stay.
  EXPECT_EQ(agentTrimSpaces("\t a b \u00a0"), "a b");
  EXPECT_EQ(agentTrimSpaces(" \n "), "\n");
}

AgentTranscriptItem item(AgentTranscriptItem::Role role, std::string text) {
  AgentTranscriptItem i;
  i.role = role;
  i.text = std::move(text);
  return i;
}

TEST(PendingMessage, ArrivesWhenTheLastUserTextChangesOrAMinutePasses) {
  using R = AgentTranscriptItem::Role;
  const std::vector<AgentTranscriptItem> none = {item(R::assistant, "hello")};
  const std::vector<AgentTranscriptItem> old = {item(R::user, "old"), item(R::assistant, "reply")};
  // A tool item follows the newest user line, so the search for the last user text has to go back
  // past items of other roles.
  const std::vector<AgentTranscriptItem> fresh = {item(R::user, "old"), item(R::assistant, "reply"),
                                                  item(R::user, "something else"), item(R::tool, "Bash")};
  struct Case {
    const char* name;
    // The last user text at the moment of sending, or no value if there was none. Arrival compares
    // this with the last user text now, not with the message sent: something else counts as
    // arrival although the message was sent text.
    std::optional<std::string> before;
    const std::vector<AgentTranscriptItem>* items;
    double after;
    bool arrived;
  };
  const Case cases[] = {
      {"nothing yet", "old", &old, 10, false},
      {"a new user line, whatever its text", "old", &fresh, 10, true},
      {"no user line before or now", std::nullopt, &none, 10, false},
      {"the first user line appears", std::nullopt, &old, 10, true},
      {"the user line seen at sending has gone", "old", &none, 10, true},
      {"exactly a minute is not yet over", "old", &old, 60, false},
      {"over a minute", "old", &old, 60.5, true},
  };
  for (const auto& c : cases) {
    // Sent at 1000, so the row with 60 asks at 1060 and is still waiting, while 60.5 is past the
    // limit.
    const AgentPendingMessage pending{"sent text", 1000, c.before};
    EXPECT_EQ(agentPendingArrived(pending, *c.items, 1000 + c.after), c.arrived) << c.name;
  }
  EXPECT_EQ(agentLastUserText(fresh), "something else");
  EXPECT_EQ(agentLastUserText(none), std::nullopt);
}

TEST(SessionDrafts, EmptyDraftsLeaveNoEntry) {
  agentSaveDraft("a", {" ", {}});
  // Pictures without text are enough to keep a draft.
  agentSaveDraft("b", {"", {"/x.png"}});
  agentSaveDraft("c", {"typed", {}});
  EXPECT_EQ(agentSavedDraft("a").text, " ");  // a single space stays saved
  EXPECT_EQ(agentSavedDraft("b").images, std::vector<std::string>{"/x.png"});
  // Saving a wholly empty draft removes the entry instead of storing a blank one.
  agentSaveDraft("a", {"", {}});
  EXPECT_FALSE(agentDrafts().count("a"));
  agentForgetDraft("c");
  EXPECT_FALSE(agentDrafts().count("c"));
  EXPECT_EQ(agentSavedDraft("c"), AgentDraft{});
  // Only b is left, which also shows that reading the forgotten draft of c just before did not add
  // an entry.
  EXPECT_EQ(agentDrafts().size(), 1u);
}

}  // namespace
}  // namespace nimbar
