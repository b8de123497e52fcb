#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QLineEdit;

namespace nimbar {

class NimbarModel;

// What the SSH page uses of the remote-hosts feature: the last deployment
// state per host and the deployment itself. Until the feature fills them
// the page reads "agentRemote" of the hook status and runs "ssh-deploy".
struct NimbarSettingsRemoteHosts {
  std::function<std::map<std::string, std::string>(NimbarModel*)> agentRemote;
  std::function<void(NimbarModel*)> deployAgentRemotes;
};
NimbarSettingsRemoteHosts& nimbarSettingsRemoteHosts();
// Fills the remote-hosts interface from the model's status and deployment.
void nimbarUseRemoteHosts();

// The one-line host list. Committed like any settings text, except that a
// list with a host beginning with "-" (which ssh would take as an option)
// is not written: the pane's red notice says so and the stored list stays.
class NimbarSSHHostsText : public QWidget {
  Q_OBJECT
 public:
  NimbarSSHHostsText(const QString& value, QWidget* parent = nullptr);
  QLineEdit* editor() const { return editor_; }
  void commit();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  QString value_;
  QLineEdit* editor_;
};

}  // namespace nimbar
