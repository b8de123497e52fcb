// The cat tab offscreen over a model driven as the host drives it: quick
// replies and the chat, the persona picker, the sleeping cat, reduce motion,
// the typed line and what repaints; PNGs under <build>/renders/cat/.
#include "core/gui/sprites.h"
#include "core/language.h"
#include "model_host.h"
#include "tabs/cat/cat_panel.h"
#include "tabs/cat/cat_panel_parts.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// Drives the cat panel with simulated clicks and keys and checks both sides of it: what the model
// holds and sends, and what the widgets show. The fixture owns a host with a fake clock and
// recorded messages, the model made by that host, and a panel that show() builds on demand. Lines
// the cat says are collected from the model's change signal, so a test can count requests for a
// new line. Answers are given by hand through ack() with the request's own id, and queued events
// must run before widgets are inspected.
QString renders() {
  const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/cat";
  QDir().mkpath(dir);
  return dir;
}

// Member order matters: host comes before panel, so the model the panel refers to outlives it.
// wasEnglish is read at construction, before SetUp switches the language.
struct CatTab : ::testing::Test {
  test::ModelHost host;
  NimbarModel* model = nullptr;
  std::unique_ptr<CatPanel> panel;
  std::vector<std::string> asked;  // the lines the cat said, in order
  bool wasEnglish = nimbarEnglish();

  // The signal is connected after the quote is emptied, so that change is not counted in asked.
  // Messages sent while the model was being set up are dropped last, so sent() starts at zero for
  // the test.
  void SetUp() override {
    setNimbarEnglish(true);
    model = &host.make();
    model->receive(test::ModelHost::snapshotJson());
    // No line yet, as before the display first drew: the tab asks for one.
    model->quote = "";
    // A new line always differs from the last one: each line said is one
    // change of the field.
    QObject::connect(model, &NimbarModel::fieldChanged, model, [this](const char* field) {
      if (std::string(field) == "quote") asked.push_back(*model->quote);
    });
    host.clearSent();
  }
  // The panel goes first, while its model still exists and before the language changes under it.
  void TearDown() override {
    panel.reset();
    setNimbarEnglish(wasEnglish);
  }
  // Can be called again within a test: the new panel is built from the model's present state and
  // replaces the old one, so pointers to the old panel's widgets are then invalid.
  CatPanel& show() {
    panel = std::make_unique<CatPanel>(*model);
    panel->resize(560, 140);
    panel->show();
    QApplication::processEvents();
    return *panel;
  }
  // Finds the first match that is visible within the container, or null. The text property is
  // tried only for widgets without an accessible name. A null result therefore also means "exists
  // but is hidden", which the tests use to check that replies or the spinner are gone.
  template <class T = QAbstractButton>
  T* named(const QString& name, QWidget* in = nullptr) {
    for (auto* w : (in ? in : panel.get())->findChildren<T*>())
      if (w->accessibleName() == name || (w->accessibleName().isEmpty() && w->property("text").toString() == name))
        if (w->isVisibleTo(in ? in : panel.get())) return w;
    return nullptr;
  }
  void click(QWidget* w) {
    // A failed ASSERT leaves this helper only; the calling test goes on after it.
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QApplication::processEvents();
  }
  void save(const QString& name, QWidget* w = nullptr) {
    QApplication::processEvents();
    QWidget* target = w ? w : panel.get();
    QImage image(target->size(), QImage::Format_ARGB32);
    // The background follows the light preference, because rendering with DrawChildren alone does
    // not paint the widget's own window background.
    image.fill(model->pref->light ? QColor(0xEF, 0xEF, 0xF1) : QColor(0x1C, 0x1C, 0x1E));
    QPainter p(&image);
    target->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    image.save(renders() + "/" + name + ".png");
  }
  // Changes a copy and assigns it back as a whole, so the model's field sees one assignment
  // however many settings the callback touches.
  void setPref(auto change) {
    auto p = *model->pref;
    change(p);
    model->pref = p;
  }
};

TEST_F(CatTab, AQuickReplyOpensTheChatAndSendsItOnceAndTheReplyIsTypedOut) {
  show();
  EXPECT_EQ(asked.size(), 1u) << "an empty line asks for one when the tab shows";
  // The number belongs to the button's label only; the text sent is "Talk with me".
  click(named("1 Talk with me"));
  EXPECT_TRUE(*model->catChatOpen);
  ASSERT_EQ(host.sent().size(), 1u);
  const auto sent = host.lastSent();
  EXPECT_EQ(sent["action"], "cat-chat");
  EXPECT_EQ(sent["text"], "Talk with me");
  EXPECT_EQ(sent["mode"], "thalen");
  EXPECT_TRUE(sent["history"].is_array());
  EXPECT_TRUE(named<QWidget>("The cat is thinking…")) << "the field's spinner shows while it waits";
  EXPECT_FALSE(named("2 I'm tired")) << "the replies give way to the field";

  // A second message while the first waits sends nothing; the text stays.
  auto* field = named<QLineEdit>("Talk to the cat…  Esc to return");
  ASSERT_NE(field, nullptr);
  // Emptied first, so the draft is exactly "hello" whatever the field held after the quick reply.
  field->setText("");
  QTest::keyClicks(field, "hello");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(*model->catDraft, "hello");

  // The host's answer becomes the line; the field keeps the other text.
  model->ack(nlohmann::json{{"requestId", sent["requestId"]}, {"reply", "Purr. Rest a bit."}}.dump());
  QApplication::processEvents();
  EXPECT_EQ(model->catTurns.size(), 2u);
  EXPECT_EQ(*model->catDraft, "hello");
  EXPECT_EQ(panel->bubble()->accessibleName(), "Purr. Rest a bit.");
  // The fake clock has not moved since the answer, so no character is typed yet and only the
  // cursor shows.
  EXPECT_EQ(panel->bubble()->shown(), "▍") << "typed from the first character";
  EXPECT_FALSE(named<QWidget>("The cat is thinking…"));
  save("cat-tab-chat-en");

  // Now "hello" goes; the answer empties the field it came from.
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(host.sent().size(), 2u);
  // The history holds the two turns of the first exchange and not the "hello" being sent, which
  // travels as the text.
  EXPECT_EQ(host.lastSent()["history"].size(), 2u);
  model->ack(nlohmann::json{{"requestId", host.lastSent()["requestId"]}, {"reply", "Hello."}}.dump());
  // This time the draft is the very text that was answered, so it is cleared; the first answer
  // left it alone because it held something else.
  EXPECT_EQ(*model->catDraft, "");
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(model->catTurns.size(), 4u);
}

TEST_F(CatTab, AnAnswerWithoutAReplyLeavesTheLineAndTheChat) {
  show();
  click(named("3 Encourage me"));
  ASSERT_EQ(host.sent().size(), 1u);
  // Taken after show(), which already asked for a line, so the comparison covers the answer alone.
  const std::string before = *model->quote;
  model->ack(nlohmann::json{{"requestId", host.lastSent()["requestId"]}}.dump());
  EXPECT_EQ(*model->message, "Saved");
  EXPECT_EQ(*model->quote, before);
  EXPECT_TRUE(model->catTurns.empty());
}

TEST_F(CatTab, EscapeInTheFieldClosesTheChatAndReplyFourOnlyAsksForALine) {
  show();
  click(named("4 Something else"));
  EXPECT_FALSE(*model->catChatOpen);
  // One line came from showing the tab with an empty quote and the second from this reply. Nothing
  // goes to the host.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(host.sent().empty());
  model->catChatOpen = true;
  QApplication::processEvents();
  auto* field = named<QLineEdit>("Talk to the cat…  Esc to return");
  ASSERT_NE(field, nullptr);
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(*model->catChatOpen);
  EXPECT_TRUE(named("1 Talk with me"));
}

TEST_F(CatTab, APersonaPickStoresThePreferenceAsksForALineAndClosesThePicker) {
  show();
  save("cat-tab-replies-en");
  click(named("Thalen"));
  ASSERT_TRUE(*model->catPersonaPickerOpen);
  auto* picker = panel->picker();
  ASSERT_TRUE(picker->isVisible());
  EXPECT_TRUE(picker->row("thalen")->isChecked());
  EXPECT_FALSE(picker->row("psych")->isChecked());
  EXPECT_EQ(picker->row("psych")->accessibleDescription(), "Accept the feeling, take a small step");
  save("cat-tab-personas-en", picker);
  click(picker->row("psych"));
  EXPECT_EQ(model->pref->persona, "psych");
  // The first line was asked for on show, the second by the pick.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(*model->catPersonaPickerOpen);
  EXPECT_FALSE(picker->isVisible());
  EXPECT_TRUE(named("Psychology")) << "the button names the new persona";

  // A click elsewhere closes the pop-up and clears the flag.
  model->catPersonaPickerOpen = true;
  QApplication::processEvents();
  ASSERT_TRUE(picker->isVisible());
  // Closes the pop-up directly rather than through the flag, to check that the widget's closing is
  // carried back to the model.
  picker->close();
  EXPECT_FALSE(*model->catPersonaPickerOpen);
}

TEST_F(CatTab, TheCatSleepsDuringBreaksAndReduceMotionHoldsItStill) {
  host.clock.advance(2);  // t = 1,700,000,002 s: no blink, wink or twitch now
  // The first argument shuts the eyes, so a blink and a sleeping cat are the same picture.
  const auto asleep = blackCatFrame(true, false, false);
  const auto awake = blackCatFrame(false, false, false);
  struct Case {
    std::string phase;
    bool sleeping;
    QString name;
  };
  // "breakEnd" separates the two things checked: the cat still sleeps, but its name is already the
  // one used while awake.
  for (const auto& c : std::vector<Case>{{"rest", true, "The cat is napping"},
                                         {"breakEnd", true, "The cat is keeping you company"},
                                         {"focus", false, "The cat is keeping you company"}}) {
    model->phase = c.phase;
    show();
    EXPECT_EQ(panel->cat()->accessibleName(), c.name) << c.phase;
    EXPECT_TRUE(panel->cat()->rows() == (c.sleeping ? asleep : awake)) << c.phase;
    EXPECT_DOUBLE_EQ(panel->cat()->interval(), 0.15);
    if (c.phase == "rest") save("cat-tab-asleep-en");
  }
  // Blink, wink and ear on the wall clock while awake.
  EXPECT_TRUE(catPanelCatFrame(4.1, true, false) == blackCatFrame(true, false, false));
  EXPECT_TRUE(catPanelCatFrame(10.7, true, false) == blackCatFrame(false, true, false));
  EXPECT_TRUE(catPanelCatFrame(6.2, true, false) == blackCatFrame(false, false, true));
  // With the last argument true the eyes stay shut, yet the ear still twitches.
  EXPECT_TRUE(catPanelCatFrame(6.2, true, true) == blackCatFrame(true, false, true));

  setPref([](NimbarPreferences& p) { p.reduceMotion = true; });
  model->phase = "focus";
  // Lands 4.1 s into a 4.2 s cycle, the moment that gave a blink above. The clock is about 1.0 s
  // into its cycle here, so it advances 7.3 s. The extra 4.2 keeps the step positive even when the
  // remainder is above 4.1.
  host.clock.advance(4.1 - std::fmod(host.clock.nowMs() / 1000.0, 4.2) + 4.2);
  show();
  EXPECT_TRUE(panel->cat()->rows() == awake) << "no blink with reduced motion";
  EXPECT_DOUBLE_EQ(panel->cat()->interval(), 60);
  model->showQuote("Whole at once.");
  EXPECT_EQ(panel->bubble()->shown(), "Whole at once.▾");
}

TEST_F(CatTab, ATypingStepRepaintsTheBubbleOnlyAndAClickShowsTheWholeLine) {
  show();
  model->showQuote("Right now it's just you and the task at hand.");
  // Flushes the repaints caused by the new line, so the counts taken below change only through the
  // typing step.
  QApplication::processEvents();
  // Counted after showQuote(), which itself changes the quote and so adds to asked.
  const size_t said = asked.size();
  const int cat = panel->cat()->paints(), bubble = panel->bubble()->paints();
  // Five characters of the line are "Right", followed by the typing cursor.
  model->quoteCount = 5;
  QApplication::processEvents();
  EXPECT_EQ(panel->bubble()->accessibleDescription(), "Right▍");
  EXPECT_GT(panel->bubble()->paints(), bubble);
  EXPECT_EQ(panel->cat()->paints(), cat);
  // Measured with five characters typed and compared once the whole line is out.
  const int height = panel->bubble()->height();
  click(panel->bubble());
  EXPECT_EQ(panel->bubble()->shown(), "Right now it's just you and the task at hand.▾");
  EXPECT_EQ(panel->bubble()->height(), height) << "typing never moves the layout";
  click(named("Say another"));
  EXPECT_EQ(asked.size(), said + 1);
}

TEST_F(CatTab, BothLanguagesRender) {
  model->showQuote("Right now it's just you and “Write the report”. Leave the rest at the foot of the hill.");
  // Stops partway through the line, so the picture shows it being typed.
  model->quoteCount = 40;
  show();
  save("cat-tab-typing-en");
  setNimbarEnglish(false);
  setPref([](NimbarPreferences& p) { p.light = true; });
  model->showQuote("此刻只有你和「写报告」。其余的，先放在山脚下。");
  // More than the line's length, so the line counts as fully typed.
  model->quoteCount = 100;
  // A fresh panel, so its labels are made after the switch to Chinese. TearDown puts the language
  // back.
  show();
  EXPECT_TRUE(named("1 陪我聊两句"));
  EXPECT_TRUE(named("塔伦"));
  save("cat-tab-replies-zh");
  model->catChatOpen = true;
  save("cat-tab-chat-zh");
}

}  // namespace
}  // namespace nimbar
