// Renders the launcher's header buttons and composer in their states and
// drives them through their widgets. The PNGs go to <build>/renders/launcher/.
#include "agents/terminal/agent_launcher.h"
#include "agents/terminal/agent_tmux.h"
#include "agents/terminal/launch_plan.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/launcher/launcher_views.h"
#include "temp_home.h"
#include "required_tools.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace nimbar {
namespace {

// Puts the launcher's real widgets over a temporary home and a recorded launch, so that a test
// starts no program unless it replaces runStep. Member order matters: the model takes a pointer to
// the scheduler declared before it, and frame, declared after the model and launcher, is destroyed
// before them, together with the widgets that work on them.
struct Launcher {
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  AgentLauncher launcher{DefaultsStore::shared()};
  std::vector<AgentLaunchStep> ran;
  bool succeed = true;
  QWidget frame;
  AgentLaunchButton* plus = nullptr;
  AgentCleanupButton* cleanup = nullptr;
  AgentLaunchComposer* composer = nullptr;

  explicit Launcher(bool codex) {
    std::filesystem::create_directories(home / "work" / "app");
    // This tmux session is the newest the model knows, which is why the tests below find tmux
    // preselected as the target.
    auto s = agentNewSession("s1", "claude", (home / "work" / "app").string(), AgentStatus::idle, 0, 5);
    s.terminal = "tmux";
    model.setAgents({{"s1", s}});
    model.agentIntake.services.home = [this] { return home.path().string(); };
    launcher.targetInstalled = [](AgentLaunchTarget t) {
      return t == AgentLaunchTarget::terminal || t == AgentLaunchTarget::tmux || t == AgentLaunchTarget::claudeDesktop;
    };
    launcher.codexFound = [codex] { return codex; };
    // Reads succeed when a step runs, not when the fixture is built, so a test can change it
    // between two launches. Failed steps are recorded as well.
    launcher.runStep = [this](const AgentLaunchStep& step) {
      ran.push_back(step);
      return succeed;
    };
    // Placing the widgets in the frame's layouts makes the frame their parent: it deletes them,
    // and button() finds them by searching its children.
    auto* column = new QVBoxLayout(&frame);
    auto* header = new QHBoxLayout;
    header->setSpacing(2);
    plus = new AgentLaunchButton(model, launcher);
    cleanup = new AgentCleanupButton(model);
    header->addStretch(1);
    header->addWidget(plus);
    header->addWidget(cleanup);
    column->addLayout(header);
    composer = new AgentLaunchComposer(model, launcher);
    column->addWidget(composer);
    frame.setFixedWidth(420);
    frame.show();
  }
  // Brings the widgets in line with the launcher. The condition never holds, so the wait runs its
  // full 50 ms and lets queued work finish. The composer's visibility is copied from launcher.open
  // here, so a test that opens the launcher must call this before it checks what is visible.
  void settle() {
    test::waitUntil([] { return false; }, 50);
    composer->setVisible(launcher.open);
    frame.adjustSize();
    QApplication::processEvents();
  }
  QImage render(const std::string& name) {
    settle();
    QImage image(frame.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and DrawChildren alone leaves out the frame's own
    // background, so the image is filled before anything is drawn.
    image.fill(QColor(0x1C, 0x1C, 0x1E));
    frame.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QDir().mkpath(QString(NIMBAR_BINARY_DIR) + "/renders/launcher");
    image.save(QString(NIMBAR_BINARY_DIR) + "/renders/launcher/" + QString::fromStdString(name) + ".png");
    return image;
  }
  QAbstractButton* button(const char* name) { return frame.findChild<QAbstractButton*>(name); }
};

TEST(LauncherViews, OpenChooseAndLaunch) {
  Launcher ui(true);
  EXPECT_EQ(ui.plus->accessibleName().toStdString(), L("新建 AI 会话", "New AI session"));
  EXPECT_EQ(ui.cleanup->accessibleName().toStdString(), L("清扫 AI 会话", "Clean up AI sessions"));
  ui.render("closed");
  // The click opens the launcher at once, but the answer about Codex comes later, so it is waited
  // for before the Codex button is checked.
  QTest::mouseClick(ui.plus, Qt::LeftButton);
  ASSERT_TRUE(ui.launcher.open);
  EXPECT_TRUE(test::waitUntil([&] { return ui.launcher.codexAvailable; }));
  ui.settle();
  // Temporary folders are never offered: the home folder is preselected.
  EXPECT_EQ(ui.launcher.cwd, ui.home.path().string());
  EXPECT_EQ(ui.launcher.target, AgentLaunchTarget::tmux);  // where the newest session runs
  EXPECT_EQ(ui.composer->folderPicker()->accessibleName().toStdString(), agentFolder(ui.home.path().string()));
  EXPECT_TRUE(ui.button("nimbar-agent-launch-tool-codex")->isVisible());
  ui.render("open");

  // Claude Desktop, then Codex: the target gives way at once.
  ui.launcher.chooseTarget(AgentLaunchTarget::claudeDesktop);
  EXPECT_EQ(ui.composer->promptField()->placeholderText().toStdString(),
            L("第一句提示词（可选），桌面版里按回车发出", "First prompt (optional), send it in Claude Desktop"));
  QTest::mouseClick(ui.button("nimbar-agent-launch-tool-codex"), Qt::LeftButton);
  EXPECT_EQ(ui.launcher.source, "codex");
  // The target was tmux before Claude Desktop was chosen, yet the fallback is the terminal: the
  // earlier choice is not restored.
  EXPECT_EQ(ui.launcher.target, AgentLaunchTarget::terminal);
  auto* menu = agentLaunchTargetMenu(ui.launcher, &ui.frame);
  // One row for each target that targetInstalled accepts. A target that can't run the chosen tool
  // stays listed but disabled.
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_FALSE(menu->actions()[0]->isEnabled());  // Claude Desktop for Codex

  // A failing launch keeps the composer open with its note.
  ui.succeed = false;
  QTest::keyClicks(ui.composer->promptField(), "fix it");
  // Return only begins the launch: launching is already set when the key event returns, and the
  // result arrives later. Open and note therefore say nothing about the outcome until launching is
  // false again.
  QTest::keyClick(ui.composer->promptField(), Qt::Key_Return);
  EXPECT_TRUE(ui.launcher.launching);
  EXPECT_TRUE(test::waitUntil([&] { return !ui.launcher.launching; }));
  EXPECT_TRUE(ui.launcher.open);
  EXPECT_EQ(ui.launcher.note, L("没能打开 终端：确认它已安装并能启动", "Couldn't open Terminal. Make sure it is installed and can start"));
  ui.render("failed");

  ui.succeed = true;
  // Nothing is typed again. The failed launch left the prompt in place, so the same text is sent,
  // and the two recorded steps are one for each attempt.
  QTest::keyClick(ui.composer->promptField(), Qt::Key_Return);
  EXPECT_TRUE(test::waitUntil([&] { return !ui.launcher.open; }));
  ASSERT_EQ(ui.ran.size(), 2u);
  EXPECT_NE(ui.ran.back().argv.back().find("codex 'fix it'"), std::string::npos);
  // Success clears the prompt, unlike closing with Escape, and stores the choices, with the folder
  // just used first in dirs.
  EXPECT_EQ(ui.launcher.prompt, "");
  auto saved = DefaultsStore::shared().value(agentLaunchDefaultsKey);
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["target"], "terminal");
  EXPECT_EQ((*saved)["source"], "codex");
  EXPECT_EQ((*saved)["dirs"][0], ui.launcher.cwd);
}

// The "+" button draws the focus ring while Tab has given it the keyboard.
TEST(LauncherViews, ThePlusButtonDrawsTheFocusRing) {
  Launcher ui(false);
  const QRect place(ui.plus->mapTo(&ui.frame, QPoint(0, 0)), ui.plus->size());
  // Counts the pixels in the button's rectangle that are clearly blue: (40, 120, 220) counts,
  // while a grey such as (120, 120, 120) fails on both blue and red. Asking for 20 of them keeps a
  // few stray pixels from passing as a ring.
  const auto ringed = [&](const QImage& image) {
    int blue = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
      for (int x = place.left(); x <= place.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        blue += c.blue() > 180 && c.red() < 90 && c.green() > 90 && c.green() < 180;
      }
    return blue >= 20;
  };
  // A widget has the focus only while its window is active, so the frame is activated before the
  // focus is moved.
  QApplication::setActiveWindow(&ui.frame);
  auto* elsewhere = new QLineEdit(&ui.frame);  // the keyboard is somewhere else first
  elsewhere->show();
  elsewhere->setFocus(Qt::OtherFocusReason);
  EXPECT_FALSE(ringed(ui.render("plus")));
  ui.plus->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(ui.plus->hasFocus());
  EXPECT_TRUE(ringed(ui.render("plus-focused")));
}

TEST(LauncherViews, WithoutCodexAndClosingByEscape) {
  Launcher ui(false);
  // A folder passed in is used as it is, although it is a temporary one that the launcher would
  // not offer by itself.
  showAgentLauncher(ui.model, ui.launcher, (ui.home / "work").string());
  EXPECT_TRUE(test::waitUntil([&] { return ui.launcher.open; }));
  // A button that stays away gives nothing to wait for. The fixed 100 ms gives the Codex lookup
  // time to answer, so the check can't pass merely by being early.
  test::waitUntil([] { return false; }, 100);
  ui.settle();
  EXPECT_FALSE(ui.button("nimbar-agent-launch-tool-codex")->isVisible());
  EXPECT_EQ(ui.launcher.cwd, (ui.home / "work").string());
  ui.render("no-codex");
  QTest::keyClicks(ui.composer->promptField(), "kept");
  QTest::keyClick(ui.composer->promptField(), Qt::Key_Escape);
  EXPECT_FALSE(ui.launcher.open);
  EXPECT_EQ(ui.launcher.prompt, "kept");
  EXPECT_TRUE(ui.ran.empty());
}

// Text that reached the field without keystrokes (a screen reader's
// insertion, an input method's commit) is the prompt Start sends: the
// command the real launch types into a new window of a private tmux server.
TEST(LauncherViews, StartSendsTheFieldsTextWhateverPutItThere) {
  for (const char* tool : {"tmux"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
      NIMBAR_SKIP_MISSING_TOOL(tool << " not available");
  Launcher ui(false);
  // tmux keeps its socket below TMUX_TMPDIR, which gives this test a server of its own. TMUX has
  // to go too, since it names the server of the session the tests may be running in and would take
  // precedence.
  std::filesystem::create_directories(ui.home / "tmux");
  ::setenv("TMUX_TMPDIR", (ui.home / "tmux").c_str(), 1);
  ::unsetenv("TMUX");
  // The server's login shells start in the temporary home, never reading the
  // start-up files of the account that runs the tests.
  const char* accountHome = std::getenv("HOME");
  // Cleans up even when an ASSERT leaves the test early. It is declared after ui and so runs
  // before ui removes the temporary home that holds the server's socket. HOME is copied into a
  // string because the pointer from getenv may not survive the setenv below.
  struct KillServer {
    std::string home;
    ~KillServer() {
      agentTmux({"kill-server"});
      if (home.empty()) ::unsetenv("HOME");
      else ::setenv("HOME", home.c_str(), 1);
    }
  } killServer{accountHome ? accountHome : ""};
  ::setenv("HOME", ui.home.path().c_str(), 1);
  // The first command starts the server, which takes its environment from it, so HOME must be set
  // by now. The session is detached and has no terminal to take a size from, hence the explicit
  // 100 by 30.
  ASSERT_TRUE(agentTmux({"new-session", "-d", "-s", "outer", "-x", "100", "-y", "30"}));
  // The real launch, recorded.
  ui.launcher.runStep = [&ui](const AgentLaunchStep& step) {
    ui.ran.push_back(step);
    return runAgentLaunch(step);
  };
  // Counts windows over all sessions, one line for each id. A listing that fails counts as zero.
  auto windows = [] {
    const auto listing = agentTmux({"list-windows", "-a", "-F", "#{window_id}"}).value_or("");
    return std::count(listing.begin(), listing.end(), '\n');
  };

  const struct {
    const char* how;
    QString text;
    std::function<void(QLineEdit*, const QString&)> put;
  } cases[] = {
      {"accessibility insertion", "fix the flaky test",
       [](QLineEdit* field, const QString& text) {
         QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
         // This ASSERT leaves only the lambda, not the test; the comparison of the field's text
         // after put() then fails as well.
         ASSERT_TRUE(a && a->editableTextInterface());
         a->editableTextInterface()->insertText(0, text);
       }},
      {"input method commit", "add a README",
       [](QLineEdit* field, const QString& text) {
         QInputMethodEvent commit;
         commit.setCommitString(text);
         QApplication::sendEvent(field, &commit);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Each round opens the launcher anew. The launch before it cleared the prompt, so the field
    // starts empty and must afterwards hold exactly the text put in.
    showAgentLauncher(ui.model, ui.launcher, ui.home.path().string());
    ASSERT_TRUE(test::waitUntil([&] { return ui.launcher.open; }));
    ui.settle();
    ASSERT_EQ(ui.launcher.target, AgentLaunchTarget::tmux);
    c.put(ui.composer->promptField(), c.text);
    EXPECT_EQ(ui.composer->promptField()->text(), c.text);
    // Taken just before the click, so that only the difference counts: the session's own window
    // and those of earlier rounds are already included.
    const auto opened = windows();
    QTest::mouseClick(ui.button("nimbar-agent-launch-start"), Qt::LeftButton);
    // A real tmux does the work here, so the limit is a generous 30 seconds; the launcher's note
    // explains a failure.
    EXPECT_TRUE(test::waitUntil([&] { return !ui.launcher.open; }, 30000)) << ui.launcher.note;
    ASSERT_FALSE(ui.ran.empty());
    EXPECT_EQ(ui.ran.back().kind, AgentLaunchStep::Kind::tmux);
    EXPECT_EQ(ui.ran.back().command, "claude '" + c.text.toStdString() + "'");
    EXPECT_EQ(windows(), opened + 1) << "a new window in the private tmux server";
  }
}

}  // namespace
}  // namespace nimbar
