// The Git panel over a real board and real repositories: the main area,
// the chips, the branch label, the disabled rules, the heights, starting
// and stopping the board, and PNGs of its states under <build>/renders/git.
#include "git_panel_fixture.h"

#include "git/engine/git_board.h"
#include "git/views/git_commit_box.h"
#include "git/views/git_history_views.h"
#include "git/views/git_message_editor.h"
#include "git/views/git_prompt_card.h"
#include "git/views/git_view_metrics.h"

#include "agents/list/agent_status_text.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

using namespace nimbar;
using nimbar::test::PanelFixture;

namespace {

const QString kReading = "Reading repositories…";

TEST(GitPanelView, MainAreaFollowsTheBoard) {
  PanelFixture p;
  // Before the first read: only the add button, the gear and a disabled
  // refresh button; the main area says it is reading.
  p.panel = std::make_unique<GitPanel>(*p.model, *p.f.board);
  EXPECT_EQ(p.panel->noticeText(), kReading);
  EXPECT_TRUE(p.panel->chips().empty());
  EXPECT_FALSE(p.panel->refreshButton()->isEnabled());
  // The panel has not been shown, so isVisible would be false for any child; isVisibleTo tells
  // whether the label itself is hidden.
  EXPECT_FALSE(p.panel->branchLabel()->isVisibleTo(p.panel.get()));
  p.panel.reset();

  // Read, nothing listed: the whole notice, wrapped.
  p.show(360);
  // noticeText is optional: a text while a notice stands in the main area, empty once the changes
  // section takes its place.
  EXPECT_EQ(p.panel->noticeText()->toStdString(),
            "Repositories show up here when an AI session works in one; repositories you've used stay here too.");
  p.render("no-repositories");

  // A listed repository with its status: the changes section.
  const std::string repo = p.addRepo("alpha");
  // The status arrives asynchronously, so it is looked at after settle and not right after
  // refresh.
  p.f.board->refresh();
  p.settle();
  ASSERT_TRUE(p.f.board->status);
  EXPECT_FALSE(p.panel->noticeText());
  EXPECT_TRUE(p.panel->section()->isVisible());
  EXPECT_TRUE(p.panel->refreshButton()->isEnabled());
  ASSERT_EQ(p.panel->chips().size(), 1u);
  p.render("clean");

  // A failing status: the problem line replaces the section; chips stay.
  std::filesystem::remove_all(std::filesystem::path(repo) / ".git");
  // The folder itself is still there without its .git, so the repository stays listed while
  // reading its status fails.
  p.f.board->refresh();
  p.settle();
  ASSERT_TRUE(p.f.board->problem);
  // The board's problem text must reach the notice unchanged; the assertion above guards the
  // dereference.
  EXPECT_EQ(p.panel->noticeText()->toStdString(), *p.f.board->problem);
  EXPECT_FALSE(p.panel->section()->isVisible());
  EXPECT_EQ(p.panel->chips().size(), 1u);
  p.render("problem");
}

TEST(GitPanelView, ChipDotAndHint) {
  const QColor fg(245, 245, 247);
  // No state means no dot at all, an empty optional and not a transparent colour. A working
  // session takes the foreground colour passed in, so that dot follows the theme.
  EXPECT_FALSE(GitRepoChip::dotColor(GitRepoState::none, fg));
  EXPECT_EQ(GitRepoChip::dotColor(GitRepoState::finished, fg), agentStatusColor(AgentStatus::ready));
  EXPECT_EQ(GitRepoChip::dotColor(GitRepoState::needsYou, fg), agentStatusColor(AgentStatus::waiting));
  EXPECT_EQ(GitRepoChip::dotColor(GitRepoState::working, fg), fg);

  struct Case {
    GitRepoState state;
    std::optional<int> count;
    std::string text;
  };
  // The session state outranks the count: needsYou with 4 changes mentions no files. A finished
  // chip reads the same for 0 and for an unknown count, and a chip without a session reads "No
  // changes" when the count is unknown.
  const Case cases[] = {
      {GitRepoState::needsYou, 4, "A session needs you"},
      {GitRepoState::working, std::nullopt, "A session is working here"},
      {GitRepoState::finished, 0, "Sessions finished; nothing to commit"},
      {GitRepoState::finished, std::nullopt, "Sessions finished; nothing to commit"},
      {GitRepoState::finished, 3, "Sessions finished; 3 files to commit"},
      {GitRepoState::none, std::nullopt, "No changes"},
      {GitRepoState::none, 12, "12 changed files"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GitRepoChip::hint({"/work/alpha", c.state, std::nullopt}, c.count), "/work/alpha\n" + c.text);

  // A finished chip with 3 changes: the dot in the ready colour, the badge
  // on the orange capsule; a count of 0 draws no badge.
  const GitColors colors{fg, QColor(44, 44, 46), Qt::white, Qt::black};
  // The three chips differ in one part at a time: badge has dot and count, plain has the dot
  // alone, none has neither. Their widths can therefore be compared pairwise to show what each
  // part adds.
  GitRepoChip badge({"/work/alpha", GitRepoState::finished, std::nullopt}, 3, false, colors);
  GitRepoChip plain({"/work/alpha", GitRepoState::finished, std::nullopt}, 0, false, colors);
  GitRepoChip none({"/work/alpha", GitRepoState::none, std::nullopt}, 0, false, colors);
  EXPECT_GT(badge.sizeHint().width(), plain.sizeHint().width() + 15);
  EXPECT_GT(plain.sizeHint().width(), none.sizeHint().width());
  EXPECT_EQ(badge.sizeHint().height(), 22);
  badge.resize(badge.sizeHint());
  QImage image(badge.size(), QImage::Format_ARGB32);
  // A new QImage has undefined pixels, and the chip need not cover them all, so it is filled
  // before drawing.
  image.fill(Qt::black);
  badge.render(&image);
  // The chip is 22 high, so y 11 is its middle line; x 11 falls inside the dot at the left end.
  EXPECT_TRUE(test::near(test::pixelAt(image, 11, 11), agentStatusColor(AgentStatus::ready), 40));
  const QColor capsule = test::pixelAt(image, badge.width() - 10, 11);
  // Ten pixels in from the right edge lies in the capsule. Red clearly above blue is enough to
  // tell orange from the grey and white of the chip.
  EXPECT_GT(capsule.red(), capsule.blue() + 20) << capsule.name().toStdString();
}

TEST(GitPanelView, BranchLabel) {
  GitBranchLabel label;
  GitStatus status;
  status.branch = "main";
  status.upstream = "origin/main";
  status.behind = 2;
  label.setStatus(status);
  EXPECT_EQ(label.branchText(), "main");
  EXPECT_TRUE(label.aheadText().isEmpty());
  // The side with commits gets an arrow and its number, while the ahead text stays empty.
  EXPECT_EQ(label.behindText(), "↓2");
  EXPECT_EQ(label.tip(), "Tracking origin/main");

  status.detached = true;
  status.branch = "HEAD";
  status.upstream.reset();
  label.setStatus(status);
  // When detached, the branch name "HEAD" is replaced by a readable text.
  EXPECT_EQ(label.branchText(), "Detached HEAD");
  EXPECT_EQ(label.tip(), "No upstream branch");

  status.detached = false;
  status.unborn = true;
  status.behind = 0;
  // The count takes room beside the name, so the width limit below is tested with both in the
  // label.
  status.ahead = 1;
  status.branch = "feature/a-very-long-branch-name-that-never-fits-in-the-bar-at-all";
  label.setStatus(status);
  // The tip looks at the upstream first, then at whether there are commits. Unborn without an
  // upstream gives this text; the same status with origin/x, at the end of the test, gives the
  // tracking text.
  EXPECT_EQ(label.tip(), "No commits yet");
  EXPECT_LE(label.sizeHint().width(), 170);
  const QString shown = label.shownBranch();
  // 0x2026 is the ellipsis. It must fall inside the name, so that the prefix "feature/" and the
  // last letters both stay readable.
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith("feature/")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("all")) << shown.toStdString();
  status.upstream = "origin/x";
  label.setStatus(status);
  EXPECT_EQ(label.tip(), "Tracking origin/x");
}

TEST(GitPanelView, DisabledRulesAndHeights) {
  PanelFixture p;
  const std::string repo = p.addRepo("alpha");
  p.show();
  auto* section = p.panel->section();
  ASSERT_TRUE(section->isVisible());
  // Clean: no stash, no commit.
  EXPECT_FALSE(section->stashButton()->isEnabled());
  // Both buttons depend on there being changes, and a repository fresh from addRepo has none.
  EXPECT_FALSE(section->headerCommitButton()->isEnabled());
  EXPECT_EQ(p.panel->height(), 344);

  // An untracked file is enough to enable stashing. It is left in place to the end of the test,
  // which the stash card below relies on.
  test::writeText(std::filesystem::path(repo) / "new.txt", "x\n");
  p.f.board->refresh();
  p.settle();
  EXPECT_TRUE(section->stashButton()->isEnabled());
  section->historyToggle()->click();
  EXPECT_EQ(p.panel->height(), 531);
  // Opening the history does not bring up the stash list while there are no stashes.
  EXPECT_FALSE(section->stashPlace()->isVisible());
  section->historyToggle()->click();

  // Seven stashes and the history shown: 556 + 5 * 20.
  for (int i = 0; i < 7; ++i) {
    // The tracked README is changed anew in each round, because a stash push takes the change away
    // again and without one it would save nothing. The untracked new.txt is not picked up by a
    // plain push.
    test::writeText(std::filesystem::path(repo) / "README.md", "stash " + std::to_string(i) + "\n");
    p.f.box.git(repo, {"stash", "push", "-q", "-m", "s" + std::to_string(i)});
  }
  // The stashes were made by git directly, outside the board, so it has to read them again.
  p.f.board->refresh();
  p.settle();
  ASSERT_EQ(p.f.board->stashes.size(), 7u);
  section->historyToggle()->click();
  // The stash list stops at five rows, so seven stashes add 100 for rows and not 140: 556 + 100 =
  // 656.
  EXPECT_EQ(p.panel->height(), 656);
  EXPECT_TRUE(section->stashPlace()->isVisible());
  EXPECT_EQ(section->graphPlace()->height(), 180);
  section->historyToggle()->click();
  // Closing the history also takes the stash list away, although the seven stashes still exist,
  // and the panel is back at its first height.
  EXPECT_EQ(p.panel->height(), 344);

  // The stash card: 186 high, the panel 194 higher; the section stays
  // but is disabled.
  section->stashButton()->click();
  ASSERT_TRUE(p.panel->promptCard());
  EXPECT_EQ(p.panel->promptCard()->height(), 186);
  // The card's 186 plus a gap of 8 make the 194, so the panel is 538 high.
  EXPECT_EQ(p.panel->height(), 344 + 194);
  EXPECT_TRUE(section->isVisible());
  EXPECT_FALSE(section->isEnabled());
  p.render("stash-card");
}

TEST(GitPanelView, UnbornRepositoryCannotStash) {
  PanelFixture p;
  const std::string repo = p.f.box.makeRepo("fresh");
  test::writeText(std::filesystem::path(repo) / "a.txt", "a\n");
  // The repository is listed directly, since addRepo would make a first commit and it would no
  // longer be unborn.
  p.f.board->setManualRepos({repo});
  p.show();
  ASSERT_TRUE(p.f.board->status && p.f.board->status->unborn);
  // There is a file to save, but git cannot stash before the first commit.
  EXPECT_FALSE(p.panel->section()->stashButton()->isEnabled());
  EXPECT_EQ(p.panel->branchLabel()->tip(), "No commits yet");
}

TEST(GitPanelView, StartsAndStopsTheBoard) {
  PanelFixture p;
  p.show();
  // A visible panel counts as one user of the board, and the board's timer runs while there is
  // one.
  EXPECT_EQ(p.f.board->users(), 1);
  EXPECT_TRUE(p.f.board->timerRunning());
  p.panel->hide();
  EXPECT_EQ(p.f.board->users(), 0);
  EXPECT_FALSE(p.f.board->timerRunning());
  p.panel->show();
  EXPECT_EQ(p.f.board->users(), 1);
  // Deleting a visible panel must give its use back just as hiding does; otherwise the timer would
  // go on with nobody watching.
  p.panel.reset();  // taken away while showing
  EXPECT_EQ(p.f.board->users(), 0);

  // A preview model never starts the board (and stores nothing).
  p.model->preview = true;
  p.f.preview = true;
  p.panel = std::make_unique<GitPanel>(*p.model, *p.f.board);
  p.panel->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(p.f.board->users(), 0);
  EXPECT_FALSE(p.f.board->timerRunning());
  // The click changes the view mode, which must leave no key behind in the store.
  p.panel->section()->viewModeButton()->click();
  EXPECT_FALSE(p.f.store.value(gitTreeViewKey).has_value());
}

TEST(GitPanelView, PromptIsDroppedOnHideOnDeleteAndOnAChipClick) {
  PanelFixture p;
  const std::string alpha = p.addRepo("alpha");
  const std::string beta = p.addRepo("beta");
  // addRepo selects what it adds, so beta would be the selected one here.
  p.f.board->select(alpha);
  p.show();
  ASSERT_EQ(p.panel->chips().size(), 2u);
  test::writeText(std::filesystem::path(alpha) / "new.txt", "x\n");
  test::writeText(std::filesystem::path(beta) / "new.txt", "x\n");
  p.f.board->refresh();
  p.settle();

  // The prompt belongs to the board and the card to the panel. The checks below therefore look at
  // both: a card that is gone could return if the prompt stayed.
  p.f.board->stashChangesDialog();
  ASSERT_TRUE(p.f.board->prompt);
  p.panel->hide();
  EXPECT_FALSE(p.f.board->prompt);
  p.panel->show();
  p.settle();

  p.f.board->stashChangesDialog();
  ASSERT_TRUE(p.panel->promptCard());
  GitRepoChip* other = nullptr;
  // With two chips, the one not selected is beta's.
  for (auto* chip : p.panel->chips())
    if (!chip->selected()) other = chip;
  ASSERT_TRUE(other);
  other->click();
  // Checked before settle: the prompt has to go with the click itself, not with the later read of
  // the other repository.
  EXPECT_FALSE(p.f.board->prompt);
  EXPECT_FALSE(p.panel->promptCard());
  p.settle();
  // The same chip object is asked again after the board has settled, so the panel must keep its
  // chips through a change of selection and not rebuild them.
  EXPECT_TRUE(other->selected());

  // The running panel deletes the tab's view (closing, another tab) rather
  // than hiding it: the card goes too, and does not come back next time.
  p.f.board->stashChangesDialog();
  ASSERT_TRUE(p.f.board->prompt);
  p.panel.reset();
  EXPECT_FALSE(p.f.board->prompt);
  // A new panel over the same board would show the card again if the prompt had outlived the old
  // one.
  p.show();
  p.settle();
  EXPECT_FALSE(p.panel->promptCard());
}

// More chips than fit: the strip scrolls sideways, also under a mouse
// that has one (vertical) wheel, and the bar's buttons stay where they are.
TEST(GitPanelView, ChipStripScrollsSidewaysUnderEitherWheel) {
  PanelFixture p;
  for (const char* name : {"alpha-project", "beta-project", "gamma-project", "delta-project", "epsilon-project",
                           "zeta-project", "eta-project", "theta-project"})
    p.addRepo(name);
  p.show(360);
  QScrollArea* strip = p.panel->chipStrip();
  QScrollBar* bar = strip->horizontalScrollBar();
  // If the chips fitted, the bar could not move and the checks below would say nothing about the
  // wheel.
  ASSERT_GT(bar->maximum(), 0) << "the chips fit: nothing to scroll";
  bar->setValue(0);
  const QPoint at = strip->viewport()->rect().center();
  const auto wheel = [&](QPoint angle) {
    // The pixel delta is empty and the angle is set, as from a plain mouse wheel; 120 is one
    // notch. A negative angle moves towards the end of the strip.
    QWheelEvent event(at, strip->viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so the bar's value can be read on the next line.
    QApplication::sendEvent(strip->viewport(), &event);
  };
  wheel({0, -120});
  const int down = bar->value();
  EXPECT_GT(down, 0) << "a turn of a one-wheel mouse left the strip where it was";
  wheel({0, 120});
  // One notch back undoes one notch forward and ends at the start again.
  EXPECT_EQ(bar->value(), 0);
  wheel({-120, 0});
  EXPECT_GT(bar->value(), 0) << "a sideways wheel did not scroll";
  EXPECT_EQ(strip->verticalScrollBar()->value(), 0);
}

TEST(GitPanelView, GearMenuWritesThePolicies) {
  PanelFixture p;
  p.show();
  // The menu is made without a parent, so the test owns it.
  std::unique_ptr<QMenu> menu(p.panel->settingsMenu(nullptr));
  const auto subs = menu->actions();
  ASSERT_EQ(subs.size(), 2);
  EXPECT_EQ(subs[0]->text(), "Commit Without Staged Files");
  EXPECT_EQ(subs[1]->text(), "AI Summary Without Staged Files");
  const auto commitChoices = subs[0]->menu()->actions();
  ASSERT_EQ(commitChoices.size(), 3);
  EXPECT_EQ(commitChoices[0]->text(), "Ask Each Time");
  // With nothing stored, the policy is to ask.
  EXPECT_TRUE(commitChoices[0]->isChecked());
  EXPECT_EQ(commitChoices[1]->text(), "Always Stage All and Commit");
  EXPECT_EQ(commitChoices[2]->text(), "Staged Files Only");
  commitChoices[1]->trigger();
  EXPECT_EQ(p.f.board->smartCommitPolicy(), GitFallbackPolicy::always);
  // The choice must reach the store as well as the running board.
  EXPECT_EQ(p.f.store.value(gitSmartCommitKey), nlohmann::json("always"));
  const auto aiChoices = subs[1]->menu()->actions();
  EXPECT_EQ(aiChoices[1]->text(), "Always Summarize All Changes");
  // The third entry stands for the staged files alone, which the board holds as never.
  aiChoices[2]->trigger();
  EXPECT_EQ(p.f.board->aiUnstagedPolicy(), GitFallbackPolicy::never);
}

TEST(GitPanelView, ChipMenuClosesTheProjectTab) {
  PanelFixture p;
  const std::string alpha = p.addRepo("alpha");
  const std::string beta = p.addRepo("beta");
  p.show();
  ASSERT_EQ(p.panel->chips().size(), 2u);
  // The flag is set by hand, without running an operation. A separate menu is built for each of
  // the two states, busy and idle.
  p.f.board->working = true;
  std::unique_ptr<QMenu> busy(p.panel->chipMenu(beta, nullptr));
  ASSERT_EQ(busy->actions().size(), 1);
  EXPECT_EQ(busy->actions()[0]->text(), "Close Project Tab");
  EXPECT_FALSE(busy->actions()[0]->isEnabled());
  p.f.board->working = false;
  std::unique_ptr<QMenu> menu(p.panel->chipMenu(beta, nullptr));
  menu->actions()[0]->trigger();
  p.settle();
  ASSERT_EQ(p.panel->chips().size(), 1u);
  EXPECT_EQ(p.panel->chips()[0]->repo().path, alpha);
  // The closed path is remembered by the board, while alpha's chip stays.
  EXPECT_TRUE(p.f.board->closedRepos().count(beta));
}

TEST(GitPanelView, RendersChangesDetachedAndANote) {
  PanelFixture p;
  const std::string repo = p.addRepo("alpha");
  p.f.box.commitFile(repo, "b.txt", "b\n", "Second commit");
  // One tracked file is changed without staging and one new file is staged, so both groups of
  // changes have an entry in the picture.
  test::writeText(std::filesystem::path(repo) / "b.txt", "changed\n");
  test::writeText(std::filesystem::path(repo) / "c.txt", "new\n");
  p.f.box.git(repo, {"add", "c.txt"});
  p.show();
  p.f.board->message = "Fix the thing\n\nBecause it was broken";
  p.f.board->note = "Committed 1234567";
  // A recovery path on the board is what brings up the recovery button in the commit box.
  p.f.board->recoveryURL = p.f.box.home() / "recovery";
  // The fields were written directly, so the views learn of them through this signal.
  emit p.f.board->changed();
  EXPECT_TRUE(p.panel->section()->commitBox()->recoveryButton()->isVisible());
  p.render("changes-with-note");

  // Detaching at the current commit keeps the changed and the staged file, so just the branch
  // state differs from the picture before.
  p.f.box.git(repo, {"switch", "-q", "--detach", "HEAD"});
  p.f.board->refresh();
  p.settle();
  ASSERT_TRUE(p.f.board->status);
  EXPECT_EQ(p.panel->branchLabel()->branchText(), "Detached HEAD");
  p.render("detached");
}

}  // namespace
