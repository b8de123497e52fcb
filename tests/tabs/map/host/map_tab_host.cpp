// Shows the map tab on its own for the on-screen test: a model over the
// map fixture's tasks (the first argument, a count; "light" as the second
// switches the appearance), acknowledging every action at once. It logs
// each action as "sent {json}" and the map's state as it changes
// ("selected t3", "entry 1", "step 2", "zoom 1.30", "pan 10,-4").
#include "map_fixture.h"
#include "model/nimbar_model.h"
#include "model_host.h"
#include "tabs/map/map_tab.h"
#include "view_host.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace nimbar;

int main(int argc, char** argv) {
  std::unique_ptr<test::ModelHost> host;
  return test::runViewHost(argc, argv, QSize(560, 324), [&](const QStringList& args) -> QWidget* {
    host = std::make_unique<test::ModelHost>();
    NimbarModel& model = host->make();
    const int count = args.value(0, "8").toInt();
    if (args.value(1) == "light") {
      auto pref = model.pref.get();
      pref.light = true;
      model.pref = pref;
    }
    model.receive(test::mapSnapshot(count));
    model.recommend();
    host->onSend([&model](const nlohmann::json& message) {
      nlohmann::json shown = message;
      for (const char* k : {"requestId", "revision"}) shown.erase(k);
      test::hostLog("sent " + shown.dump());
      const std::string id = message.value("requestId", "");
      QTimer::singleShot(0, &model, [&model, id] { model.ack(nlohmann::json{{"requestId", id}}.dump()); });
    });
    QObject::connect(&model, &NimbarModel::fieldChanged, &model, [&model](const char* field) {
      const QByteArray name(field);
      char line[96];
      if (name == "selected") {
        test::hostLog("selected " + model.selected->value_or("none"));
      } else if (name == "entry") {
        test::hostLog(std::string("entry ") + (*model.entry ? "1" : "0"));
      } else if (name == "step") {
        test::hostLog("step " + std::to_string(*model.step));
      } else if (name == "zoom") {
        std::snprintf(line, sizeof line, "zoom %.2f", *model.zoom);
        test::hostLog(line);
      } else if (name == "pan") {
        std::snprintf(line, sizeof line, "pan %.0f,%.0f", model.pan->width(), model.pan->height());
        test::hostLog(line);
      }
    });
    // The model's clock stands still until moved: move it with real time,
    // so glides run as they do in the panel (also when a frame takes longer
    // than the timer's interval).
    auto* clock = new QTimer(&model);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(clock, &QTimer::timeout, &model, [&host, since] { host->clock.advance(since->restart() / 1000.0); });
    clock->start(16);
    auto* tab = new NimbarMapTab(model);
    QPalette palette = tab->palette();
    palette.setColor(QPalette::Window, model.pref->light ? Qt::white : Qt::black);
    tab->setPalette(palette);
    tab->setAutoFillBackground(true);
    return tab;
  });
}
