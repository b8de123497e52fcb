/*
 * Fills the SSH page's two hooks with calls on the model; without a model the status map is empty
 * and deploying does nothing.
 */
#include "settings/settings_ssh_page.h"

#include "model/model_agent_remotes.h"
#include "model/nimbar_model.h"

namespace nimbar {

void nimbarUseRemoteHosts() {
  auto& hosts = nimbarSettingsRemoteHosts();
  hosts.agentRemote = [](NimbarModel* model) {
    return model ? *model->agentRemoteStatus : std::map<std::string, std::string>();
  };
  hosts.deployAgentRemotes = [](NimbarModel* model) {
    if (model) deployAgentRemotes(*model);
  };
}

}  // namespace nimbar
