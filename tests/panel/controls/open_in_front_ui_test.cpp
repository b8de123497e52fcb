/*
 * Checks the order of events when a URL is opened: the registered controller gives up activation
 * first, and the URL goes out after that. The fake controller and the URL handler append to the
 * same list, so the order of its entries is the order of the calls. Without a controller the list
 * holds the opening alone.
 */
#include "model/model_links.h"
#include "panel/controls/open_in_front.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbar {
namespace {

std::vector<std::string> calls;

class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  // QDesktopServices finds this slot by the name given to setUrlHandler, so the name and the QUrl
  // parameter have to stay.
  void open(const QUrl& url) { calls.push_back("open " + url.toString().toStdString()); }
};

class FakeController : public NimbarControllerLink {
 public:
  const NimbarModel* model() const override { return nullptr; }
  void relinquishGestureActivation() override { calls.push_back("relinquish"); }
};

// Registers a controller for one test and removes it again.
struct ControllerScope {
  explicit ControllerScope(NimbarControllerLink* controller) { setNimbarController(controller); }
  ~ControllerScope() { setNimbarController(nullptr); }
};

TEST(NimbarOpenInFront, TheControllerLetsGoOfActivationBeforeTheUrlOpens) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("nimbar-test", &catcher, "open");
  calls.clear();
  {
    FakeController controller;
    // Declared after the controller and so destroyed before it, which means the registration never
    // outlives the object it points to.
    ControllerScope scope(&controller);
    nimbarOpenInFront(QUrl("nimbar-test://task/1"));
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"relinquish", "open nimbar-test://task/1"}));

  calls.clear();  // no controller, as in previews: it still opens
  nimbarOpenInFront(QUrl("nimbar-test://task/2"));
  EXPECT_EQ(calls, std::vector<std::string>{"open nimbar-test://task/2"});
  QDesktopServices::unsetUrlHandler("nimbar-test");
}

}  // namespace
}  // namespace nimbar

#include "open_in_front_ui_test.moc"
