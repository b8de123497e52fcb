// The Codex question card over a real model: a session whose rollout ends in
// a request_user_input call (recorded fixtures), the card built from the
// question the transcript reader found, driven through its real controls.
// Renders go to <build>/renders/codex-question/.
#include "agents/hub/agent_transcript_tail.h"
#include "agents/list/agent_list_geometry.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/codex_question_card.h"
#include "panel/agents/codex_question_card_p.h"
#include "panel/views/view_metrics.h"
#include "temp_home.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// Drives a real question card through clicks, keys and direct calls, and checks what it hands
// back. Sessions feeds a recorded transcript into a model and returns the session with its
// question; Card builds the widget from that, sizes it and collects the two kinds of result,
// picked answers and custom ones. Helpers find controls by English accessible name, so the
// language must be English while they are used. After anything that can change the card, settle()
// has to run before geometry or controls are read again. Measured heights live in a map shared by
// the whole process, outside both fixtures.
const std::filesystem::path kFixtures = std::filesystem::path(NIMBAR_SOURCE_DIR) / "tests/panel/agents/fixtures";

// A model on a fixed clock in a temporary home with one Codex session per
// fixture, asking the question its rollout ends with.
struct Sessions {
  // Member order matters: members die in reverse, so the model goes before the clock it points to,
  // and both go before the temporary home.
  test::TempHome home;
  ManualScheduler clock;
  std::unique_ptr<NimbarModel> model;
  int sizeChanges = 0;

  Sessions() {
    // The shared store is pointed into the temporary home before the model is built, so that the
    // model never starts on another store.
    DefaultsStore::setShared(home.configHome() / "defaults.json");
    model = std::make_unique<NimbarModel>(nullptr, NimbarModelHooks{}, &clock);
    model->sizeChanged = [this] { ++sizeChanges; };
    setNimbarEnglish(true);
  }
  // Runs while the home still exists, and resets the process-wide store and language so that the
  // next test doesn't inherit them.
  ~Sessions() {
    DefaultsStore::setShared({});
    setNimbarEnglish(true);
  }

  // Edits a copy of the preferences and assigns the whole value back. Card reads the light flag
  // once for its background, in its constructor, so call this before building one.
  void setLight(bool light) {
    NimbarPreferences p = *model->pref;
    p.light = light;
    model->pref = p;
  }

  // Returns a copy of the session, which later model changes don't reach. The id comes from the
  // fixture name, so asking for the same fixture twice uses the same session id again.
  AgentSession asking(const std::string& fixture) {
    const std::string path = (kFixtures / fixture).string();
    const std::string id = "codex-" + fixture;
    // The prompt event introduces the session id and its transcript path first; the question read
    // from that transcript is then applied to the same id. If the model held no such session, at()
    // would throw.
    model->receiveAgentEvent({{"v", 2}, {"source", "codex"}, {"mode", "send"},
                              {"payload", {{"hook_event_name", "UserPromptSubmit"}, {"session_id", id},
                                           {"cwd", "/home/user/project"}, {"transcript_path", path},
                                           {"prompt", "Start"}}}});
    applyCodexQuestion(*model, agentTranscriptTail(path), id);
    return model->agents().at(id);
  }
};

// The card at the width the agents tab gives it, recording what it sends.
struct Card {
  // The frame is the card's Qt parent and deletes it, so the pointer below doesn't own anything.
  // The callbacks capture this object, so a Card has to stay where it was built.
  QWidget frame;
  AgentCodexQuestionCard* card = nullptr;
  std::vector<QString> answers, customs;

  // The session must carry a question, because it is dereferenced without a check. Leaving the
  // input builder null makes the card use its own answer field.
  Card(Sessions& sessions, const AgentSession& session, bool canAnswer = true, int attachments = 0,
       AgentCodexQuestionCard::InputBuilder input = nullptr) {
    const bool light = sessions.model->pref->light;
    frame.setAutoFillBackground(true);
    QPalette palette = frame.palette();
    palette.setColor(QPalette::Window, light ? QColor(0xF4, 0xF4, 0xF6) : QColor(0x1E, 0x1E, 0x20));
    frame.setPalette(palette);
    // Of the two callbacks the custom answer comes first and the plain answer second. Swapping
    // them would still compile, since both take one string.
    card = new AgentCodexQuestionCard(
        *sessions.model, session, *session.codexQuestion, canAnswer, attachments, std::move(input),
        [this](const QString& text) { customs.push_back(text); }, [this](const QString& text) { answers.push_back(text); },
        &frame);
    frame.setFixedWidth(int(sessions.model->pref->width - 2 * nimbarAgentContentInset));
    frame.show();
    settle();
  }

  // Lays the card out at its width the way the session view does, by
  // heightForWidth, and lets retired controls go.
  void settle() {
    // processEvents() alone doesn't deliver deferred deletes here, so they are sent explicitly.
    // The second pass measures the card again after the first has removed old controls and applied
    // a new height.
    for (int i = 0; i < 2; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      const int width = frame.width();
      card->setGeometry(0, 0, width, card->heightForWidth(width));
      frame.setFixedHeight(card->height());
    }
  }

  // The shown control of type T whose accessible name is `name`.
  template <typename T>
  T* control(const QString& name) {
    // Visibility is judged relative to the card, so hidden controls left from another state are
    // skipped. The first match wins, and the result is null when there is none.
    for (T* widget : card->findChildren<T*>())
      if (widget->isVisibleTo(card) && widget->accessibleName() == name) return widget;
    return nullptr;
  }
  template <typename T>
  std::vector<T*> shown() {
    std::vector<T*> out;
    for (T* widget : card->findChildren<T*>())
      if (widget->isVisibleTo(card)) out.push_back(widget);
    return out;
  }
  void click(QWidget* widget) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with its next
    // line.
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton);
    settle();
  }
  // Looks the button up afresh on each call, so it stays usable after a step change has replaced
  // the controls.
  void press(const QString& name) { click(control<QAbstractButton>(name)); }
  // Null when a host supplies the input, because the name belongs to the card's own field.
  QLineEdit* field() { return control<QLineEdit>("Type or paste an answer…"); }
  void type(const QString& text) {
    ASSERT_TRUE(field());
    QTest::keyClicks(field(), text);
    settle();
  }
  void returnKey() {
    ASSERT_TRUE(field());
    QTest::keyClick(field(), Qt::Key_Return);
    settle();
  }
  // One pair per visible step mark: whether it is the current step, then whether its question is
  // answered.
  std::vector<std::pair<bool, bool>> marks() {
    std::vector<std::pair<bool, bool>> out;
    for (auto* mark : shown<AgentCodexStepMark>()) out.push_back({mark->current(), mark->answered()});
    return out;
  }
  QImage image() { return frame.grab().toImage(); }
};

// The value a screen reader would get, such as "Selected"; empty when the widget has no accessible
// interface.
QString accessibleValue(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(QAccessible::Value) : QString();
}

TEST(CodexQuestionCard, TheFixturesAskWhatTheirRolloutsEndWith) {
  Sessions sessions;
  const auto three = sessions.asking("codex-question-three.jsonl");
  EXPECT_EQ(three.status, AgentStatus::question);
  ASSERT_TRUE(three.codexQuestion);
  EXPECT_EQ(three.codexQuestion->id, "call_three_1");
  EXPECT_EQ(three.codexQuestion->items.size(), 3u);
  EXPECT_TRUE(sessions.asking("codex-question-multi.jsonl").codexQuestion->items.front().multi);
}

TEST(CodexQuestionCard, OneSingleSelectItemSendsATappedOptionAtOnce) {
  Sessions sessions;
  const auto session = sessions.asking("codex-question-single.jsonl");
  Card c(sessions, session);
  // A lone single-select item needs no steps and no confirmation, so only the options and the send
  // button remain.
  EXPECT_TRUE(c.shown<AgentCodexStepMark>().empty());
  EXPECT_TRUE(c.shown<AgentActionButton>().empty());
  EXPECT_TRUE(c.shown<AgentCodexConfirmButton>().empty());
  auto* send = c.control<AgentCodexSendButton>("Submit answer");
  ASSERT_TRUE(send);
  EXPECT_FALSE(send->isEnabled());  // nothing typed, nothing picked, no picture

  c.press("Blue");
  EXPECT_EQ(c.answers, std::vector<QString>{"Blue"});  // the label alone, without the pictures
  EXPECT_TRUE(c.customs.empty());
}

TEST(CodexQuestionCard, TypedAnswersAndPicturesGoThroughTheCustomAnswer) {
  Sessions sessions;
  const auto session = sessions.asking("codex-question-single.jsonl");
  {
    Card c(sessions, session);
    c.type("  teal, like the logo ");
    auto* send = c.control<AgentCodexSendButton>("Submit answer");
    ASSERT_TRUE(send && send->isEnabled());
    // Sending doesn't clear the field: the click and the Return after it deliver the same text,
    // both times without the outer spaces.
    c.click(send);
    c.returnKey();
    EXPECT_EQ(c.customs, (std::vector<QString>{"teal, like the logo", "teal, like the logo"}));
    EXPECT_TRUE(c.answers.empty());
  }
  {
    Card c(sessions, session, true, 1);  // one picture waits, nothing typed
    c.press("Submit answer");
    // The card knows only how many pictures wait, so a picture alone is sent as an empty custom
    // text.
    EXPECT_EQ(c.customs, std::vector<QString>{""});
  }
}

TEST(CodexQuestionCard, ConfirmCountsPicksTextAndPictures) {
  Sessions sessions;
  const auto session = sessions.asking("codex-question-multi.jsonl");
  Card c(sessions, session);
  // The pointer is kept through all the edits below, so this test also relies on the button being
  // updated in place and not rebuilt.
  auto* confirm = c.shown<AgentCodexConfirmButton>().at(0);
  EXPECT_EQ(confirm->accessibleName(), "Confirm Selection (0)");
  EXPECT_FALSE(confirm->isEnabled());
  EXPECT_FALSE(confirm->lit());

  c.press("Benchmarks");
  c.press("Unit tests");
  c.press("Lint");
  c.press("Lint");  // toggled back off
  EXPECT_EQ(accessibleValue(c.control<QAbstractButton>("Unit tests")), "Selected");
  EXPECT_EQ(accessibleValue(c.control<QAbstractButton>("Lint")), "Not selected");
  c.type("and the docs build");
  c.card->setAttachmentCount(1);
  c.settle();
  // Two picks, one typed text and one picture make 4. Lint was pressed twice and adds nothing.
  EXPECT_EQ(confirm->accessibleName(), "Confirm Selection (4)");
  EXPECT_TRUE(confirm->isEnabled() && confirm->lit());

  c.returnKey();  // does nothing for a multi-select item
  EXPECT_TRUE(c.customs.empty());
  c.click(confirm);
  // Picks follow the order of the options, not of the presses: Benchmarks was pressed first but
  // comes second. Typed text goes last, and the picture leaves no trace in the text.
  EXPECT_EQ(c.customs, std::vector<QString>{"Unit tests, Benchmarks, and the docs build"});
  EXPECT_TRUE(c.answers.empty());
}

TEST(CodexQuestionCard, APictureAloneConfirmsOneItemButNeverSeveral) {
  Sessions sessions;
  {
    Card c(sessions, sessions.asking("codex-question-multi.jsonl"), true, 1);
    auto* confirm = c.shown<AgentCodexConfirmButton>().at(0);
    EXPECT_EQ(confirm->accessibleName(), "Confirm Selection (1)");
    c.click(confirm);
    EXPECT_EQ(c.customs, std::vector<QString>{""});
  }
  {
    Card c(sessions, sessions.asking("codex-question-three.jsonl"), true, 2);
    // Calls submit directly, past any disabled button. Two pictures can't stand in for three
    // unanswered questions, so neither callback runs.
    c.card->submit(true);
    EXPECT_TRUE(c.customs.empty() && c.answers.empty());
  }
}

TEST(CodexQuestionCard, ThreeQuestionsWithOneSkipped) {
  Sessions sessions;
  Card c(sessions, sessions.asking("codex-question-three.jsonl"));
  using Marks = std::vector<std::pair<bool, bool>>;  // (current, answered)
  EXPECT_FALSE(c.control<QAbstractButton>("Previous")->isEnabled());
  EXPECT_FALSE(c.control<QAbstractButton>("Next")->isEnabled());  // nothing answered yet
  // Submit belongs to the last step; on the first one the lookup finds nothing, while Next is
  // there but disabled.
  EXPECT_FALSE(c.control<QAbstractButton>("Submit"));

  c.press("SQLite");  // moves on to question 2
  EXPECT_EQ(c.card->flow().current(), 1);
  EXPECT_TRUE(c.control<QAbstractButton>("Previous")->isEnabled());
  c.press("Question 3");  // question 2 stays unanswered
  EXPECT_EQ(c.card->flow().current(), 2);
  // A pick on the last question would send if all were answered. Question 2 is still open, so the
  // card stays put and keeps the pick.
  c.press("journald");
  EXPECT_EQ(c.card->flow().current(), 2);
  EXPECT_TRUE(c.answers.empty() && c.customs.empty());
  // Question 1 is answered, question 2 was skipped, and question 3 is both current and answered.
  EXPECT_EQ(c.marks(), (Marks{{false, true}, {false, false}, {true, true}}));
  auto* submit = c.control<QAbstractButton>("Submit");
  ASSERT_TRUE(submit);
  EXPECT_FALSE(submit->isEnabled());

  c.press("Question 2");
  c.press("No");  // moves on to question 3
  EXPECT_EQ(c.card->flow().current(), 2);
  // All three now have an answer, yet arriving at the last step doesn't send by itself; it takes a
  // pick there.
  EXPECT_TRUE(c.answers.empty());
  // Replaces the earlier journald pick and completes the set, so everything goes out at once. With
  // no typed text it uses the plain answer callback. Each question is followed by its answer, with
  // a blank line between the pairs.
  c.press("A file");
  EXPECT_EQ(c.answers, std::vector<QString>{"Which database should the service use?\nSQLite\n\n"
                                            "Should responses be cached?\nNo\n\n"
                                            "Where should the logs go?\nA file"});
  EXPECT_TRUE(c.customs.empty());
}

TEST(CodexQuestionCard, TypedTextStaysWithItsQuestionAndReturnMovesOn) {
  Sessions sessions;
  Card c(sessions, sessions.asking("codex-question-three.jsonl"));
  c.type("MySQL, we run it already");
  EXPECT_TRUE(c.control<QAbstractButton>("Next")->isEnabled());
  c.returnKey();  // answered, not the last: on to question 2
  EXPECT_EQ(c.card->flow().current(), 1);
  // The field is looked up again after the step and shows the text of question 2, which is still
  // empty.
  EXPECT_EQ(c.field()->text(), "");
  c.type("for a minute");
  c.press("Yes");  // a single-select pick moves on
  EXPECT_EQ(c.card->flow().current(), 2);
  c.press("Question 1");
  EXPECT_EQ(c.field()->text(), "MySQL, we run it already");
  c.press("Question 3");
  c.returnKey();  // question 3 unanswered: Return stays
  EXPECT_EQ(c.card->flow().current(), 2);
  c.type("both");
  c.returnKey();  // the last one, all answered: sends what was typed and picked
  // Any typed text sends the whole set through the custom callback. Question 2 has both a pick and
  // a text, joined as "Yes, for a minute"; the other two carry text only.
  EXPECT_EQ(c.customs, std::vector<QString>{"Which database should the service use?\nMySQL, we run it already\n\n"
                                            "Should responses be cached?\nYes, for a minute\n\n"
                                            "Where should the logs go?\nboth"});
}

TEST(CodexQuestionCard, ACardThatCannotAnswerIsInert) {
  Sessions sessions;
  Card c(sessions, sessions.asking("codex-question-three.jsonl"), false, 1);
  for (const QString name : {"Question 2", "Question 3", "Postgres", "Next", "Previous"}) {
    auto* control = c.control<QAbstractButton>(name);
    ASSERT_TRUE(control) << name.toStdString();
    EXPECT_FALSE(control->isEnabled()) << name.toStdString();
    QTest::mouseClick(control, Qt::LeftButton);
  }
  EXPECT_FALSE(c.field()->isEnabled());
  // These calls bypass the disabled controls, to show that the card's own methods refuse as well.
  // The step, the picks and both callbacks must stay untouched.
  c.card->pick("Postgres");
  c.card->advance();
  c.card->submit(true);
  c.settle();
  EXPECT_EQ(c.card->flow().current(), 0);
  EXPECT_TRUE(c.card->flow().picks.empty());
  EXPECT_TRUE(c.answers.empty() && c.customs.empty());

  c.card->setCanAnswer(true);  // a failed send gives the card back
  // The same option now registers and moves on, so the refused calls left the card's state usable.
  c.press("Postgres");
  EXPECT_EQ(c.card->flow().current(), 1);

  Card multi(sessions, sessions.asking("codex-question-multi.jsonl"), false, 1);
  auto* confirm = multi.shown<AgentCodexConfirmButton>().at(0);
  EXPECT_FALSE(confirm->isEnabled() || confirm->lit());  // dim, even with a picture waiting
}

TEST(CodexQuestionCard, MeasureKeepsADeadBandAndFeedsTheEstimate) {
  Sessions sessions;
  const auto session = sessions.asking("codex-question-single.jsonl");
  auto& heights = agentCodexQuestionHeights();
  // Cards shown by earlier tests may have left heights in this shared map. Without clearing it,
  // the first figure could be a measured height instead of the estimate.
  heights.clear();
  const double estimated = agentSessionExpandedHeight(session, 100, "");
  Card c(sessions, session);
  ASSERT_TRUE(heights.count("call_single_1"));
  EXPECT_EQ(heights["call_single_1"], c.card->height());  // measured when first shown
  EXPECT_EQ(c.card->height(), c.card->heightForWidth(c.card->width()));

  // Building the card may already have reported a size change, so counting starts here.
  sessions.sizeChanges = 0;
  // Zero is no usable height, and half a pixel more lies inside the dead band, so neither is
  // reported.
  c.card->measure(0);
  c.card->measure(c.card->height() + 0.5);
  QApplication::processEvents();
  EXPECT_EQ(sessions.sizeChanges, 0);
  c.card->measure(400);
  EXPECT_EQ(sessions.sizeChanges, 0);  // after the present layout pass, not inside it
  QApplication::processEvents();
  EXPECT_EQ(sessions.sizeChanges, 1);
  // The remaining parts of the session height are equal in both calls, so the difference is the
  // measured 400 less the estimated card height.
  EXPECT_DOUBLE_EQ(agentSessionExpandedHeight(session, 100, "") - estimated,
                   400 - agentCodexQuestionCardHeight(*session.codexQuestion));

  // With the card's own entry this makes 101. The next measure differs by 20 from the last one,
  // enough to be recorded.
  for (int i = 0; i < 100; ++i) heights["other-" + std::to_string(i)] = 50;
  c.card->measure(420);  // 101 entries: emptied before the new height goes in
  EXPECT_EQ(heights, (std::map<std::string, double>{{"call_single_1", 420}}));
  // The map outlives this test, so the made-up 420 must not reach later ones.
  heights.clear();
}

TEST(CodexQuestionCard, AHostFieldEditsTheItemsTextThroughTheBinding) {
  Sessions sessions;
  const auto session = sessions.asking("codex-question-single.jsonl");
  std::vector<AgentTextBinding> bindings;
  // The host field isn't wired to the binding; the test plays the host and calls get and set
  // itself.
  auto input = [&bindings](AgentTextBinding binding, QWidget* parent) -> QWidget* {
    bindings.push_back(binding);
    auto* field = new QLineEdit(parent);
    field->setAccessibleName("host field");
    return field;
  };
  // Declared outside the block so that it survives the card.
  AgentTextBinding kept;
  {
    Card c(sessions, session, true, 0, input);
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_TRUE(c.control<QLineEdit>("host field"));
    EXPECT_FALSE(c.field());  // no own field beside the host's
    kept = bindings.front();
    EXPECT_EQ(kept.get(), "");
    const int before = c.card->heightForWidth(c.card->width());
    kept.set("first line\nsecond line\n");
    c.settle();
    EXPECT_EQ(kept.get(), "first line\nsecond line\n");
    EXPECT_GT(c.card->heightForWidth(c.card->width()), before);  // the field grows with its lines
    c.press("Submit answer");
    // The binding keeps the final line break, but the sent text is trimmed, while the break
    // between the lines stays.
    EXPECT_EQ(c.customs, std::vector<QString>{"first line\nsecond line"});
  }
  kept.set("after the card");  // the host may hold the binding longer than the card
  // With the card gone, set has no effect and get returns an empty text.
  EXPECT_EQ(kept.get(), "");
}

// The card answered from the keyboard: Tab walks the options, the answer
// field and the button under them, each drawing the focus ring; Space or
// Return chooses; a step change hands the keyboard to the next item's first
// option.
TEST(CodexQuestionCard, TheKeyboardAloneAnswers) {
  Sessions sessions;
  const auto focusName = []() -> std::string {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->accessibleName().toStdString() : std::string();
  };
  // Sends the key to whatever holds the focus now, so a wrong Tab order shows up as a wrong
  // control being pressed.
  const auto key = [](Card& c, Qt::Key k) {
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), k);
    c.settle();
  };
  {
    Card c(sessions, sessions.asking("codex-question-multi.jsonl"));
    // Qt gives keyboard focus only within the active window; without this focusWidget() could be
    // null.
    QApplication::setActiveWindow(&c.frame);
    auto* first = c.control<QAbstractButton>("Unit tests");
    ASSERT_TRUE(first);
    first->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focusName(), "Unit tests");
    // Mapped to the frame because the image is a grab of the frame. Points are used as pixels
    // directly, which holds at a device pixel ratio of 1.
    const QRect place(first->mapTo(&c.frame, QPoint(0, 0)), first->size());
    int ring = 0;
    const QImage image = c.image();
    for (int y = place.top(); y <= place.bottom(); ++y)
      for (int x = place.left(); x <= place.right(); ++x) {
        const QColor px = image.pixelColor(x, y);
        // Counts pixels of a strong mid blue: high blue, low red, medium green. At least 20 of
        // them tell a ring from stray edge pixels.
        ring += px.blue() > 180 && px.red() < 90 && px.green() > 90 && px.green() < 180;
      }
    EXPECT_GE(ring, 20) << "no focus ring on the focused option";

    key(c, Qt::Key_Space);
    key(c, Qt::Key_Tab);
    EXPECT_EQ(focusName(), "Lint");
    key(c, Qt::Key_Tab);
    EXPECT_EQ(focusName(), "Benchmarks");
    key(c, Qt::Key_Return);
    EXPECT_EQ(accessibleValue(c.control<QAbstractButton>("Benchmarks")).toStdString(), "Selected");
    key(c, Qt::Key_Tab);
    EXPECT_EQ(focusName(), "Type or paste an answer…");
    key(c, Qt::Key_Tab);
    EXPECT_EQ(focusName(), "Confirm Selection (2)");
    key(c, Qt::Key_Space);
    EXPECT_EQ(c.customs, std::vector<QString>{"Unit tests, Benchmarks"});
  }
  {
    Card c(sessions, sessions.asking("codex-question-three.jsonl"));
    QApplication::setActiveWindow(&c.frame);
    c.control<QAbstractButton>("Postgres")->setFocus(Qt::TabFocusReason);
    key(c, Qt::Key_Tab);
    EXPECT_EQ(focusName(), "SQLite");
    key(c, Qt::Key_Space);  // moves on to question 2
    EXPECT_EQ(c.card->flow().current(), 1);
    // Settling deletes the old step's controls, so the focus has to land on a new one for the
    // keyboard to go on working.
    EXPECT_EQ(focusName(), "Yes");
  }
}

TEST(CodexQuestionCard, EveryControlCarriesItsText) {
  Sessions sessions;
  for (const char* fixture : {"codex-question-single.jsonl", "codex-question-multi.jsonl", "codex-question-three.jsonl"}) {
    Card c(sessions, sessions.asking(fixture));
    for (auto* button : c.shown<QAbstractButton>()) {
      EXPECT_FALSE(button->accessibleName().isEmpty()) << fixture;
      // Buttons without text need only some name; those with text must be announced by exactly
      // that text.
      if (!button->text().isEmpty()) {
        EXPECT_EQ(button->accessibleName(), button->text()) << fixture;
      }
    }
  }
}

TEST(CodexQuestionCard, Renders) {
  Sessions sessions;
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR) + "/renders/codex-question";
  QDir().mkpath(folder);
  std::cout << "Codex question renders: " << folder.toStdString() << std::endl;
  // One picture to take; act brings the card into its state and may be null.
  struct Shot {
    std::string name, fixture;
    bool canAnswer;
    std::function<void(Card&)> act;
  };
  const std::vector<Shot> shots = {
      {"single", "codex-question-single.jsonl", true, nullptr},
      {"multi", "codex-question-multi.jsonl", true,
       [](Card& c) {
         c.press("Unit tests");
         c.press("Benchmarks");
         c.type("and the docs build");
         c.card->setAttachmentCount(1);
         c.settle();
       }},
      {"three", "codex-question-three.jsonl", true,
       [](Card& c) {
         c.press("SQLite");
         c.type("only for reads");
       }},
      {"inert", "codex-question-multi.jsonl", false, nullptr},
  };
  for (const bool english : {true, false}) {
    setNimbarEnglish(english);
    for (const bool light : {true, false}) {
      sessions.setLight(light);
      for (const auto& shot : shots) {
        // The Chinese pass draws only the three-question card.
        if (!english && shot.name != "three") continue;
        SCOPED_TRACE(shot.name);
        Card c(sessions, sessions.asking(shot.fixture), shot.canAnswer);
        // The actions find controls by their English names, so in Chinese the card is drawn
        // untouched.
        if (shot.act && english) shot.act(c);
        const QImage image = c.image();
        EXPECT_EQ(image.height(), c.card->height());
        if (auto confirms = c.shown<AgentCodexConfirmButton>(); !confirms.empty()) {
          // The Confirm button's green is strong only when it can send.
          const QRect box = confirms.front()->geometry();
          // geometry() is relative to the parent, which matches the image because settle() puts
          // the card at the frame's origin. The point lies 6 pixels in from the left edge.
          const QColor fill = image.pixelColor(box.left() + 6, box.center().y());
          // How far green leads the stronger of red and blue. A fill of 0.3, 0.7, 0.4 gives 0.3
          // and counts as strong; a grey gives 0.
          const double saturation = fill.greenF() - std::max(fill.redF(), fill.blueF());
          EXPECT_EQ(saturation > 0.25, shot.canAnswer && shot.act && english) << saturation;
        }
        ASSERT_TRUE(image.save(folder + "/" + QString::fromStdString(shot.name) + (english ? "-en" : "-zh") +
                               (light ? "-light" : "-dark") + ".png"));
      }
    }
  }
}

}  // namespace
}  // namespace nimbar
