// The agents tab's Codex trust notice while a trust request runs: the wheel
// takes the button's place. The request itself is held, never run.
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/controls/spinner.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace nimbar {
namespace {

// Holds a trust request halfway and checks the notice in that state. The model's background queue
// is replaced by one that only notes the queue name, so the request stays running until the test
// clears the flag. The panel rebuilds its notice on each change, so settle() must run after every
// change and widgets be looked up again; it also sends the deferred deletes that processEvents()
// alone leaves waiting.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST(CodexTrustNotice, RetryShowsTheWheelWhereTheButtonWasWhileTheRequestRuns) {
  setNimbarEnglish(true);
  test::TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  std::vector<std::string> held;
  // The work passed in is dropped, so nothing can end the request behind the test's back.
  model.agentIntake.services.globalQueue = [&](const std::string& queue, std::function<void()>) {
    held.push_back(queue);
  };
  model.agentHooksInstalled = true;
  model.agentCodexTrustPending = true;
  // Pending together with failed is the state in which the button reads Retry.
  model.agentCodexTrustFailed = true;
  AgentPanel panel(model);
  panel.setFixedWidth(420);
  panel.show();
  settle();
  // The size hint is taken only after the first settle, once the notice is laid out.
  panel.resize(420, panel.sizeHint().height());
  settle();

  auto* retry = panel.findChild<QAbstractButton*>("nimbar-agent-codex-trust-button");
  ASSERT_NE(retry, nullptr);
  ASSERT_TRUE(retry->isVisible());
  EXPECT_EQ(retry->text(), "Retry");
  // Places inside the notice, which the rebuild makes afresh.
  const auto place = [&](QWidget* w) {
    return QRect(w->mapTo(panel.findChild<QWidget*>("nimbar-agent-codex-trust"), QPoint(0, 0)), w->size());
  };
  // Taken before the click, since the button may be gone afterwards.
  const QRect button = place(retry);
  retry->click();
  settle();
  EXPECT_EQ(held, std::vector<std::string>{"zarn.nimbar.codex-trust"});
  ASSERT_TRUE(*model.agentCodexAuthorizing);

  auto* wheel = panel.findChild<NimbarSpinner*>("nimbar-agent-codex-trust-progress");
  ASSERT_NE(wheel, nullptr) << "a small progress wheel shows while the request runs";
  EXPECT_TRUE(wheel->isVisible());
  EXPECT_TRUE(wheel->turning());
  EXPECT_FALSE(wheel->accessibleName().isEmpty());
  const QRect shown = place(wheel);
  EXPECT_EQ(shown.width(), 28);
  EXPECT_EQ(shown.right(), button.right()) << "at the trailing edge, where the button was";
  EXPECT_EQ(shown.top(), button.top());
  // Old buttons may still exist as hidden children, so visibility is checked, not absence.
  for (auto* b : panel.findChildren<QAbstractButton*>("nimbar-agent-codex-trust-button"))
    EXPECT_FALSE(b->isVisible()) << "no button while the request runs";

  QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
  // DrawChildren leaves out the panel's own background, so the image is filled first.
  image.fill(QColor(0x1C, 0x1C, 0x1E));
  panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  QDir().mkpath(QString(NIMBAR_BINARY_DIR) + "/renders/agents");
  image.save(QString(NIMBAR_BINARY_DIR) + "/renders/agents/codex-trust-running.png");

  // The request ends: the notice offers the button again.
  model.agentCodexAuthorizing = false;
  settle();
  auto* again = panel.findChild<QAbstractButton*>("nimbar-agent-codex-trust-button");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->isVisible());
}

}  // namespace
}  // namespace nimbar
