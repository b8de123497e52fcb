#include "git/engine/git_board.h"
#include "git/views/git_dialogs.h"
#include "git/views/git_panel.h"

#include "model/git_link.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_install.h"
#include "model/tabs.h"

namespace nimbar {

void nimbarUseGitViews() {
  addNimbarViewSlots("8-git", [](NimbarViewSlots& views) {
    views.tabs[nimbarGitTab] = [](NimbarModel& model, QWidget* parent) -> QWidget* { return new GitPanel(model, nimbarGit(), parent); };
  });
  addNimbarInstallStep(
      "git",
      [](NimbarControllerServices& services) {
        if (!services.measures.gitPanelHeight) services.measures.gitPanelHeight = [] { return nimbarGit().panelHeight(); };
      },
      [](NimbarController& controller) {
        static GitFileDialogs dialogs;
        NimbarGitBoard& git = nimbarGit();
        git.link = nimbarGitLink(controller.nimbarModel());
        installGitViews(git, dialogs);
      });
}

}  // namespace nimbar
