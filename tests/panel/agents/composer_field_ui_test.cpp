// The growing field: which keys send and which break the line, the height
// it takes with more lines, and the question answer field that shares the
// draft and the pictures.
#include "agents/list/agent_list_geometry.h"
#include "composer_fixture.h"
#include "panel/agents/composer_field.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/codex_question_card_p.h"
#include "panel/agents/text_binding.h"
#include "panel/controls/marked_text.h"
#include "panel/launcher/launcher_views.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// Each case types "a", presses the key under test and types "b", so the final text shows what the
// key did to the line: "ab" means no break, "a\nb" means one. Sending is counted separately, which
// is how Ctrl+Return is told apart from both: "ab" with a count of 0. After a send the "a" is
// still there when "b" arrives, so the field only signals and does not clear itself.
TEST(ComposerField, ReturnSubmitsAndShiftOrAltReturnBreakTheLine) {
  struct Case {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    int key;
    bool submits;  // the field is the composer's
    QString text;
    int submitted;
  };
  const Case cases[] = {
      {"Return sends", Qt::NoModifier, Qt::Key_Return, true, "ab", 1},
      {"keypad Enter sends", Qt::KeypadModifier, Qt::Key_Enter, true, "ab", 1},
      {"Shift+Return breaks", Qt::ShiftModifier, Qt::Key_Return, true, "a\nb", 0},
      {"Alt+Return breaks", Qt::AltModifier, Qt::Key_Return, true, "a\nb", 0},
      {"Ctrl+Return does nothing", Qt::ControlModifier, Qt::Key_Return, true, "ab", 0},
      {"the answer field does not send", Qt::NoModifier, Qt::Key_Return, false, "ab", 0},
      {"the answer field breaks lines", Qt::ShiftModifier, Qt::Key_Return, false, "a\nb", 0},
  };
  for (const auto& c : cases) {
    AgentComposerField field("Say something");
    field.setSubmits(c.submits);
    QSignalSpy submitted(&field, &AgentComposerField::submitted);
    QTest::keyClicks(&field, "a");
    QTest::keyClick(&field, static_cast<Qt::Key>(c.key), c.modifiers);
    QTest::keyClicks(&field, "b");
    EXPECT_EQ(field.text(), c.text) << c.name;
    EXPECT_EQ(submitted.count(), c.submitted) << c.name;
    EXPECT_EQ(field.accessibleName(), "Say something");
  }
}

// An input method's composition (pre-edit text) in the composer, the
// launcher's prompt, a card's note field and a Codex question's answer field
// is marked text until it is
// committed or cancelled; it is not the field's text meanwhile.
TEST(ComposerField, AnInputMethodCompositionIsMarkedTextUntilCommitted) {
  // Two of the fields take this fixture's model, so it is declared before them and outlives them.
  test::ComposerFixture fixture;
  struct Case {
    const char* name;
    QWidget* field;
    std::function<QString()> text;
  };
  auto* composer = new AgentComposerField("Say something");
  auto* prompt = new LauncherPromptField;
  auto* note = new AgentCardField(fixture.model, "Tell it why");
  auto* answer = agentCodexAnswerField(fixture.model, {});
  const Case cases[] = {
      {"composer", composer, [&] { return composer->text(); }},
      {"launcher prompt", prompt, [&] { return prompt->text(); }},
      {"card note", note, [&] { return note->text(); }},
      {"Codex question answer", answer, [&] { return answer->text(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes over the field for this turn and deletes it at the end, while the model is still
    // alive. The case's getter reads through the same pointer, so it must not be called after its
    // turn.
    std::unique_ptr<QWidget> owned(c.field);
    EXPECT_FALSE(nimbarHasMarkedText(c.field));
    QInputMethodEvent compose("zhong", {});
    QApplication::sendEvent(c.field, &compose);
    EXPECT_TRUE(nimbarHasMarkedText(c.field));
    EXPECT_TRUE(c.text().isEmpty());
    // An event with a commit string and no pre-edit text ends the composition and inserts the
    // string: "zhong" goes and "中" becomes the text.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("中"));
    QApplication::sendEvent(c.field, &commit);
    EXPECT_FALSE(nimbarHasMarkedText(c.field));
    EXPECT_EQ(c.text(), QString::fromUtf8("中"));
    // A second composition starts with "中" already in the field. The cancelling event has neither
    // pre-edit nor commit string, so the marked text goes and the committed text stays.
    QApplication::sendEvent(c.field, &compose);
    QInputMethodEvent cancel("", {});
    QApplication::sendEvent(c.field, &cancel);
    EXPECT_FALSE(nimbarHasMarkedText(c.field));
    EXPECT_EQ(c.text(), QString::fromUtf8("中"));
  }
}

TEST(ComposerField, MoreLinesMakeTheComposerTaller) {
  test::ComposerFixture fixture;
  int resized = 0;
  // Counts the model's callback next to the composer's own heightChanged signal. Both must move
  // once per change of height, not once per key.
  fixture.model.sizeChanged = [&] { ++resized; };
  auto& composer = fixture.open();
  QSignalSpy height(&composer, &AgentSessionComposer::heightChanged);
  const int one = composer.field()->parentWidget()->height();
  EXPECT_EQ(one, 32);
  QTest::keyClicks(composer.field(), "one");
  QTest::keyClick(composer.field(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(composer.field(), "two");
  EXPECT_EQ(height.count(), 1);
  QTest::keyClick(composer.field(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(composer.field(), "three");
  // Three lines typed make two changes; the letters within a line add none. The box goes from 32
  // to 64, so these two lines take 16 each.
  EXPECT_EQ(height.count(), 2);
  EXPECT_EQ(resized, 2);
  EXPECT_EQ(composer.field()->parentWidget()->height(), 64);
  // Seven lines stop growing at six.
  composer.setDraft("1\n2\n3\n4\n5\n6\n7");
  EXPECT_EQ(composer.field()->parentWidget()->height(), static_cast<int>(agentComposerHeight("1\n2\n3\n4\n5\n6")));
  composer.setDraft("back to one");
  EXPECT_EQ(composer.field()->parentWidget()->height(), 32);
  // Two changes came from typing, one from the jump from three lines to the cap, and one from the
  // drop back to a single line. A draft set in one go therefore counts once, however many lines it
  // adds or removes.
  EXPECT_EQ(resized, 4);
}

struct Answer {
  QString text;
  // Both functions hold a pointer to this Answer, so it must stay where it is and outlive every
  // copy of the binding. The tests declare it before the card widget, which is therefore destroyed
  // first.
  AgentTextBinding binding() {
    return {[this] { return text; }, [this](const QString& value) { text = value; }};
  }
};

TEST(ComposerField, AOneItemQuestionMirrorsTheDraftBothWays) {
  test::ComposerFixture fixture;
  auto& composer = fixture.open();
  composer.setDraft("started in the composer");
  Answer answer;
  QWidget card;
  QWidget* input = composer.questionInput(answer.binding(), true, &card);
  auto* field = input->findChild<AgentComposerField*>();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->placeholderText(), "Type or paste an answer…");
  EXPECT_EQ(answer.text, "started in the composer");  // an empty answer takes the draft
  EXPECT_EQ(field->text(), answer.text);

  // The field already holds the mirrored draft, so it is selected for the first key to replace it.
  // Without this the typed words would be added to the old text.
  field->selectAll();
  QTest::keyClicks(field, "typed in the card");
  EXPECT_EQ(answer.text, "typed in the card");
  EXPECT_EQ(composer.draft(), "typed in the card");
  EXPECT_EQ(composer.field()->text(), "typed in the card");

  // Now the other direction: a key typed in the composer must reach both the answer and the card's
  // field.
  QTest::keyClicks(composer.field(), "!");
  EXPECT_EQ(answer.text, "typed in the card!");
  EXPECT_EQ(field->text(), "typed in the card!");
  QTest::keyClick(field, Qt::Key_Return);  // Return does not send from here
  EXPECT_FALSE(composer.sending());

  // The pictures are the composer's, shown in both places.
  composer.attachImages({"/pics/a.png"});
  auto* chips = input->findChild<AgentImageChips*>();
  ASSERT_TRUE(chips);
  // A fatal check, because front() on an empty list below would be undefined. The chip clicked is
  // the one in the card, yet the picture must leave the composer's own list.
  ASSERT_EQ(chips->chips().size(), 1u);
  chips->chips().front()->click();
  EXPECT_TRUE(composer.images().empty());

  // Focus in the answer field counts as the composer's (the paste watch acts).
  field->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(test::waitUntil([&] { return composer.composerFocused(); }));
}

TEST(ComposerField, ASeveralItemQuestionKeepsItsOwnAnswer) {
  test::ComposerFixture fixture;
  auto& composer = fixture.open();
  composer.setDraft("my draft");
  Answer answer;
  QWidget card;
  auto* field = composer.questionInput(answer.binding(), false, &card)->findChild<AgentComposerField*>();
  ASSERT_TRUE(field);
  // The answer is empty here too, but with false as the second argument it does not take over the
  // draft.
  EXPECT_EQ(field->text(), "");
  QTest::keyClicks(field, "option text");
  EXPECT_EQ(answer.text, "option text");
  EXPECT_EQ(composer.draft(), "my draft");
  // Typing did not reach the draft; this checks that a change of the draft does not reach the
  // answer either.
  composer.setDraft("changed");
  EXPECT_EQ(answer.text, "option text");
}

}  // namespace
}  // namespace nimbar
