/*
 * Deploys the agent hooks to the listed SSH hosts and keeps one ssh tunnel for each wanted host. A
 * host moves through the maps of `AgentTunnels`: `starting` during the remote socket cleanup,
 * `running` while ssh lives, `retries` during the wait after it ended. `syncAgentTunnels` compares
 * these maps with the wanted hosts, and a due retry goes through it again. Deploy and sync do
 * nothing until `installAgentRemoteServices` has created the `AgentTunnels` object.
 */
#include "model/model_agent_remotes.h"

#include "agents/remote/agent_remote_deploy.h"
#include "agents/remote/agent_remote_hosts.h"
#include "agents/remote/agent_ssh.h"
#include "core/child_environment.h"
#include "core/language.h"
#include "core/preferences_entry.h"
#include "model/model_services_support.h"
#include "model/nimbar_model.h"

#include <QPointer>
#include <QProcess>

#include <set>

namespace nimbar {

namespace {

// The tunnels of one model. A child of the model, so that its ssh
// processes end with it.
class AgentTunnels : public QObject {
 public:
  explicit AgentTunnels(NimbarModel& model) : QObject(&model) {}
  // The model goes: its tunnels end with it (TERM, then KILL), reaped.
  ~AgentTunnels() override {
    for (auto* process : findChildren<QProcess*>()) {
      // Cut off first, so a process that finishes during the waits below cannot plan a retry on a
      // model that is being destroyed.
      process->disconnect(this);
      if (process->state() == QProcess::NotRunning) continue;
      process->terminate();
      // Each process gets 500 ms to end by itself before it is killed, and the last wait then
      // reaps it. Processes are handled one after another, so these waits add up.
      if (!process->waitForFinished(500)) process->kill();
      process->waitForFinished(1000);
    }
  }

  AgentRemoteLinks links;
  // The processes are owned as child objects, not by this map. One that was erased here but is
  // still shutting down is therefore still found by the destructor.
  std::map<std::string, QProcess*> running;
  std::map<std::string, NimbarWork> retries;
  // Starts whose stale-socket cleanup still runs, by host; a sync that ends
  // the host withdraws its token, so the late launch does not happen.
  std::map<std::string, int> starting;
  int lastToken = 0;

  // Every host with a tunnel, a retry or a start.
  std::set<std::string> hosts() const {
    std::set<std::string> out;
    for (const auto& entry : running) out.insert(entry.first);
    for (const auto& entry : retries) out.insert(entry.first);
    for (const auto& entry : starting) out.insert(entry.first);
    return out;
  }

  bool busy(const std::string& host) const {
    return running.contains(host) || retries.contains(host) || starting.contains(host);
  }
};

AgentTunnels* tunnelsOf(NimbarModel& model) {
  // The tunnels are found among the model's children. `dynamic_cast` is used because the class has
  // no Q_OBJECT macro, which `qobject_cast` needs.
  for (QObject* child : model.children())
    if (auto* tunnels = dynamic_cast<AgentTunnels*>(child)) return tunnels;
  return nullptr;
}

AgentTunnels& ensureTunnels(NimbarModel& model) {
  if (auto* tunnels = tunnelsOf(model)) return *tunnels;
  return *new AgentTunnels(model);
}

std::string sshOf(NimbarModel& model) {
  const auto* tunnels = tunnelsOf(model);
  return tunnels && !tunnels->links.ssh.empty() ? tunnels->links.ssh : std::string(agentSSHProgram);
}

void publish(NimbarModel& model) {
  if (!model.preview) publishPreferences(model.preferencesOwner());
}

void setStatus(NimbarModel& model, const std::string& host, const std::string& text) {
  // Changes one entry in a copy and assigns the map back, so the other hosts keep their text.
  auto status = *model.agentRemoteStatus;
  status[host] = text;
  model.agentRemoteStatus = status;
}

// Ends whatever the host has: its ssh, its pending retry, its start.
void endHost(AgentTunnels& tunnels, const std::string& host) {
  if (auto it = tunnels.running.find(host); it != tunnels.running.end()) {
    if (it->second->state() != QProcess::NotRunning) it->second->terminate();
    // Terminating only asks ssh to end. With the entry gone, `tunnelEnded` finds nothing when the
    // process finishes and plans no retry, while the finished handler still deletes the object.
    tunnels.running.erase(it);
  }
  if (auto it = tunnels.retries.find(host); it != tunnels.retries.end()) {
    if (it->second) it->second->cancel();
    tunnels.retries.erase(it);
  }
  tunnels.starting.erase(host);
}

// The host's ssh ended. Unless a sync ended it or a newer one replaced it,
// it is tried again in 30 s.
void tunnelEnded(NimbarModel& model, const std::string& host, const QProcess* process) {
  auto* tunnels = tunnelsOf(model);
  if (!tunnels) return;
  const auto it = tunnels->running.find(host);
  if (it == tunnels->running.end() || it->second != process) return;
  tunnels->running.erase(it);
  QPointer<NimbarModel> weak(&model);
  // Holding the retry here keeps the host busy for the 30 s, so a sync in the meantime does not
  // start a second tunnel.
  tunnels->retries[host] = model.scheduler().after(30, [weak, host] {
    if (!weak) return;
    // The retry removes its own entry first; otherwise the sync below would find the host busy and
    // never start it. Going through the sync also means a host that is no longer wanted is not
    // reconnected.
    if (auto* current = tunnelsOf(*weak)) current->retries.erase(host);
    syncAgentTunnels(*weak, false);
  });
  setStatus(model, host, L("连接断开，30 秒后重连", "Disconnected; reconnecting in 30 s"));
}

void launchTunnel(NimbarModel& model, const std::string& host, const std::string& remote, const std::string& local,
                  int token) {
  auto* tunnels = tunnelsOf(model);
  if (!tunnels) return;
  const auto pending = tunnels->starting.find(host);
  // The token tells a late start from the current one. If start 4 was ended and start 5 is under
  // way, the job of 4 finds 5 here and returns without touching its entry.
  if (pending == tunnels->starting.end() || pending->second != token) return;
  tunnels->starting.erase(pending);
  auto* process = new QProcess(tunnels);
  process->setProcessEnvironment(childProcessEnvironment());
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  // Nothing reads ssh's output, so it goes to the null device and does not pile up in QProcess's
  // buffers.
  process->setStandardErrorFile(QProcess::nullDevice());
  QStringList arguments;
  for (const auto& argument : agentTunnelArguments(host, remote, local)) arguments << QString::fromStdString(argument);
  process->start(QString::fromStdString(sshOf(model)), arguments);
  // Waits without a limit until the start succeeds or fails. After a failure the host is in none
  // of the maps: no retry is planned, but the next sync can try again.
  if (!process->waitForStarted(-1)) {
    delete process;
    setStatus(model, host, L("无法启动 ssh", "Couldn't start ssh"));
    return;
  }
  QPointer<NimbarModel> weak(&model);
  QObject::connect(process, &QProcess::finished, tunnels, [weak, host, process] {
    // Deferred because the process must not be deleted while its own signal is being delivered.
    process->deleteLater();
    if (weak) tunnelEnded(*weak, host, process);
  });
  tunnels->running[host] = process;
  setStatus(model, host, L("已连接", "Connected"));
}

// The listed hosts with a usable recorded home, in list order, while the
// hooks are installed and the panel is on.
std::vector<std::pair<std::string, std::string>> wantedTunnels(const NimbarModel& model) {
  std::vector<std::pair<std::string, std::string>> wanted;
  if (!*model.agentHooksInstalled || !model.pref->enabled) return wanted;
  const auto homes = loadAgentRemoteHomes(services::homeFolder(model));
  for (const auto& host : agentSSHHosts(model.pref->agentSSHHosts)) {
    const auto it = homes.find(host);
    if (it != homes.end() && agentRemoteHomeUsable(it->second)) wanted.emplace_back(host, it->second);
  }
  return wanted;
}

}  // namespace

void deployAgentRemotes(NimbarModel& model) {
  if (model.preview || !tunnelsOf(model)) return;
  const auto hosts = agentSSHHosts(model.pref->agentSSHHosts);
  if (hosts.empty()) {
    model.agentRemoteStatus = std::map<std::string, std::string>();
    publish(model);
    return;
  }
  auto status = *model.agentRemoteStatus;
  // Only the listed hosts change to "Deploying…"; the result below replaces the whole map.
  for (const auto& host : hosts) status[host] = L("部署中…", "Deploying…");
  model.agentRemoteStatus = status;
  publish(model);
  QPointer<NimbarModel> weak(&model);
  const std::filesystem::path home = services::homeFolder(model);
  services::onQueue(model, "zarn.nimbar.ssh-deploy", [weak, hosts, home, ssh = sshOf(model), toMain = services::mainQueue(model)] {
    const auto results = agentDeployRemotes(hosts, home, ssh);
    toMain([weak, results] {
      if (!weak) return;
      weak->agentRemoteStatus = results;
      syncAgentTunnels(*weak, true);
      publish(*weak);
    });
  });
}

void syncAgentTunnels(NimbarModel& model, bool restart) {
  auto* tunnels = tunnelsOf(model);
  if (model.preview || !tunnels || tunnels->links.socket.empty()) return;
  const std::string local = tunnels->links.socket.string();
  const auto wanted = wantedTunnels(model);
  std::set<std::string> wantedHosts;
  for (const auto& [host, home] : wanted) wantedHosts.insert(host);
  // `hosts()` returns a copy, so `endHost` can erase from the maps during the loop. With a and b
  // wanted and b and c present, c is ended, b is kept and a is started; with `restart`, b is ended
  // and started too.
  for (const auto& host : tunnels->hosts())
    if (restart || !wantedHosts.contains(host)) endHost(*tunnels, host);
  for (const auto& [host, home] : wanted)
    if (!tunnels->busy(host)) startAgentTunnel(model, host, home + "/.zarn-nimbar/agents.sock", local);
}

void startAgentTunnel(NimbarModel& model, const std::string& host, const std::string& remote,
                      const std::string& local) {
  auto& tunnels = ensureTunnels(model);
  const int token = ++tunnels.lastToken;
  // Entered before the job is queued, so the host counts as busy at once and another sync does not
  // start it twice.
  tunnels.starting[host] = token;
  QPointer<NimbarModel> weak(&model);
  // The cleanup can block, so it runs in the background and only the launch returns to the main
  // queue. Its result is ignored: the tunnel is tried even if the cleanup failed.
  services::onQueue(model, "zarn.nimbar.ssh-tunnels", [weak, host, remote, local, token, ssh = sshOf(model), toMain = services::mainQueue(model)] {
    (void)agentRunSSH({host, agentRemoteSocketCleanup(remote)}, std::nullopt, 20, ssh);
    toMain([weak, host, remote, local, token] {
      if (weak) launchTunnel(*weak, host, remote, local, token);
    });
  });
}

void stopAgentTunnels(NimbarModel& model) {
  auto* tunnels = tunnelsOf(model);
  if (!tunnels) return;
  // This also withdraws starts whose cleanup is still running, so they end without launching ssh.
  // The links stay, and a later sync can start the tunnels again.
  for (const auto& host : tunnels->hosts()) endHost(*tunnels, host);
}

void installAgentRemoteServices(NimbarModel& model, AgentRemoteLinks links) {
  // Only the links are replaced; tunnels already running keep the old socket until they are
  // restarted.
  ensureTunnels(model).links = std::move(links);
}

}  // namespace nimbar
