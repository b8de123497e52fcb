/*
 * Builds the Git settings page: a header, a group that explains the tab and a button that opens it
 * on the nimbar. The page is a NimbarSettingsLivePage, so the button follows showGit by reading it
 * again at each rebuild.
 */
#include "core/language.h"
#include "model/nimbar_model.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_general_page.h"
#include "settings/settings_kit.h"
#include "settings/settings_pages_two.h"
#include "settings/settings_plugin_header.h"

#include <QAbstractButton>
#include <QLayout>
#include <QPointer>

namespace nimbar {

namespace {

void buildGit(QWidget* page, NimbarModel* model) {
  page->layout()->addWidget(nimbarPluginHeader(model, NimbarSettingsSection::git,
                                               LQ("AI 会话所在仓库的改动和提交",
                                                  "Changes and commits in your AI sessions' repositories")));
  auto* group = nimbarAddSettingsGroup(page, "",
                                       LQ("AI 会话所在的仓库和改动，可以在这里暂存、提交和储藏。",
                                          "Repositories your AI sessions work in, with their changes. Stage, commit "
                                          "and stash here."));
  // The click may come after the model is gone; the guarded pointer is then null and the click
  // does nothing.
  QPointer<NimbarModel> weak(model);
  auto* open = nimbarSettingsAction(LQ("打开", "Open"), [weak] {
    if (!weak) return;
    // The tab is chosen before the nimbar is revealed, so it opens on Git and not on the tab shown
    // before.
    weak->switchTab(nimbarGitTab);
    weak->reveal(true);
  });
  open->setObjectName("nimbar-settings-git-open");
  open->setEnabled(model->pref->showGit);
  group->addRow(new NimbarSettingsRow(LQ("打开 Git 仓库", "Open Git repositories"),
                                      LQ("在 Nimbar 上展开这个标签。", "Expands the nimbar on this tab."), open));
}

}  // namespace

QWidget* nimbarGitPage(NimbarModel* model) { return new NimbarSettingsLivePage(model, buildGit); }

}  // namespace nimbar
