// Hosts the menu-bar panel over a model and the status items of the bus
// whose address is the first argument. Further arguments: "dark" (the
// panel's dark appearance), "permissions" (both permissions missing),
// "held" or "aiming" (a drag of the first visible icon, without or with a
// target). Logs "items N" when the icons change, "menu", "chose ID",
// "guide KIND", "collapsed"; a "Hide panel" button hides the panel.
#include "core/language.h"
#include "menubar/nimbar_menubar.h"
#include "model/nimbar_model.h"
#include "platform/status_items.h"
#include "tabs/menubar/menubar_panel.h"
#include "view_host.h"

#include <QDBusConnection>
#include <QPushButton>
#include <QVBoxLayout>

using namespace nimbar;

namespace {

NimbarMenuBarOptions options(const QStringList& args) {
  NimbarMenuBarOptions o;
  o.items = makeStatusItems(QDBusConnection::connectToBus(args.value(0), "menubar-host"));
  if (args.contains("permissions")) {
    o.accessibility = [] { return false; };
    o.screenRecording = [] { return false; };
  }
  return o;
}

// A drag of the first visible icon, aimed at the first hidden one when asked.
void drag(NimbarMenuBar& bar, bool aiming) {
  const auto& items = bar.items();
  const auto first = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.visible; });
  if (first == items.end()) return;
  const auto frame = bar.iconFrames.find(first->id);
  if (frame == bar.iconFrames.end()) return;
  NimbarMenuBarDrag d{first->id, frame->second.center(), QSizeF(30, 6), std::nullopt};
  const auto hidden = std::find_if(items.begin(), items.end(), [](const auto& i) { return !i.visible; });
  if (aiming && hidden != items.end()) d.drop = NimbarMenuBarDrop{hidden->id, NimbarMenuBarSide::right};
  bar.setDrag(d);
}

}  // namespace

int main(int argc, char** argv) {
  return test::runViewHost(argc, argv, QSize(420, 330), [](const QStringList& args) -> QWidget* {
    setNimbarEnglish(true);
    auto* view = new QWidget;
    auto* model = new NimbarModel([](const char*) {}, {}, nullptr, view);
    NimbarPreferences pref = *model->pref;
    pref.light = !args.contains("dark");
    pref.width = 420 + 2 * 40;
    model->pref = pref;
    model->open = true;
    auto* bar = new NimbarMenuBar(options(args), view);
    bar->showMenu = [](const StatusMenuEntry& menu, QPoint at, std::function<void(int)> chosen) {
      test::hostLog("menu");
      showStatusItemMenu(menu, at, [chosen](int id) {
        test::hostLog("chose " + std::to_string(id));
        chosen(id);
      });
    };
    bar->permissionGuide = [](const std::string& kind) { test::hostLog("guide " + kind); };
    auto* panel = new MenuBarPanel(*model, *bar);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, pref.light ? QColor(0xF5, 0xF5, 0xF7) : QColor(0x1C, 0x1C, 0x1E));
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(panel, 1);
    auto* hide = new QPushButton("Hide panel");
    layout->addWidget(hide);
    QObject::connect(hide, &QPushButton::clicked, [panel] {
      panel->hide();
      test::hostLog("hidden");
    });
    auto count = std::make_shared<int>(-1);
    const bool held = args.contains("held"), aiming = args.contains("aiming");
    QObject::connect(bar, &NimbarMenuBar::changed, view, [bar, count, held, aiming] {
      if (!bar->loaded() || int(bar->items().size()) == *count) return;
      *count = int(bar->items().size());
      test::hostLog("items " + std::to_string(*count));
      if (held || aiming) QMetaObject::invokeMethod(bar, [bar, aiming] { drag(*bar, aiming); }, Qt::QueuedConnection);
    });
    QObject::connect(model, &NimbarModel::fieldChanged, view, [model](const char* field) {
      if (std::string_view(field) == "open" && !*model->open) test::hostLog("collapsed");
    });
    return view;
  });
}
