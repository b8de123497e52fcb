// The commit box, the message editor and the prompt cards over a real
// board: row heights, colours, the commit key, undo, the card layouts and
// answers, and what the board's completions show in the panel (commits,
// smart commit, stashes, added folders, assistant replies).
#include "git_panel_fixture.h"

#include "git/engine/git_board.h"
#include "git/views/git_commit_box.h"
#include "git/views/git_dialogs.h"
#include "git/views/git_message_editor.h"
#include "git/views/git_prompt_card.h"
#include "git/views/git_view_metrics.h"

#include "core/gui/colors.h"
#include "panel/controls/marked_text.h"
#include "platform/file_reveal_fake.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace nimbar;
using nimbar::test::PanelFixture;

namespace {

// A panel over a repository with one staged and one unstaged change.
struct CommitFixture : PanelFixture {
  CommitFixture() {
    repo = addRepo("alpha");
    test::writeText(std::filesystem::path(repo) / "staged.txt", "s\n");
    f.box.git(repo, {"add", "staged.txt"});
    test::writeText(std::filesystem::path(repo) / "README.md", "changed\n");
    show();
  }
  // The commit box widget; the sandbox that runs git is f.box. Tests therefore use c.box() for the
  // view and c.f.box for the repository.
  GitCommitBox& box() { return *panel->section()->commitBox(); }
  void type(const QString& text) {
    // Focus is taken first, and the text goes in at the cursor, so a second call continues what
    // the first one typed.
    box().editor()->setFocus();
    QTest::keyClicks(box().editor(), text);
  }
  std::string repo;
};

// The colour the commit row paints, over black.
QColor commitRowColour(GitCommitBox& box) {
  QWidget* row = box.commitRow();
  QImage image(row->size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  // Leaving out the window background keeps the black fill under whatever the row paints, so a
  // translucent colour shows up as a darker one that over() can predict.
  row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return test::pixelAt(image, row->width() - 5, row->height() / 2);
}

// What a translucent colour looks like on black: black adds nothing, so the channels are just
// scaled. A red of 200 at 0.5 gives 100.
QColor over(const QColor& colour, double alpha) {
  return QColor(int(colour.red() * alpha), int(colour.green() * alpha), int(colour.blue() * alpha));
}

TEST(GitCommitBox, RowHeightsFollowLineFeeds) {
  // One line takes 32 and two take 44, then another line adds 15: 59 for three and 74 for four.
  // Five would come to 89, so the limit of 82 applies from there on.
  const std::pair<std::string, double> cases[] = {
      {"", 32}, {"a\nb", 44}, {"a\nb\nc", 59}, {"a\nb\nc\nd", 74}, {"a\nb\nc\nd\ne", 82}, {"a\nb\nc\nd\ne\nf", 82}};
  for (const auto& [message, height] : cases) EXPECT_EQ(gitMessageRowHeight(message), height) << message;
  CommitFixture c;
  // The message is set on the board and not typed, so the signal has to be emitted by hand for the
  // box to take up the new height.
  c.f.board->message = "a\nb\nc";
  emit c.f.board->changed();
  EXPECT_EQ(c.box().messageRow()->height(), 59);
}

TEST(GitCommitBox, EnabledStateAndColours) {
  CommitFixture c;
  // A blank message disables; the row dims.
  c.type("   ");
  EXPECT_EQ(c.f.board->message, "   ");
  EXPECT_FALSE(c.box().commitButton()->isEnabled());
  EXPECT_TRUE(test::near(commitRowColour(c.box()), over(nimbarColors().blue, 0.35), 12));
  // This is typed behind the three blanks, so the message now starts with blanks; that does not
  // keep the button disabled.
  c.type("Add staged");
  EXPECT_TRUE(c.box().commitButton()->isEnabled());
  EXPECT_TRUE(c.panel->section()->headerCommitButton()->isEnabled());
  EXPECT_TRUE(test::near(commitRowColour(c.box()), over(nimbarColors().blue, 0.85), 12));
  EXPECT_EQ(c.box().commitButton()->accessibleDescription(), "Ctrl+Return");
  EXPECT_TRUE(c.panel->section()->headerCommitButton()->accessibleDescription().isEmpty());

  // "Commit Staged Changes": staged files with policy never -> enabled;
  // nothing staged with policy always -> the button yes, the item no.
  c.f.board->setSmartCommitPolicy(GitFallbackPolicy::never);
  // The menu is made without a parent, so the test has to own it.
  std::unique_ptr<QMenu> menu(c.box().optionsMenu(nullptr));
  EXPECT_EQ(menu->actions()[0]->text(), "Commit Staged Changes");
  EXPECT_TRUE(menu->actions()[0]->isEnabled());
  EXPECT_EQ(menu->actions()[2]->text(), "Generate Commit Message");
  EXPECT_EQ(menu->actions()[3]->text(), "Generate from All Changes");
  // The reset happens behind the board's back. The board must refresh and settle before a new menu
  // can reflect that nothing is staged.
  c.f.box.git(c.repo, {"reset", "-q"});
  c.f.board->setSmartCommitPolicy(GitFallbackPolicy::always);
  c.f.board->refresh();
  c.settle();
  menu.reset(c.box().optionsMenu(nullptr));
  EXPECT_TRUE(c.box().commitButton()->isEnabled());
  EXPECT_FALSE(menu->actions()[0]->isEnabled());
  menu->actions()[3]->trigger();
  EXPECT_TRUE(c.f.board->aiAllChanges());
}

TEST(GitCommitBox, SpinnerWhileGenerating) {
  CommitFixture c;
  std::vector<GitAnswer> answers;
  // Requests are held here instead of being sent, so the test decides when a reply arrives and can
  // let one come too late.
  c.f.board->link.sendGitCommitRequest = [&](nlohmann::json, GitAnswer done) { answers.push_back(std::move(done)); };
  EXPECT_EQ(c.box().aiButton()->accessibleName(), "Generate Commit Message");
  c.box().aiButton()->click();
  // The request need not go out during the click itself, so the test waits for it before looking
  // at the button.
  ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 1; }));
  EXPECT_TRUE(c.box().aiButton()->busy());
  EXPECT_EQ(c.box().aiButton()->accessibleName(), "Stop generating");
  c.box().aiButton()->click();  // stops
  EXPECT_FALSE(c.box().aiButton()->busy());
  // This reply belongs to the request that was stopped, so it must not reach the message.
  answers[0]({{"reply", "late"}});
  EXPECT_EQ(c.f.board->message, "");

  // A multi-line reply becomes the whole message, in the editor too; undo
  // has nothing to bring back.
  c.box().aiButton()->click();
  // The stopped request is still in the list, so the new one is the second and its reply goes
  // through answers[1].
  ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
  answers[1]({{"reply", "Subject line\n\nBody text"}});
  EXPECT_EQ(c.f.board->message, "Subject line\n\nBody text");
  EXPECT_EQ(c.box().editor()->toPlainText(), "Subject line\n\nBody text");
  EXPECT_FALSE(c.box().editor()->document()->isUndoAvailable());

  // An empty reply: the note says so, the message stays.
  c.box().aiButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 3; }));
  answers[2]({{"reply", ""}});
  EXPECT_EQ(c.box().noteLabel()->fullText(), "No commit message came back. Try again.");
  EXPECT_EQ(c.f.board->message, "Subject line\n\nBody text");
}

TEST(GitMessageEditorKeys, CommitKeyAndUndo) {
  GitMessageEditor editor;
  int commits = 0;
  std::string bound;
  editor.commit = [&] { ++commits; };
  editor.edited = [&](const std::string& text) { bound = text; };
  editor.show();
  editor.setFocus();
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 native;
    bool commits;
  };
  const quint32 capsLock = 0x2;  // X11's lock mask
  // The keypad flag and Caps Lock make no difference to the commit key, but an added Shift or Alt
  // turns it into another shortcut, and plain Return is left for typing.
  const Case cases[] = {
      {Qt::Key_Return, Qt::ControlModifier, 0, true},
      {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, 0, true},
      {Qt::Key_Return, Qt::ControlModifier, capsLock, true},
      {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, 0, false},
      {Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, 0, false},
      {Qt::Key_Return, Qt::NoModifier, 0, false},
  };
  for (const auto& c : cases) {
    const int before = commits;
    // The longer constructor is used for its native modifiers: Qt has no keyboard modifier for
    // Caps Lock, so the lock state can be passed only there.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, 0, 0, c.native, "\r");
    QApplication::sendEvent(&editor, &press);
    EXPECT_EQ(commits - before, c.commits ? 1 : 0) << c.key << " " << int(c.modifiers);
  }
  // A pending preedit keeps Ctrl+Return from committing.
  QInputMethodEvent preedit("ni", {});
  QApplication::sendEvent(&editor, &preedit);
  const int before = commits;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier, "\r");
  QApplication::sendEvent(&editor, &press);
  EXPECT_EQ(commits, before);
  // An event with no preedit and an empty commit string ends the composition without inserting
  // text, so the typing below starts from a normal state.
  QInputMethodEvent commitText;
  commitText.setCommitString("");
  QApplication::sendEvent(&editor, &commitText);

  // Typing reaches the binding; undo too; an outside text leaves nothing
  // to undo.
  editor.setBoundText("");
  QTest::keyClicks(&editor, "abc");
  EXPECT_EQ(bound, "abc");
  QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
  // How many typed characters one undo takes back depends on how the editor groups them, so the
  // test asks only that the bound text has changed.
  EXPECT_NE(bound, "abc");
  editor.setBoundText("from the assistant");
  // If the old typing could still be undone, Ctrl+Z would mix it into a text that came from
  // outside.
  EXPECT_FALSE(editor.document()->isUndoAvailable());
  editor.setBoundText("from the assistant");  // the same text: nothing moves
  EXPECT_EQ(editor.toPlainText(), "from the assistant");
  editor.setEnabled(false);
  EXPECT_TRUE(editor.isReadOnly());
}

// Builds a prompt for the layout table. The field and toggle labels are filled in only on request
// and otherwise keep their defaults.
GitPrompt card(bool fallback, bool destructive, bool field = false, bool toggle = false) {
  GitPrompt prompt;
  prompt.title = "Question";
  prompt.detail = "Some detail";
  prompt.confirm = "Go";
  prompt.fallback = fallback;
  prompt.destructive = destructive;
  if (field) prompt.fieldLabel = "Message";
  if (toggle) prompt.toggleLabel = "Include untracked files";
  return prompt;
}

TEST(GitPromptCards, LayoutsAndColours) {
  PanelFixture p;
  p.show();
  const GitColors colors = p.panel->colors();
  struct Case {
    GitPrompt prompt;
    QColor tint;
    std::vector<QString> buttons;
  };
  // Fallback decides before destructive does: with both set the card still has four buttons and a
  // blue confirm button. Red appears only for a destructive prompt without a fallback.
  const Case cases[] = {
      {card(true, false), nimbarColors().blue, {"Go", "Always", "Never", "Cancel"}},
      {card(true, true), nimbarColors().blue, {"Go", "Always", "Never", "Cancel"}},
      {card(false, true), nimbarColors().red, {"Go", "Cancel"}},
      {card(false, false), nimbarColors().blue, {"Go", "Cancel"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    GitPromptCard view(std::make_shared<GitPrompt>(c.prompt), *p.f.board, colors);
    view.resize(520, 132);
    view.show();
    // The pending events have to run so that the layout has placed the buttons before their
    // positions are read.
    QCoreApplication::processEvents();
    std::vector<QString> titles;
    for (auto* button : view.findChildren<GitCardButton*>()) titles.push_back(button->text());
    // Comparing the lists checks the order of the buttons as well as their titles.
    EXPECT_EQ(titles, c.buttons);
    auto* confirm = view.confirmButton();
    // Fallback: confirm at the left; otherwise beside Cancel at the right.
    if (c.prompt.fallback) {
      EXPECT_LT(confirm->x(), 40);
    } else {
      EXPECT_GT(confirm->x(), 300);
    }
    QImage image = view.grab().toImage();
    // The pictures card-0.png to card-3.png are for looking at; no check compares them.
    image.save(QString::fromStdString((test::gitRenders() / ("card-" + std::to_string(index++) + ".png")).string()));
    const QPoint centre = confirm->geometry().center();
    // The colour is sampled three pixels inside the button's left edge at half its height, and the
    // message gives the colour found if it is wrong.
    EXPECT_TRUE(test::near(test::pixelAt(image, confirm->x() + 3, centre.y()), c.tint, 30))
        << test::pixelAt(image, confirm->x() + 3, centre.y()).name().toStdString();
  }
}

TEST(GitPromptCards, StashCardAnswers) {
  PanelFixture p;
  const std::string repo = p.addRepo("alpha");
  test::writeText(std::filesystem::path(repo) / "README.md", "changed\n");
  test::writeText(std::filesystem::path(repo) / "untracked.txt", "u\n");
  p.show();
  // A widget has the keyboard focus only in the active window, so without this the wait for the
  // field's focus further down could not succeed.
  QApplication::setActiveWindow(p.panel.get());

  // Escape answers cancel: nothing stashed.
  p.panel->section()->stashButton()->click();
  ASSERT_TRUE(p.panel->promptCard());
  // Kept so that the second prompt can later be answered with the id of the first, already closed
  // one.
  const QUuid stale = p.f.board->prompt->id;
  QTest::keyClick(p.panel->promptCard(), Qt::Key_Escape);
  EXPECT_FALSE(p.f.board->prompt);
  p.settle();
  EXPECT_EQ(p.f.box.git(repo, {"stash", "list"}), "");

  // The field takes the keyboard; the text and the check box go to the
  // board; Return answers yes.
  p.panel->section()->stashButton()->click();
  auto* view = p.panel->promptCard();
  ASSERT_TRUE(view && view->field() && view->checkBox());
  EXPECT_EQ(view->height(), 186);
  // The focus can arrive after the card is shown, so it is waited for before any key is sent to
  // the field.
  ASSERT_TRUE(test::waitUntil([&] { return view->field()->hasFocus(); }));
  p.f.board->resolvePrompt(stale, GitFallbackChoice::yes);  // a stale id does nothing
  ASSERT_TRUE(p.f.board->prompt);
  // An input method's composition is marked text (it holds the panel open)
  // until it is cancelled.
  QInputMethodEvent compose("zhong", {});
  QApplication::sendEvent(view->field(), &compose);
  EXPECT_TRUE(nimbarHasMarkedText(view->field()));
  QInputMethodEvent cancel("", {});
  QApplication::sendEvent(view->field(), &cancel);
  EXPECT_FALSE(nimbarHasMarkedText(view->field()));
  QTest::keyClicks(view->field(), "work in progress");
  view->checkBox()->setChecked(true);
  // The board's prompt follows the field and the check box while the card is open, so both values
  // are there before Return is pressed.
  EXPECT_EQ(p.f.board->prompt->text, "work in progress");
  EXPECT_TRUE(p.f.board->prompt->flag);
  QTest::keyClick(view->field(), Qt::Key_Return);
  EXPECT_FALSE(p.f.board->prompt);
  p.settle();
  const std::string list = p.f.box.git(repo, {"stash", "list"});
  EXPECT_NE(list.find("work in progress"), std::string::npos) << list;
  // The ticked box made the stash take the untracked file too, which removes it from the working
  // tree.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(repo) / "untracked.txt"));

  // A blank message sends no "-m": git names the stash itself.
  test::writeText(std::filesystem::path(repo) / "README.md", "again\n");
  // The first stash left the tree clean, so README.md was changed again, and the board has to
  // notice that before there is something to stash.
  p.f.board->refresh();
  p.settle();
  p.panel->section()->stashButton()->click();
  ASSERT_TRUE(p.panel->promptCard());
  QTest::keyClicks(p.panel->promptCard()->field(), "   ");
  QTest::keyClick(p.panel->promptCard()->field(), Qt::Key_Return);
  p.settle();
  const std::string top = p.f.box.git(repo, {"stash", "list", "-1"});
  // Git writes "WIP on main" when it gets no message. With a message of any kind the title would
  // read "On main:" instead.
  EXPECT_NE(top.find("WIP on main"), std::string::npos) << top;
}

TEST(GitCompletions, CommitThroughThePanel) {
  CommitFixture c;
  c.type("Add the staged file");
  c.box().commitButton()->click();
  c.settle();
  // The subject is 19 characters long and a space follows, so the hash starts at 20. Git shortens
  // hashes to 7 characters by default in a repository this small.
  const std::string log = c.f.box.git(c.repo, {"log", "-1", "--format=%s %h"});
  EXPECT_EQ(log.substr(0, 19), "Add the staged file");
  const std::string hash = log.substr(20, 7);
  // "Committed " is 10 characters, and with the 7 of the hash that makes 17; whatever follows in
  // the note is not compared.
  EXPECT_EQ(c.box().noteLabel()->fullText().toStdString().substr(0, 17), "Committed " + hash);
  EXPECT_EQ(c.f.board->message, "");
  EXPECT_EQ(c.box().editor()->toPlainText(), "");

  // Nothing staged, policy ask: the card; Always stores "always" and
  // commits everything. Ctrl+Return elsewhere in the window presses the
  // commit button.
  c.type("Everything else");
  QApplication::setActiveWindow(c.panel.get());
  // The editor handles Ctrl+Return itself when it has the focus. Taking the focus away makes sure
  // that the window's own shortcut is tested.
  c.box().editor()->clearFocus();
  ASSERT_FALSE(c.box().editor()->hasFocus());
  QTest::keyClick(c.panel.get(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(test::waitUntil([&] { return c.panel->promptCard() != nullptr; }, 3000));
  ASSERT_TRUE(c.panel->promptCard());
  // The button is found by its title, so the test does not depend on its place on the card.
  GitCardButton* always = nullptr;
  for (auto* button : c.panel->promptCard()->findChildren<GitCardButton*>())
    if (button->text() == "Always") always = button;
  ASSERT_TRUE(always);
  always->click();
  c.settle();
  EXPECT_EQ(c.f.store.value(gitSmartCommitKey), nlohmann::json("always"));
  EXPECT_EQ(c.f.box.git(c.repo, {"log", "-1", "--format=%s"}), "Everything else\n");
  // An empty status means that README.md, which was never staged by hand, went into this commit
  // and that nothing untracked is left.
  EXPECT_EQ(c.f.box.git(c.repo, {"status", "--porcelain"}), "");
}

TEST(GitCommitBox, RecoveryCopiesAreShownInTheFileManager) {
  // The URI is built from the bytes of the path: the space becomes %20, the byte \xff becomes %FF,
  // and the percent sign becomes %25 so that it cannot be read as the start of an escape. The
  // slashes stay.
  EXPECT_EQ(fileRevealURI("/tmp/a b/\xff%.txt").toStdString(), "file:///tmp/a%20b/%FF%25.txt");
  CommitFixture c;
  auto fake = std::make_unique<FakeFileReveal>(true);
  // The fake is handed over in the next line, so this plain pointer is good only until the earlier
  // object is put back. What it recorded has to be read before that.
  FakeFileReveal* reveal = fake.get();
  auto before = setNimbarFileReveal(std::move(fake));
  const auto copies = c.f.box.home() / "Git Recovery" / "2026 copies";
  // The state after a discard is set by hand, so no files need to be discarded; the signal then
  // makes the box show the button.
  c.f.board->note = "Discarded working changes in 1 files; recovery copies saved";
  c.f.board->recoveryURL = copies;
  emit c.f.board->changed();
  ASSERT_TRUE(c.box().recoveryButton()->isVisible());
  EXPECT_EQ(c.box().recoveryButton()->text(), "Show Recovery Copies");
  c.box().recoveryButton()->click();
  EXPECT_EQ(reveal->shown, (std::vector<std::string>{copies.string()}));
  // The replacement applies to the whole process, so later tests would get the fake without this.
  setNimbarFileReveal(std::move(before));
}

// Answers the folder chooser from a list.
class ListedDialogs : public GitDialogs {
 public:
  std::vector<std::string> folders;
  // Answers before it returns and reads the list at that moment, so a test fills folders before it
  // clicks the add button.
  void chooseFolders(std::function<void(std::vector<std::string>)> done) override { done(folders); }
  // The callback is not called, so a request to save a file stays unanswered.
  void chooseSaveFile(const std::string&, std::function<void(std::optional<std::string>)>) override {}
};

TEST(GitCompletions, AddedFolders) {
  PanelFixture p;
  ListedDialogs dialogs;
  installGitViews(*p.f.board, dialogs);
  p.show();
  // Only an unreadable folder on an empty board: the problem line, which
  // the next refreshes keep.
  const auto plain = p.f.box.home() / "plain";
  // The folder exists but is no repository, so adding it has to fail on git's side and not for a
  // missing path.
  std::filesystem::create_directories(plain);
  dialogs.folders = {plain.string()};
  p.panel->addButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return p.f.board->problem.has_value(); }, 20000));
  p.settle();
  EXPECT_EQ(p.panel->noticeText(), "Not a readable Git repository: plain");
  p.f.board->refresh();
  p.settle();
  p.f.board->refresh();
  p.settle();
  EXPECT_EQ(p.panel->noticeText(), "Not a readable Git repository: plain");

  // A readable and an unreadable folder: the readable one is selected, the
  // other named in the note.
  const std::string repo = p.f.box.makeRepo("beta");
  p.f.box.commitFile(repo, "a.txt", "a\n");
  dialogs.folders = {repo, plain.string()};
  p.panel->addButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return p.f.board->note.has_value(); }, 20000));
  p.settle();
  // The board holds the resolved path, which can differ from the one passed in if the temporary
  // home is reached through a link.
  EXPECT_EQ(p.f.board->selected(), std::filesystem::canonical(repo).string());
  // With a repository on the board the problem line is gone, and the refused folder is reported in
  // the commit box's note instead.
  EXPECT_FALSE(p.panel->noticeText());
  EXPECT_EQ(p.panel->section()->commitBox()->noteLabel()->fullText(), "Not a readable Git repository: plain");
  p.render("added-with-note");
}

}  // namespace
