// The composer against a real tmux server on a private socket folder: a
// program in the pane logs every byte it reads, so the tests see exactly
// what the user's agent would get.
#include "agents/session/session_drafts.h"
#include "agents/terminal/agent_tmux.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agents/composer_field.h"
#include "panel/agents/session_composer.h"
#include "temp_home.h"
#include "pane_logger.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace nimbar {
namespace {

// Works the composer by keys, clicks and direct calls, and compares the bytes a tmux pane received
// with those that should have been sent. SetUp() gives tmux a private folder, startPane() runs the
// logger and puts its tty into the session, and open() or openWithRoute() builds the composer from
// that session, so the tty has to be set first. paneRead() then checks one message and removes the
// log for the next. Saved drafts sit in a process-wide store that the fixture empties after each
// test.
AgentTranscriptItem userLine(std::string text) {
  AgentTranscriptItem item;
  item.role = AgentTranscriptItem::Role::user;
  item.text = std::move(text);
  return item;
}

class ComposerTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    setNimbarEnglish(true);
    // tmux makes its socket below TMUX_TMPDIR, so the folder must exist before the first call.
    // TMUX is unset because a run started inside tmux would otherwise address that outer server.
    std::filesystem::create_directories(home / "tmux");
    ::setenv("TMUX_TMPDIR", (home / "tmux").c_str(), 1);
    ::unsetenv("TMUX");
    test::writeText(home / "pane.py", test::kPaneLoggerScript);
    session = agentNewSession("s1", "claude", home.path().string(), AgentStatus::working, 1, 1);
  }
  // The server runs detached and would outlive the test unless killed. Drafts left behind would
  // turn up in the next test, which uses the same session id.
  void TearDown() override {
    composer.reset();
    agentTmux({"kill-server"});
    agentDrafts().clear();
  }

  // A tmux session running the logging program; the agent session gets its tty.
  void startPane() {
    auto out = agentTmux({"new-session", "-d", "-P", "-F", "#{pane_tty}", "-s", "work", "-x", "100", "-y", "30",
                          "python3 '" + (home / "pane.py").string() + "' '" + log().string() + "'"});
    ASSERT_TRUE(out);
    // The output ends in a line break, which is no part of the name: "/dev/pts/3\n" becomes
    // "/dev/pts/3".
    session.tty = out->substr(0, out->find('\n'));
    // Bytes sent before the logger is reading could miss the log. A failed capture counts as not
    // ready, so the wait simply goes on.
    ASSERT_TRUE(test::waitUntil([] {
      return agentTmux({"capture-pane", "-p", "-t", "work"}).value_or("").find("ready") != std::string::npos;
    }, test::kPaneWaitMs));
  }
  // Shows the composer without looking for a route; that starts with appear(). When a composer is
  // already open, the new one is built before the old one is destroyed.
  void open() {
    composer = std::make_unique<AgentSessionComposer>(model, session);
    composer->resize(420, 120);
    composer->show();
  }
  void openWithRoute() {
    open();
    composer->appear();
    // The route is found in the background, so has_value() only says the search is over, not that
    // the route takes input.
    ASSERT_TRUE(test::waitUntil([&] { return composer->route().has_value(); }, test::kPaneWaitMs));
  }
  std::filesystem::path log() const { return home / "pane.log"; }
  // A missing log reads as empty, so this can be polled before the pane has received anything and
  // after paneRead() has removed the file.
  std::string bytes() const { return std::filesystem::exists(log()) ? test::readText(log()) : std::string(); }
  // Waits until the pane has read `expected` (hex), then starts a fresh log.
  ::testing::AssertionResult paneRead(const std::string& expected) {
    // Waits for the end of the send as well as for the bytes, because callers go on to check the
    // draft and the pending message, which change when the send ends.
    const bool seen = test::waitUntil([&] { return bytes() == expected && !composer->sending(); }, test::kPaneWaitMs);
    const std::string got = bytes();
    std::filesystem::remove(log());
    if (seen) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pane read " << got << ", expected " << expected;
  }
  // For a send or a stop whose bytes may never arrive, and for what is shown only after an
  // interrupt has ended; paneRead() does not wait for interrupting().
  void waitIdle() {
    ASSERT_TRUE(test::waitUntil([&] { return !composer->sending() && !composer->interrupting(); }, test::kPaneWaitMs));
  }

  test::TempHome home;
  // Declared before the model, which is given its address, so it is destroyed after it.
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  AgentSession session;
  std::unique_ptr<AgentSessionComposer> composer;
};

TEST_F(ComposerTmux, TypedMessagesAndPicturesReachThePane) {
  startPane();
  open();
  AgentComposerField* field = composer->field();
  EXPECT_EQ(field->placeholderText(), "Finding this session's terminal…");
  EXPECT_FALSE(field->isEnabled());
  composer->appear();
  ASSERT_TRUE(test::waitUntil([&] { return composer->route().has_value(); }, test::kPaneWaitMs));
  EXPECT_EQ(composer->route()->kind, AgentInputRoute::Kind::tmux);
  EXPECT_EQ(field->placeholderText(), "Message Claude Code, Return to send");
  EXPECT_EQ(field->accessibleName(), field->placeholderText());
  EXPECT_TRUE(field->isEnabled());

  // Keys typed into the field: a leading "-", quotes, a line break.
  QTest::keyClicks(field, "-v \"it's\" $HOME");
  // Shift+Return breaks the line; Return alone sends.
  QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(field, "next");
  EXPECT_EQ(composer->draft(), "-v \"it's\" $HOME\nnext");
  // The draft is saved under the session id while it is typed, not only when the composer closes.
  EXPECT_EQ(agentSavedDraft("s1").text, "-v \"it's\" $HOME\nnext");
  // Attached just before the send, so the count covers only changes from here on.
  QSignalSpy pendingSpy(composer.get(), &AgentSessionComposer::pendingChanged);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(composer->sending());
  EXPECT_FALSE(field->isEnabled());  // Return during a send does nothing
  // The hex of the text followed by 0d, the carriage return that submits it. $HOME must arrive as
  // typed, not expanded.
  EXPECT_TRUE(paneRead(test::paneHex("-v \"it's\" $HOME\nnext") + "0d"));
  EXPECT_EQ(composer->draft(), "");
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(agentDrafts().count("s1"));
  ASSERT_TRUE(composer->pending());
  EXPECT_EQ(composer->pending()->text, "-v \"it's\" $HOME\nnext");
  // Holds the last user line known at the time of the send; no transcript has been passed in yet,
  // so there is none.
  EXPECT_EQ(composer->pending()->before, std::nullopt);
  EXPECT_EQ(pendingSpy.count(), 1);

  // The pending row stays until the transcript shows a new user line.
  const AgentDate sent = composer->pending()->sent;
  composer->clearPendingIfArrived({}, sent + 30);
  EXPECT_TRUE(composer->pending());
  // A user line where there was none before counts as the arrival. The time is an argument, so the
  // test need not wait for it.
  composer->clearPendingIfArrived({userLine("-v \"it's\" $HOME\nnext")}, sent + 31);
  EXPECT_FALSE(composer->pending());
  EXPECT_EQ(pendingSpy.count(), 2);

  // Pictures: the text, a blank line, then one path a line.
  composer->attachImages({"/pics/a.png", "/pics/b b.png"});
  // The outer spaces are trimmed: "  look  " arrives as "look".
  QTest::keyClicks(field, "  look  ");
  composer->sendButton()->click();
  EXPECT_TRUE(paneRead(test::paneHex("look\n\n/pics/a.png\n/pics/b b.png") + "0d"));
  EXPECT_TRUE(composer->images().empty());
  EXPECT_TRUE(composer->chips()->chips().empty());
  ASSERT_TRUE(composer->pending());
  EXPECT_EQ(composer->pending()->before, "-v \"it's\" $HOME\nnext");
  // Never shown in the transcript: dropped once a minute has passed.
  composer->clearPendingIfArrived({userLine("-v \"it's\" $HOME\nnext")}, composer->pending()->sent + 60);
  EXPECT_TRUE(composer->pending());
  // The last user line still equals the one noted before the send, so only age can drop the row:
  // 60 seconds keeps it, 61 does not.
  composer->clearPendingIfArrived({userLine("-v \"it's\" $HOME\nnext")}, composer->pending()->sent + 61);
  EXPECT_FALSE(composer->pending());
}

TEST_F(ComposerTmux, ASendEndingAfterTheViewClosedStillClearsTheSavedDraft) {
  startPane();
  openWithRoute();
  std::function<void()> held;
  // Keeps the work instead of running it, so the test decides when the message really goes out.
  composer->setRunner([&](std::function<void()> work) { held = std::move(work); });
  QTest::keyClicks(composer->field(), "sent while closing");
  QTest::keyClick(composer->field(), Qt::Key_Return);
  ASSERT_TRUE(held);
  composer.reset();  // the view closes while the message is on its way
  EXPECT_EQ(agentSavedDraft("s1").text, "sent while closing");
  // Run on a thread of its own after the composer is gone, so finishing the send cannot depend on
  // the view.
  std::thread(held).join();
  // join() covers the send alone; the pane's log and the saved draft may settle a little later, so
  // both are polled.
  ASSERT_TRUE(test::waitUntil([&] { return bytes() == test::paneHex("sent while closing") + "0d" && !agentDrafts().count("s1"); }, test::kPaneWaitMs));
}

TEST_F(ComposerTmux, QuestionAnswersGoOnlyWhileTheirQuestionIsOpen) {
  startPane();
  session.codexQuestion = AgentCodexQuestion{"q1", "Which one?", {}};
  openWithRoute();
  composer->setDraft("my note");
  composer->sendAnswer("Option B", "q0");  // an answer to a question no longer shown
  // A send that starts sets sending() before the call returns, so false here means that none was
  // begun.
  EXPECT_FALSE(composer->sending());
  // A picked answer goes as it is and leaves the draft alone.
  composer->sendAnswer("Option B", "q1");
  EXPECT_TRUE(paneRead(test::paneHex("Option B") + "0d"));
  EXPECT_EQ(composer->answeredQuestionID(), "q1");
  EXPECT_EQ(composer->draft(), "my note");
  // A typed answer takes the pictures along and clears the draft.
  composer->attachImages({"/pics/shot.png"});
  composer->sendCustomAnswer("my note", "q1");
  EXPECT_TRUE(paneRead(test::paneHex("my note\n\n/pics/shot.png") + "0d"));
  EXPECT_EQ(composer->draft(), "");
  EXPECT_TRUE(composer->images().empty());
}

TEST_F(ComposerTmux, StopSendsEscapeWhileTheAgentWorks) {
  startPane();
  openWithRoute();
  composer->setBusy(true);
  EXPECT_TRUE(composer->stopButton()->isVisibleTo(composer.get()));
  EXPECT_FALSE(composer->sendButton()->isVisibleTo(composer.get()));
  // Stop and Send take turns: while the agent works, Stop shows over an empty field, and typed
  // text brings Send back.
  QTest::keyClicks(composer->field(), "x");
  EXPECT_FALSE(composer->stopButton()->isVisibleTo(composer.get()));
  EXPECT_TRUE(composer->sendButton()->isVisibleTo(composer.get()));
  QTest::keyClick(composer->field(), Qt::Key_Backspace);
  ASSERT_TRUE(composer->stopButton()->isVisibleTo(composer.get()));
  EXPECT_EQ(composer->stopButton()->accessibleName(), "Stop (like pressing Esc in the terminal)");

  composer->stopButton()->click();
  EXPECT_TRUE(composer->interrupting());
  // Disabled while the interrupt is under way, so a second click cannot send another Escape.
  EXPECT_FALSE(composer->stopButton()->isEnabled());
  // Escape alone, with no 0d after it: a stop is not a message, and so leaves nothing pending.
  EXPECT_TRUE(paneRead("1b"));
  waitIdle();
  EXPECT_EQ(composer->sendNote(), "Asked it to stop");
  EXPECT_TRUE(composer->noteLabel()->isVisibleTo(composer.get()));
  EXPECT_FALSE(composer->pending());
}

TEST_F(ComposerTmux, AGoneServerShowsTheFailureAndKeepsDraftAndPictures) {
  startPane();
  openWithRoute();
  // Killed after the route was found, so the composer still believes in it and the failure comes
  // from the send itself.
  agentTmux({"kill-server"});
  composer->attachImages({"/pics/a.png"});
  QTest::keyClicks(composer->field(), "are you there");
  QTest::keyClick(composer->field(), Qt::Key_Return);
  waitIdle();
  // Compares only the opening words, 27 characters, and leaves the rest of the note open.
  EXPECT_EQ(composer->sendNote().left(27), "Couldn't reach the terminal");
  EXPECT_EQ(composer->noteLabel()->text(), composer->sendNote());
  EXPECT_EQ(composer->draft(), "are you there");
  EXPECT_EQ(composer->images(), std::vector<std::string>{"/pics/a.png"});
  EXPECT_EQ(composer->chips()->chips().size(), 1u);
  EXPECT_EQ(agentSavedDraft("s1").text, "are you there");
  EXPECT_FALSE(composer->pending());

  // Stop cannot get through either.
  composer->setBusy(true);
  composer->setDraft("");
  composer->removeImage("/pics/a.png");
  composer->interrupt();
  waitIdle();
  EXPECT_EQ(composer->sendNote(), "Couldn't stop it; press Esc or Stop over there");
}

TEST_F(ComposerTmux, AnUnavailableRouteExplainsAndSendsNothing) {
  session.host = "build-box";
  openWithRoute();
  EXPECT_FALSE(composer->route()->available());
  EXPECT_EQ(composer->field()->placeholderText(),
            "Remote sessions (build-box) can only be answered on that machine for now");
  EXPECT_FALSE(composer->field()->isEnabled());
  composer->setDraft("hello");
  EXPECT_FALSE(composer->sendButton()->isEnabled());
  // Called directly, past the disabled button: send() itself has to refuse.
  composer->send();
  EXPECT_FALSE(composer->sending());
  // Nothing to interrupt there: Stop never shows.
  composer->setDraft("");
  composer->setBusy(true);
  EXPECT_FALSE(composer->stopButton()->isVisibleTo(composer.get()));
}

TEST_F(ComposerTmux, AFocusRequestIsHonouredOnlyForAnAvailableRoute) {
  // An unavailable route uses the request up without focusing.
  session.host = "build-box";
  model.agentComposerFocus = "s1";
  openWithRoute();
  // The request is used up although nothing was focused, so it cannot take the keyboard at some
  // later time.
  EXPECT_EQ(model.agentComposerFocus, std::nullopt);
  QApplication::processEvents();
  EXPECT_FALSE(composer->composerFocused());

  // A request for another session is left alone.
  session.host.reset();
  // Puts a tty into the session before the next composer is built from it.
  startPane();
  model.agentComposerFocus = "other";
  openWithRoute();
  EXPECT_EQ(model.agentComposerFocus, "other");

  model.agentComposerFocus = "s1";
  open();
  EXPECT_EQ(model.agentComposerFocus, "s1");  // kept until the route is known
  composer->appear();
  // Focus may follow the route a little later, so the focus itself is awaited.
  ASSERT_TRUE(test::waitUntil([&] { return composer->composerFocused(); }));
  EXPECT_EQ(model.agentComposerFocus, std::nullopt);
  EXPECT_TRUE(composer->route()->available());

  // Leaving clears a request still naming this session.
  model.agentComposerFocus = "s1";
  composer->disappear();
  EXPECT_EQ(model.agentComposerFocus, std::nullopt);
  EXPECT_FALSE(composer->watchingPaste());
}

}  // namespace
}  // namespace nimbar
