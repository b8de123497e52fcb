#include "git/engine/git_board.h"
#include "git/views/git_dialogs.h"
#include "git/views/git_panel.h"

#include "model/git_link.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_controller.h"
#include "model/tabs.h"

#include <QKeyEvent>

namespace nimbar {

void nimbarUseGitViews(NimbarViewSlots& views) {
  views.tabs[nimbarGitTab] = [](NimbarModel& model, QWidget* parent) -> QWidget* { return new GitPanel(model, nimbarGit(), parent); };
}

void nimbarInstallGitBoard(NimbarController& controller) {
  static GitFileDialogs dialogs;
  NimbarGitBoard& git = nimbarGit();
  controller.measures().gitPanelHeight = [] { return nimbarGit().panelHeight(); };
  git.link = nimbarGitLink(controller.nimbarModel());
  // Escape answers an open prompt card's Cancel before the panel's own
  // Escape (which would close the whole panel) sees it.
  controller.hooks().gitKey = [](QKeyEvent* key, bool) {
    NimbarGitBoard& board = nimbarGit();
    if (key->key() != Qt::Key_Escape || !board.prompt) return false;
    board.resolvePrompt(board.prompt->id, GitFallbackChoice::cancel);
    return true;
  };
  installGitViews(git, dialogs);
}

}  // namespace nimbar
