// Hosts the focus tab over a model of its own for the on-screen test. The
// first argument picks the snapshot: "round" (a paused focus round among
// open tasks), "running" (a running round) or "empty" (no tasks). Every
// action the model sends is logged as "sent " and its JSON without request
// id and revision, then acknowledged 50 ms later; changes of the round
// length and of the swap panel are logged too.
#include "core/language.h"
#include "model/focus_flow.h"
#include "model/nimbar_model.h"
#include "panel/focus/focus_views.h"
#include "view_host.h"

#include <QDateTime>
#include <QTimer>
#include <QVBoxLayout>

using nimbar::NimbarModel;
using json = nlohmann::json;

namespace {

NimbarModel* gModel = nullptr;

void sent(const char* text) {
  json message = json::parse(text);
  const std::string id = message["requestId"];
  message.erase("requestId");
  message.erase("revision");
  nimbar::test::hostLog("sent " + message.dump());
  QTimer::singleShot(50, [id] { gModel->ack(json{{"requestId", id}, {"entityId", "new-1"}}.dump()); });
}

json task(const std::string& id, const std::string& title) {
  return {{"id", id}, {"title", title}, {"projectId", "p"}, {"project", "Work"}, {"priority", 1},
          {"estimate", 30}, {"due", ""}, {"done", false}, {"today", false}, {"steps", json::array()},
          {"notes", ""}, {"focusMs", 0}};
}

std::string snapshot(const QString& kind) {
  json s = {{"revision", 3}, {"tasks", json::array()}, {"notes", json::array()}, {"ideas", json::array()},
            {"enabled", true}, {"calendarGranted", false}, {"rounds", 2}, {"focusMs", 3000000},
            {"events", json::array()}};
  if (kind == "empty") return s.dump();
  s["tasks"] = {task("t1", "Write the report"), task("t2", "Call the bank"), task("t3", "Tidy desk")};
  const double now = double(QDateTime::currentMSecsSinceEpoch());
  s["timer"] = {{"id", "timer-1"}, {"title", "Write the report"}, {"status", kind == "running" ? "running" : "paused"},
                {"mode", "focus"}, {"deadline", now + 600000}, {"remainingMs", 600000}, {"durationMs", 1500000},
                {"target", {{"taskId", "t1"}}}};
  return s.dump();
}

}  // namespace

int main(int argc, char** argv) {
  return nimbar::test::runViewHost(argc, argv, QSize(640, 420), [](const QStringList& args) -> QWidget* {
    nimbar::setNimbarEnglish(true);
    gModel = new NimbarModel(&sent);
    nimbar::installFocusFlow(*gModel);
    gModel->receive(snapshot(args.value(0)));
    QObject::connect(gModel, &NimbarModel::fieldChanged, [](const char* field) {
      const std::string name = field;
      if (name == "duration") nimbar::test::hostLog("duration " + std::to_string(*gModel->duration));
      if (name == "swap") nimbar::test::hostLog(*gModel->swap ? "swap open" : "swap closed");
    });
    auto* frame = new QWidget;
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, Qt::black);
    frame->setPalette(palette);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(new nimbar::FocusTab(*gModel, {}, frame));
    layout->addStretch(1);
    return frame;
  });
}
