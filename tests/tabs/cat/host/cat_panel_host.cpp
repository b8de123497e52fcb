// The cat tab hosted on its own for on-screen tests: a model whose
// messages go to the companion app over the real link (the socket in
// ZARN_NIMBAR_BRIDGE, the peer checked against the installed companion),
// and the tab's panel over it. It logs the link coming up, each snapshot,
// each action it sends and each line the cat says.
#include "companion/fenwa/fenwa_identity.h"
#include "companion/link/fenwa_bridge.h"
#include "core/language.h"
#include "core/files.h"
#include "model/nimbar_model.h"
#include "tabs/cat/cat_panel.h"
#include "view_host.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace {

using nimbar::test::hostLog;

nimbar::FenwaBridge* gBridge = nullptr;

void toCompanion(const char* json) {
  const auto message = nlohmann::json::parse(json, nullptr, false);
  if (message.is_object() && message.contains("action")) hostLog("sent " + message["action"].get<std::string>());
  if (gBridge) gBridge->outgoing(json);
}

}  // namespace

int main(int argc, char** argv) {
  return nimbar::test::runViewHost(argc, argv, QSize(560, 150), [](const QStringList&) -> QWidget* {
    using namespace nimbar;
    setNimbarEnglish(true);
    auto* model = new NimbarModel(toCompanion, NimbarModelHooks());
    FenwaBridgeHooks link;
    link.pauseAfterEnd = 0.1;
    link.pauseAfterFailure = 0.2;
    link.update = [model](const std::string& json) {
      model->receive(json);
      hostLog("snapshot " + std::to_string(model->snapshot->revision));
    };
    link.ack = [model](const std::string& json) { model->ack(json); };
    link.linkChanged = [](bool up) { hostLog(up ? "link up" : "link down"); };
    link.checkPeer = [](pid_t pid, uid_t uid) { return fenwaCheckPeer(pid, uid, fenwaBundle(), userHome()); };
    gBridge = new FenwaBridge(link, [] { return std::string("0"); }, [] { return fenwaSocketPath(userHome()); });
    gBridge->start();
    QObject::connect(model, &NimbarModel::fieldChanged, model, [model](const char* field) {
      if (std::string(field) == "pref") hostLog("persona " + model->pref->persona);
      // Nothing types the line in a panel that is not the bar's: it shows
      // whole at once.
      if (std::string(field) == "quote") {
        model->quoteCount = std::int64_t(QString::fromStdString(*model->quote).toUcs4().size());
        hostLog("quote " + *model->quote);
      }
    });
    return new CatPanel(*model);
  });
}
