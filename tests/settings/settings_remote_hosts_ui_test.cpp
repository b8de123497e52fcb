// The SSH page over the model's own remote-host state: the statuses it
// shows and the deployment its button starts.
#include "core/language.h"
#include "model/model_agent_remotes.h"
#include "model/nimbar_model.h"
#include "model/scheduler.h"
#include "settings/settings_pages_two.h"
#include "settings/settings_ssh_page.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace nimbar;

namespace {

// Looks through the labels at every depth below the page and accepts a part of the text.
// Visibility is not asked, so a hidden label counts too.
bool showsText(QWidget* page, const QString& text) {
  for (auto* label : page->findChildren<QLabel*>())
    if (label->text().contains(text)) return true;
  return false;
}

}  // namespace

TEST(SettingsRemoteHosts, PageShowsTheModelsStatusesAndDeploysThroughIt) {
  setNimbarEnglish(true);
  test::TempHome home;
  ManualScheduler clock;
  NimbarModel model([](const char*) {}, {}, &clock);
  // The queue seam below only stores work here and nothing runs it, so the deployment cannot
  // finish and the status stays at its first step.
  std::deque<std::function<void()>> background;
  auto& seams = model.agentIntake.services;
  seams.home = [&] { return home.path().string(); };
  seams.globalQueue = [&](const std::string&, std::function<void()> work) { background.push_back(std::move(work)); };
  installAgentRemoteServices(model, {(home / "no-ssh").string(), home / "agents.sock"});
  nimbarUseRemoteHosts();
  // The preferences are copied, edited and assigned back whole, so the model gets the new host
  // list in one assignment.
  auto pref = *model.pref;
  pref.agentSSHHosts = "devbox";
  model.pref = pref;
  model.agentRemoteStatus = std::map<std::string, std::string>{{"devbox", "Connected"}};

  std::unique_ptr<QWidget> page(nimbarSSHPage(&model));
  EXPECT_TRUE(showsText(page.get(), "devbox：Connected"));
  auto* deploy = page->findChild<QAbstractButton*>("nimbar-settings-ssh-deploy");
  ASSERT_NE(deploy, nullptr);
  QTest::mouseClick(deploy, Qt::LeftButton);
  EXPECT_EQ(*model.agentRemoteStatus, (std::map<std::string, std::string>{{"devbox", "Deploying…"}}));
  EXPECT_EQ(background.size(), 1u);  // the deployment waits on the background queue
  // The new page is built before reset destroys the old one, so for a moment both exist on the
  // same model. The status is looked for on a newly built page, not on the one clicked.
  page.reset(nimbarSSHPage(&model));
  EXPECT_TRUE(showsText(page.get(), "devbox：Deploying…"));
}
