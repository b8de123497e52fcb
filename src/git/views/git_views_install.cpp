#include "git/engine/git_board.h"
#include "git/views/git_dialogs.h"
#include "git/views/git_panel.h"

#include "model/git_link.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_controller.h"
#include "model/tabs.h"

namespace nimbar {

void nimbarUseGitViews(NimbarViewSlots& views) {
  views.tabs[nimbarGitTab] = [](NimbarModel& model, QWidget* parent) -> QWidget* { return new GitPanel(model, nimbarGit(), parent); };
}

void nimbarInstallGitBoard(NimbarController& controller) {
  static GitFileDialogs dialogs;
  NimbarGitBoard& git = nimbarGit();
  controller.measures().gitPanelHeight = [] { return nimbarGit().panelHeight(); };
  git.link = nimbarGitLink(controller.nimbarModel());
  installGitViews(git, dialogs);
}

}  // namespace nimbar
