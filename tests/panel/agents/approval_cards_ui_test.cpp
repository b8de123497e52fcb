// Renders every kind of request card over a real model, on top and inline,
// light and dark, in English and Chinese, into <build>/renders/cards/ for a
// person to look at, and checks the pixel facts that show a fault.
#include "agents/requests/command_text.h"
#include "agents/requests/pending_request.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agents/approval_card.h"
#include "panel/agents/card_blocks.h"
#include "panel/agents/card_metrics.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/permission_card.h"
#include "panel/agents/plan_card.h"
#include "panel/views/view_metrics.h"
#include "tabs/journal/journal_text.h"
#include "temp_home.h"
#include "x11_test_app.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QLabel>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace nimbar {
namespace {

using json = nlohmann::json;

std::string lines(int count, const std::string& stem) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += stem + " " + std::to_string(i) + "\n";
  return text;
}

// One request to draw. Cards::request copies the tool, input and suggestions into a pending
// request, while the name goes into the image file names and failure traces.
struct Fixture {
  std::string name;
  std::string tool;
  json input;
  json suggestions = json::array();
  // Runs on the finished card before it is measured. Shown casts the inner card to
  // AgentPermissionCard without a check, so set this only for a tool that gets a permission card,
  // never for a question or a plan.
  std::function<void(AgentPermissionCard&)> mode = nullptr;
};

// The order and names matter to the tests: the quiet-card test takes the first fixture and needs
// it harmless, and the render test picks the red check and the Chinese renders by name.
std::vector<Fixture> fixtures() {
  // Two suggestions of different kinds, a rule to add and a mode to set, for the card that offers
  // more than a single allow.
  const json always = json::array({{{"type", "addRules"}, {"behavior", "allow"}, {"destination", "localSettings"},
                                    {"rules", json::array({{{"toolName", "Bash"}, {"ruleContent", "npm test:*"}}})}},
                                   {{"type", "setMode"}, {"mode", "acceptEdits"}, {"destination", "session"}}});
  const json question = {{"question", "Which database should the service use?"},
                         {"header", "Database"},
                         {"options", json::array({{{"label", "PostgreSQL"}, {"description", "Relational, proven"}},
                                                  {{"label", "SQLite"}, {"description", "One file, no server"}}})}};
  // json copies by value, so the changes to multi and third leave the first question as it was.
  json multi = question;
  multi["multiSelect"] = true;
  multi["question"] = "Which checks should run before a release?";
  json third = question;
  third["question"] = "Where should the logs go?";
  // These options have no description, which the other two questions always give, so the
  // three-question card also meets bare labels.
  third["options"] = json::array({{{"label", "journald"}}, {{"label", "A file"}}});
  return {
      {"bash", "Bash", {{"command", "npm test -- --watch=false"}, {"description", "Run the unit tests"}}},
      {"bash-dangerous", "Bash", {{"command", "rm -rf ~/projects/old && echo done"}}},
      {"bash-list", "Bash", {{"command", json::array({"git", "commit", "-m", "Fix the parser"})}}},
      {"edit", "Edit",
       {{"file_path", "/work/app/src/main.cpp"}, {"old_string", "int main() {\n  return 1;\n}"},
        {"new_string", "int main() {\n  run();\n  return 0;\n}"}}},
      {"write-1000", "Write", {{"file_path", "/work/app/new/notes.txt"}, {"content", lines(1000, "Line")}}},
      {"apply-patch", "apply_patch",
       {{"command", "*** Begin Patch\n*** Update File: src/app.py\n@@\n-print('hi')\n+print('hello')\n+log()\n"
                    "*** End Patch\n"}}},
      {"mcp", "mcp__github__create_issue",
       {{"title", "Fix **bold** parsing in `render()`"},
        {"body", "See [the report](https://example.com/r/1) and ~~old~~ notes.\n\n" + lines(12, "- detail")},
        {"labels", json::array({"bug", "parser"})},
        {"draft", false}}},
      {"mcp-query", "mcp__github__search_issues",
       {{"query", "repo:acme/app is:open label:bug sort:updated-desc created:>2026-01-01 author:someone"},
        {"limit", 20}}},
      {"edit-mode", "Bash", {{"command", "make -j4 all"}}, json::array(),
       [](AgentPermissionCard& c) { c.startEditing(); }},
      {"note-mode", "Bash", {{"command", "make -j4 all"}}, json::array(), [](AgentPermissionCard& c) { c.startNote(); }},
      {"always", "Bash", {{"command", "npm test"}}, always},
      {"question-single", "AskUserQuestion", {{"questions", json::array({question})}}},
      {"question-multi", "AskUserQuestion", {{"questions", json::array({multi})}}},
      {"question-three", "AskUserQuestion", {{"questions", json::array({question, multi, third})}}},
      {"plan-short", "ExitPlanMode", {{"plan", "## Plan\n\n1. Add the parser\n2. Test it"}}},
      {"plan-long", "ExitPlanMode",
       {{"plan", "# Refactor\n\nSee [design](https://example.com/design).\n\n" + lines(40, "- **Step**")}}},
  };
}

// A model on a fixed clock in a temporary home, with one Claude Code
// session the cards belong to.
struct Cards {
  // Members are destroyed in reverse order. The model holds the clock's address and its files
  // belong in the temporary home, so both have to be declared before it.
  test::TempHome home;
  ManualScheduler clock;
  std::unique_ptr<NimbarModel> model;

  Cards() {
    // Set before the model is made, so that whatever the model reads or writes through the shared
    // store stays in the temporary home.
    DefaultsStore::setShared(home.configHome() / "defaults.json");
    model = std::make_unique<NimbarModel>(nullptr, NimbarModelHooks{}, &clock);
    // Preferences are changed on a copy and assigned back whole, here and in setLight.
    NimbarPreferences p = *model->pref;
    p.agentApprovals = true;
    model->pref = p;
    // Starts the session that request() refers to: the source "claude" and the id "s1" have to be
    // the same in both places.
    model->receiveAgentEvent({{"v", 2}, {"source", "claude"}, {"mode", "send"},
                              {"payload", {{"hook_event_name", "UserPromptSubmit"}, {"session_id", "s1"},
                                           {"cwd", "/work/app"}, {"prompt", "Tidy the parser and run the tests"}}}});
  }
  // The body runs before any member goes, so the shared store stops pointing into the temporary
  // home while that folder still exists, and the next test does not inherit the path.
  ~Cards() { DefaultsStore::setShared({}); }

  // Call this before making a Shown, which reads the preference once to choose its background.
  void setLight(bool light) {
    NimbarPreferences p = *model->pref;
    p.light = light;
    model->pref = p;
  }
  // Each call makes a separate request with an id of its own, so the top and inline cards of one
  // fixture do not share one.
  std::shared_ptr<AgentPendingRequest> request(const Fixture& f) const {
    auto r = std::make_shared<AgentPendingRequest>();
    r->id = agentNewRequestId();
    r->sessionId = "s1";
    r->source = "claude";
    r->tool = f.tool;
    r->input = f.input;
    for (const auto& s : f.suggestions) r->suggestions.push_back(s);
    // Dated 42 seconds before the model's manual clock rather than the system's time, so the
    // request's age by that clock is the same in every run.
    r->created = std::chrono::system_clock::time_point(std::chrono::milliseconds(int64_t(clock.nowMs()))) -
                 std::chrono::seconds(42);
    return r;
  }
};

// A card at the width the agents tab gives it, on the panel's background.
struct Shown {
  // The frame is the card's parent and deletes it, so the card pointer is good for as long as this
  // object lives.
  QWidget frame;
  AgentApprovalCard* card;
  // Builds the card, puts it into its mode and then lets the layout settle, so a test can measure
  // or grab it as soon as the constructor returns.
  Shown(Cards& cards, const Fixture& f, bool inlineCard) {
    const bool light = cards.model->pref->light;
    frame.setAutoFillBackground(true);
    QPalette palette = frame.palette();
    palette.setColor(QPalette::Window, light ? QColor(0xF4, 0xF4, 0xF6) : QColor(0x1E, 0x1E, 0x20));
    frame.setPalette(palette);
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    card = new AgentApprovalCard(*cards.model, cards.request(f), inlineCard, &frame);
    layout->addWidget(card);
    // Done before the frame gets its width and is shown, so the rounds below measure the card with
    // its editor or note field already open.
    if (f.mode) f.mode(*static_cast<AgentPermissionCard*>(card->card()));
    // The panel's width less the inset on the left and on the right.
    frame.setFixedWidth(int(cards.model->pref->width - 2 * nimbarAgentContentInset));
    frame.show();
    // The card's height depends on its width, and resizing can post further layout events. One
    // pass could leave an early height, so events and resizing take turns three times.
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      frame.adjustSize();
    }
  }
  QImage image() { return frame.grab().toImage(); }
};

// Makes the missing parent folders as well, and does nothing to a folder that is already there, so
// each test may call it.
QString renderFolder() {
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR) + "/renders/cards";
  QDir().mkpath(folder);
  return folder;
}

// Tells whether a single pixel is clearly red. All three limits must hold: (220, 50, 50) counts,
// while an orange such as (255, 149, 0) fails on its green of 149. An empty image has no red.
bool hasRed(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 170 && c.green() < 100 && c.blue() < 100) return true;
    }
  return false;
}

TEST(ApprovalCardsRender, EveryCardOnTopAndInlineLightAndDark) {
  Cards cards;
  const QString folder = renderFolder();
  std::cout << "Card renders: " << folder.toStdString() << std::endl;
  // These fixtures are drawn in both languages, and the rest in English alone. The entries must
  // match fixture names exactly, since a misspelt one would just be skipped.
  const std::set<std::string> chinese = {"bash-dangerous", "always", "question-three", "plan-long"};
  for (const auto& f : fixtures()) {
    for (const bool english : {true, false}) {
      if (!english && !chinese.count(f.name)) continue;
      setNimbarEnglish(english);
      for (const bool light : {true, false}) {
        // Has to come before the two Shown objects, which take their colours from the preference
        // when they are made.
        cards.setLight(light);
        SCOPED_TRACE(f.name + (english ? " en" : " zh") + (light ? " light" : " dark"));
        Shown top(cards, f, false);
        Shown in(cards, f, true);
        const QString stem = folder + "/" + QString::fromStdString(f.name) + (english ? "-en" : "-zh") +
                             (light ? "-light" : "-dark");
        ASSERT_TRUE(top.image().save(stem + "-top.png"));
        ASSERT_TRUE(in.image().save(stem + "-inline.png"));
        // The inline form has to be the more compact one for every fixture, in both languages and
        // both themes.
        EXPECT_LT(in.frame.height(), top.frame.height());
        if (f.name == "bash-dangerous") {
          // Only the label is searched for red, so a red elsewhere on the card cannot satisfy the
          // check.
          auto* label = top.card->findChild<AgentRequestLabel*>();
          ASSERT_TRUE(label);
          EXPECT_TRUE(hasRed(label->grab().toImage()));
        }
        if (f.tool == "ExitPlanMode") {
          // The cast relies on ExitPlanMode requests getting a plan card. The short plan tests the
          // lower limit of the area's height and the 40-step plan the upper one.
          auto* plan = static_cast<AgentPlanCard*>(top.card->card())->planArea();
          EXPECT_LE(plan->height(), agentPlanMaxHeight);
          EXPECT_GE(plan->height(), agentPlanMinHeight);
        }
      }
    }
  }
  // The last fixture, plan-long, ends its rounds in Chinese, so English is put back for whatever
  // runs next.
  setNimbarEnglish(true);
}

// The counterpart of the red check above: without it, a label that was red for every command would
// pass.
TEST(ApprovalCardsRender, AQuietCardHasNoRedLabel) {
  Cards cards;
  setNimbarEnglish(true);
  // The fixture list is a temporary that is gone after this statement. That is fine because the
  // request keeps its own copy of the tool and input.
  Shown top(cards, fixtures().front(), false);
  auto* label = top.card->findChild<AgentRequestLabel*>();
  ASSERT_TRUE(label);
  EXPECT_FALSE(hasRed(label->grab().toImage()));
}

TEST(ApprovalCardsRender, ALongCommandWithoutSpacesIsCutAfterTwelveLines) {
  Cards cards;
  setNimbarEnglish(true);
  // Ten letters at a time gives exactly 5000 characters with no place to break at a word, so the
  // text has to be broken inside the run.
  std::string command;
  while (command.size() < 5000) command += "abcdefghij";
  Shown top(cards, {"long", "Bash", {{"command", command}}}, false);
  auto* text = top.card->findChild<AgentCommandText*>();
  ASSERT_TRUE(text);
  // Counts lines as drawn at the present width, not line breaks in the command, of which there are
  // none.
  EXPECT_EQ(text->drawnLines(text->width()), agentCommandCollapsedDisplayLines);
  // The layout has to give the text the height it asks for at this width; less would clip the last
  // line and more would leave a gap.
  EXPECT_EQ(text->height(), text->heightForWidth(text->width()));
  // Cutting the drawn lines must not shorten what a screen reader is given: the name holds all
  // 5000 characters, without the "$ " prompt.
  EXPECT_EQ(text->accessibleName().size(), qsizetype(command.size()));
  text->selectAll();
  EXPECT_EQ(text->textCursor().selection().toPlainText(), "$ " + QString::fromStdString(command));  // copied whole
  // An unbroken run of letters must not push the card wider than its frame.
  EXPECT_LE(top.card->width(), top.frame.width());
  EXPECT_FALSE(top.card->findChild<AgentMoreLines*>());  // one line: nothing to expand
  top.image().save(renderFolder() + "/bash-5000-en-top.png");
}

// The command is text a user can select with the mouse and copy, and a
// screen reader reads it as text.
TEST(ApprovalCardsRender, TheCommandCanBeSelectedAndCopied) {
  Cards cards;
  setNimbarEnglish(true);
  const std::string command = "npm test -- --watch=false\nnpm run lint";
  Shown top(cards, {"bash", "Bash", {{"command", command}}}, false);
  auto* text = top.card->findChild<AgentCommandText*>();
  ASSERT_TRUE(text);
  // Selectable by mouse and keyboard but not editable: changing the command goes through the
  // editor, not through this text.
  const auto flags = text->textInteractionFlags();
  EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
  EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByKeyboard));
  EXPECT_FALSE(flags.testFlag(Qt::TextEditable));
  // In a Qt scroll area the viewport receives the mouse events, so the drag is sent there and not
  // to the text widget itself.
  QWidget* view = text->viewport();
  // Drags from just inside the top left corner to just inside the bottom right one, so the
  // selection has to run across both lines.
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(1, 2));
  QTest::mouseMove(view, QPoint(view->width() - 1, view->height() - 2));
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(view->width() - 1, view->height() - 2));
  // The prompt stands once before the whole command, not before each of its lines.
  const QString shown = "$ " + QString::fromStdString(command);
  // The fragment's plain text uses ordinary newlines, whereas selectedText() would give paragraph
  // separators and never equal the command.
  EXPECT_EQ(text->textCursor().selection().toPlainText(), shown);
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(text);
  ASSERT_TRUE(access && access->textInterface());
  // The name is the bare command, while the text interface below reads what is drawn, prompt
  // included.
  EXPECT_EQ(access->text(QAccessible::Name), QString::fromStdString(command));
  auto* textAccess = access->textInterface();
  EXPECT_EQ(textAccess->text(0, textAccess->characterCount()), shown);
  // The selection made with the mouse is reported to assistive tools as well.
  EXPECT_EQ(textAccess->selectionCount(), 1);
}

// A command of megabytes, one line or many (expanded), shows a bounded head
// of it, is laid out once for each width and font however often layouts and
// paints ask, and still copies whole.
TEST(ApprovalCardsRender, AHugeCommandIsLaidOutOnceAndCopiesWhole) {
  Cards cards;
  setNimbarEnglish(true);
  std::string oneLine;
  while (oneLine.size() < 4'000'000) oneLine += "abcdefghij";
  std::string manyLines;
  for (int i = 0; manyLines.size() < 4'000'000; ++i) {
    // Each line is padded to 79 characters and all but the first add a newline. 50,000 lines make
    // 3,999,999 characters, one short of the limit, so the loop ends with 50,001 lines and
    // 4,000,079 characters.
    std::string line = "echo line " + std::to_string(i) + " ";
    line.resize(79, 'x');
    manyLines += (i ? "\n" : "") + line;
  }
  // The many-line command is shown expanded, which is the state where the most text could be laid
  // out.
  const auto expand = [](AgentPermissionCard& c) { c.toggleExpanded(); };
  for (const Fixture& f : {Fixture{"one-line", "Bash", {{"command", oneLine}}},
                           Fixture{"many-lines", "Bash", {{"command", manyLines}}, json::array(), expand}}) {
    SCOPED_TRACE(f.name);
    const std::string command = f.input["command"];
    Shown top(cards, f, false);
    AgentCommandText* text = nullptr;
    // A card can hold more than one command text, such as a collapsed and an expanded one.
    // Visibility is asked relative to the card, and the one that shows is tested.
    for (auto* t : top.card->findChildren<AgentCommandText*>())
      if (t->isVisibleTo(top.card)) text = t;
    ASSERT_TRUE(text);
    EXPECT_LT(text->document()->characterCount(), 100'000) << "holds a head of the command";
    const int width = text->width();
    const int height = text->heightForWidth(width);
    EXPECT_EQ(text->height(), height);
    // From here on the width and font stay the same, so nothing in the loop or the grab may raise
    // this count.
    const int made = text->layoutsMade();
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(text->heightForWidth(width), height);
      text->sizeHint();
      text->minimumSizeHint();
      text->drawnLines(width);
      // repaint() paints at once, where update() would merge the requests into one later paint, so
      // each turn is a real paint.
      text->repaint();
    }
    top.image();
    EXPECT_EQ(text->layoutsMade(), made);
    // The line limit belongs to the collapsed state; the other command is expanded.
    if (f.name == "one-line") {
      EXPECT_EQ(text->drawnLines(width), agentCommandCollapsedDisplayLines);
    }

    QFont larger = text->font();
    // QFontInfo gives the size really in use. QFont::pixelSize() is -1 for a font set in points,
    // and doubling that would be no size at all.
    larger.setPixelSize(2 * QFontInfo(larger).pixelSize());
    text->setFont(larger);
    EXPECT_NE(text->heightForWidth(width), height) << "a new font is measured again";
    // Asked a second time with the same width and font, so the count of one more layout below
    // proves that the new measurement is kept too.
    text->heightForWidth(width);
    EXPECT_EQ(text->layoutsMade(), made + 1);

    // Copying: a selection inside the head copies itself; one that runs to
    // the end of the head copies the command through its end.
    const QString shown = "$ " + QString::fromStdString(command);
    // Positions 2 to 12 skip the "$ " prompt and take ten characters: "abcdefghij" from the single
    // line, "echo line " from the many.
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(2);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    text->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), shown.mid(2, 10));
    // The anchor stays at 2, so the copy is expected without the prompt, but running on to the
    // command's real end far beyond the text the widget holds.
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    text->copy();
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not two strings of
    // megabytes.
    EXPECT_TRUE(QApplication::clipboard()->text() == shown.mid(2)) << "copies through the end";
    text->selectAll();
    text->copy();
    EXPECT_TRUE(QApplication::clipboard()->text() == shown) << "copies whole";
  }
}

// However many keys and however long they and their values are, a card
// builds a bounded number of rows holding a bounded amount of text; one row
// counts the rest.
TEST(ApprovalCardsRender, ManyLongParametersBuildABoundedBlock) {
  Cards cards;
  setNimbarEnglish(true);
  // keyPadding lengthens each key and valueLength each value, so the limit on text is tried from
  // both sides.
  struct Case {
    const char* suffix;
    std::size_t keyPadding, valueLength;
  };
  // Plain and Markdown long values; long keys with short values.
  for (const Case& c : {Case{"_value", 0, 20'000}, Case{"_prompt", 0, 20'000}, Case{"_value", 20'000, 3}}) {
    SCOPED_TRACE(std::string(c.suffix) + " " + std::to_string(c.keyPadding));
    json input = json::object();
    for (int i = 0; i < 480; ++i) {
      // Room for "k479" and its terminator. The padding and suffix are added outside this buffer.
      char key[16];
      std::snprintf(key, sizeof key, "k%03d", i);
      // Key 7 becomes "k007", then the padding and the suffix, and its value is a run of the
      // letter h followed by " end". With long values the whole input is about 9.6 million
      // characters.
      input[std::string(key) + std::string(c.keyPadding, 'k') + c.suffix] =
          std::string(c.valueLength, char('a' + i % 26)) + " end";
    }
    Shown top(cards, {"many", "mcp__big__tool", input}, false);
    auto* block = top.card->findChild<AgentToolParametersBlock*>();
    ASSERT_TRUE(block);
    // Adds up the text in every widget of the block, labels and long values alike, since either
    // could hold more than it should.
    qsizetype held = 0;
    int values = 0;
    for (auto* label : block->findChildren<QLabel*>()) held += label->text().size();
    for (auto* text : block->findChildren<JournalText*>()) {
      held += text->toPlainText().size();
      EXPECT_TRUE(text->accessibleName().startsWith("k")) << "a long value is named by its key";
      ++values;
    }
    // A row has at most two widgets, one for its key and one for its value, and the row that
    // counts the rest adds one more.
    EXPECT_LE(block->findChildren<QLabel*>().size() + values, 2 * qsizetype(agentToolParametersRowLimit) + 1);
    EXPECT_LE(held, qsizetype(agentToolParametersTextBudget + 32 * 1024));  // values, keys and markup
    auto* more = block->findChild<QLabel*>("agent-approval-parameters-more");
    ASSERT_TRUE(more);
    // Every key beyond the row limit is counted, so the shown rows and this number together make
    // 480.
    EXPECT_EQ(more->text(), QString("\u2026 and %1 more").arg(480 - int(agentToolParametersRowLimit)));
    // The scrolled area's greatest height plus the padding above and below it, with one pixel for
    // rounding.
    EXPECT_LE(block->height(), int(agentToolParametersMaxHeight + 2 * agentCardBlockPadding) + 1);
  }
}

// A card with many long values makes only the rows its block shows at
// first, and the next ones as the block scrolls to them, in their order.
TEST(ApprovalCardsRender, ParameterRowsAreMadeAsTheBlockScrollsToThem) {
  Cards cards;
  setNimbarEnglish(true);
  json input = json::object();
  for (int i = 0; i < 40; ++i) {
    char key[24];
    // The json object keeps its keys sorted as text. Two digits make that the order of the
    // numbers, as "part02" comes before "part10", where "part2" would come after it.
    std::snprintf(key, sizeof key, "part%02d_prompt", i);
    input[key] = "## Step " + std::to_string(i) + "\nSome **bold** words, `code` and a list.\n- item\n- item\n";
  }
  Shown top(cards, {"many", "mcp__docs__publish", input}, false);
  auto* block = top.card->findChild<AgentToolParametersBlock*>();
  ASSERT_TRUE(block);
  auto* bar = block->findChild<QScrollArea*>()->verticalScrollBar();
  // Searches again at each call, because the block adds rows while the test runs.
  const auto values = [&] { return block->findChildren<JournalText*>(); };
  EXPECT_GE(values().size(), 1);
  EXPECT_LT(values().size(), 10) << "rows far under the block's view were made with the card";
  // New rows lengthen the content and move the bottom further down, so each turn jumps to the new
  // end. The limit of 100 turns makes a block that stops adding rows fail instead of hanging the
  // test.
  for (int turn = 0; turn < 100 && values().size() < 40; ++turn) {
    bar->setValue(bar->maximum());
    QApplication::processEvents();
  }
  auto shown = values();
  ASSERT_EQ(shown.size(), 40);
  // The order in which findChildren lists the widgets proves nothing about the screen, so they are
  // sorted by their height in the block before their keys are compared.
  std::sort(shown.begin(), shown.end(),
            [&](QWidget* a, QWidget* b) { return a->mapTo(block, QPoint()).y() < b->mapTo(block, QPoint()).y(); });
  for (int i = 0; i < 40; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "part%02d_prompt", i);
    EXPECT_EQ(shown[i]->accessibleName(), key);
  }
}

// A long Markdown value is laid out at the width the block really has, not
// at the panel's estimate, so it wraps inside a narrower card.
TEST(ApprovalCardsRender, ALongMarkdownValueWrapsAtTheBlocksWidth) {
  Cards cards;
  setNimbarEnglish(true);
  // The phrase has 32 characters, so 19 copies give 608, far more than one line of the card holds.
  std::string prose;
  while (prose.size() < 600) prose += "words that wrap across the card ";
  Shown top(cards, {"prose", "mcp__notes__add", {{"description", prose}, {"limit", 3}}}, false);
  // The same card is made narrow and then wider, so a width kept from the first layout would show
  // in the second round.
  for (int width : {300, 460}) {
    SCOPED_TRACE(width);
    top.frame.setFixedWidth(width);
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      top.frame.adjustSize();
    }
    auto* block = top.card->findChild<AgentToolParametersBlock*>();
    auto* text = block ? block->findChild<JournalText*>() : nullptr;
    ASSERT_TRUE(text);
    // Has to hold before the value is read on the next line: a block that has not measured itself
    // yet has no width to give.
    ASSERT_TRUE(block->measuredWidth());
    EXPECT_EQ(*block->measuredWidth(), block->width());
    EXPECT_LE(block->width(), width);
    // The value wraps at the width the block offers for text, and the next two checks see that it
    // stays within the padding and the block's right edge.
    EXPECT_DOUBLE_EQ(text->layoutWidth(), block->textWidth());
    EXPECT_LE(text->document()->size().width(), block->width() - 2 * agentCardBlockPadding);
    EXPECT_LE(text->mapTo(block, QPoint(text->width(), 0)).x(), block->width());
  }
}

// While the editor is open, the card judges the draft and not the agent's command; once editing
// stops, it judges the agent's command again.
TEST(ApprovalCardsRender, EditingIntoADangerousCommandTurnsTheCardRed) {
  Cards cards;
  setNimbarEnglish(true);
  Shown top(cards, {"edit", "Bash", {{"command", "make"}}}, false);
  auto* card = static_cast<AgentPermissionCard*>(top.card->card());
  // The label and the Bypass button are looked up once and asked after every change, so the card
  // has to update these same widgets and not replace them.
  auto* label = card->findChild<AgentRequestLabel*>();
  auto* bypass = card->findChild<QWidget*>("agent-approval-bypass");
  ASSERT_TRUE(label && bypass);
  EXPECT_TRUE(bypass->isVisible());
  card->startEditing();
  auto* editor = card->findChild<AgentCommandEditor*>();
  ASSERT_TRUE(editor);
  // Selecting everything first makes the typed text replace the draft. The keys arrive one by one,
  // so the card also passes through every partial command on the way.
  const auto retype = [&](const char* text) {
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QApplication::processEvents();
  };
  retype("rm -rf ~/");
  EXPECT_TRUE(hasRed(label->grab().toImage()));
  EXPECT_FALSE(bypass->isVisible());
  retype("make");  // the agent's own command again: orange, still no Bypass
  EXPECT_FALSE(hasRed(label->grab().toImage()));
  EXPECT_FALSE(bypass->isVisible());
  // Makes the card red again, so that the orange label below can come from nothing but the end of
  // editing.
  retype("rm -rf ~/");
  card->stopEditing();  // the edit no longer counts
  QApplication::processEvents();
  EXPECT_FALSE(hasRed(label->grab().toImage()));
  EXPECT_TRUE(bypass->isVisible());
}

// A command of several megabytes: the card shows it without an editor (an
// editor lays the whole text out), and "Edit command" makes the editor with
// all of it.
TEST(ApprovalCardsRender, AHugeCommandGetsItsEditorOnlyWhenEditingStarts) {
  Cards cards;
  setNimbarEnglish(true);
  // Each piece names the length so far, and a length divisible by 7 is followed by a newline:
  // "make " has 5 characters, so "target-5" gets a space, and at 14 "target-14" ends its line.
  std::string command = "make ";
  while (command.size() < 3'000'000) command += "target-" + std::to_string(command.size()) + (command.size() % 7 ? " " : "\n");
  Shown top(cards, {"huge", "Bash", {{"command", command}}}, false);
  auto* card = static_cast<AgentPermissionCard*>(top.card->card());
  EXPECT_EQ(card->findChild<AgentCommandEditor*>(), nullptr) << "an editor was made before editing";
  card->stopEditing();  // the Revert path with no editor yet
  EXPECT_EQ(card->findChild<AgentCommandEditor*>(), nullptr);
  AgentCardLink* editLink = nullptr;
  // Found by its English text, which is why the language is set first. Hidden links are passed
  // over.
  for (auto* link : card->findChildren<AgentCardLink*>())
    if (link->text() == "Edit command" && link->isVisible()) editLink = link;
  ASSERT_NE(editLink, nullptr);
  // Clicks the link instead of calling startEditing(), so the path a user takes is what makes the
  // editor.
  QTest::mouseClick(editLink, Qt::LeftButton);
  QApplication::processEvents();
  auto* editor = card->findChild<AgentCommandEditor*>("agent-approval-editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  // The whole command, line breaks included, has to come back from the editor unchanged, or
  // allowing it would send something other than the agent asked for.
  EXPECT_EQ(editor->command(), command);
  // Opening the editor is not yet an edit; that takes a draft that differs from the command.
  EXPECT_FALSE(card->rules().edited()) << "the untouched editor counts as an edit";
}

}  // namespace
}  // namespace nimbar

// Drawn on a private X server (Xvfb), as the panel is; offscreen where there is none.
int main(int argc, char** argv) { return nimbar::test::runOnPrivateX11(argc, argv, true); }
