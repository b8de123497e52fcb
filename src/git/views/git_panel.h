#pragma once

#include "panel/view_slots.h"

#include "git/views/git_controls.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace nimbar {

class NimbarController;

class GitCommitBox;
class GitHistoryToggle;
class GitPromptCard;
class NimbarGitBoard;
class NimbarModel;

// The makers of the section's three lists (changed files, history graph,
// stashes); each place stays empty while its maker is.
struct GitListMakers {
  using Maker = std::function<QWidget*(NimbarGitBoard& git, NimbarModel& model, QWidget* parent)>;
  Maker files;
  Maker graph;
  Maker stashes;
};
GitListMakers& gitListMakers();

// The changes header's disclosure: a chevron and "CHANGES".
class GitDisclosureButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit GitDisclosureButton(QWidget* parent = nullptr);
  void setState(bool expanded, const QColor& color);
  bool expanded() const { return expanded_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool expanded_ = true;
  QColor color_;
};

// The changes section: header row (disclosure, view mode, stash, commit),
// the commit box and the changed-files list while expanded, the history
// toggle, and while the history shows the graph list and the stash list.
class GitChangesSection : public QWidget {
  Q_OBJECT
 public:
  GitChangesSection(NimbarGitBoard& git, NimbarModel& model, QWidget* parent = nullptr);
  void refresh(const GitColors& colors);

  bool expanded() const { return expanded_; }
  GitSymbolButton* viewModeButton() const { return viewMode_; }
  GitSymbolButton* stashButton() const { return stash_; }
  GitSymbolButton* headerCommitButton() const { return commit_; }
  GitCommitBox* commitBox() const { return box_; }
  QWidget* filesPlace() const { return files_; }
  QWidget* graphPlace() const { return graph_; }
  QWidget* stashPlace() const { return stashes_; }
  GitHistoryToggle* historyToggle() const { return toggle_; }

 private:
  QWidget* buildHeader();
  QWidget* place(const GitListMakers::Maker& maker, const char* name);

  NimbarGitBoard& git_;
  NimbarModel& model_;
  bool expanded_ = true;
  GitColors colors_;
  GitDisclosureButton* disclosure_ = nullptr;
  GitSymbolButton* viewMode_ = nullptr;
  GitSymbolButton* stash_ = nullptr;
  GitSymbolButton* commit_ = nullptr;
  GitCommitBox* box_ = nullptr;
  QWidget* files_ = nullptr;
  GitHistoryToggle* toggle_ = nullptr;
  QWidget* graph_ = nullptr;
  QWidget* stashes_ = nullptr;
};

// The Git tab: repository bar, prompt card, then a notice or the changes
// section; exactly the board's panel height. Starts the board's refresh
// while shown (not for a preview model) and stops it when hidden.
class GitPanel : public QWidget {
  Q_OBJECT
 public:
  GitPanel(NimbarModel& model, NimbarGitBoard& git, QWidget* parent = nullptr);
  ~GitPanel() override;

  void refresh();

  // What the main area shows now: a notice's text, or none for the section.
  std::optional<QString> noticeText() const;
  GitChangesSection* section() const { return section_; }
  GitPromptCard* promptCard() const { return card_; }
  std::vector<GitRepoChip*> chips() const;
  GitSymbolButton* addButton() const { return add_; }
  GitSymbolButton* settingsButton() const { return settings_; }
  GitSymbolButton* refreshButton() const { return refresh_; }
  GitBranchLabel* branchLabel() const { return branch_; }
  QScrollArea* chipStrip() const { return strip_; }
  // The gear menu as it would open now (the caller owns it).
  QMenu* settingsMenu(QWidget* parent);
  // The menu of a chip (the caller owns it).
  QMenu* chipMenu(const std::string& path, QWidget* parent);
  bool started() const { return started_; }
  GitColors colors() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* buildBar();
  void refreshChips();
  void refreshCard();
  // Closes an open prompt card (the panel disappearing, another repository).
  void dropPrompt();
  void refreshMain();
  void followSelection();
  void showMenu(QMenu* menu, QPoint at);

  NimbarModel& model_;
  NimbarGitBoard& git_;
  QVBoxLayout* column_ = nullptr;
  QScrollArea* strip_ = nullptr;
  QHBoxLayout* chipRow_ = nullptr;
  std::map<std::string, QPointer<GitRepoChip>> chips_;
  std::vector<std::string> chipOrder_;
  GitSymbolButton* add_ = nullptr;
  GitSymbolButton* settings_ = nullptr;
  GitBranchLabel* branch_ = nullptr;
  GitSymbolButton* refresh_ = nullptr;
  GitPromptCard* card_ = nullptr;
  GitNotice* notice_ = nullptr;
  GitChangesSection* section_ = nullptr;
  std::optional<std::string> lastSelected_;
  double lastHeight_ = -1;
  bool started_ = false;
  bool refreshing_ = false;
};

// Fills the panel's Git tab with GitPanel over the shared board.
void nimbarUseGitViews(NimbarViewSlots& views);
// Makes the controller feed the shared board: the link to its model, the
// views with the real choosers run over the panel, the tab's height.
void nimbarInstallGitBoard(NimbarController& controller);

}  // namespace nimbar
