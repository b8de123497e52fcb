/*
 * Builds the SSH page: a text field for the host list and, once the list is not blank, a row that
 * shows the state of each host and starts a deployment. States and deployment go through a shared
 * pair of callbacks when these are set, and otherwise through the hook status and a settings
 * command. The field compares its text with the last accepted value, refuses lists with a host
 * that starts with "-", and applies the rest as a preference.
 */
#include "settings/settings_ssh_page.h"

#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_general_page.h"
#include "settings/settings_kit.h"
#include "settings/settings_pages_two.h"
#include "settings/settings_state.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbar {

namespace {

// An installed callback takes precedence over the hook status. In the status, a missing or
// non-object "agentRemote" gives an empty map, and one non-string state discards the hosts already
// read: {"a": "ok", "b": 3} yields nothing, not just "a".
std::map<std::string, std::string> remoteStates(NimbarModel* model) {
  if (auto& read = nimbarSettingsRemoteHosts().agentRemote) return read(model);
  const auto status = nimbarHookStatus(model);
  std::map<std::string, std::string> out;
  const auto it = status.find("agentRemote");
  if (it == status.end() || !it->is_object()) return out;
  for (const auto& [host, state] : it->items()) {
    if (!state.is_string()) return {};
    out[host] = state.get<std::string>();
  }
  return out;
}

void deploy(NimbarModel* model) {
  if (auto& run = nimbarSettingsRemoteHosts().deployAgentRemotes) {
    run(model);
    return;
  }
  nimbarSettingsRunCommand(model, "ssh-deploy");
}

// An empty string counts as blank, since all_of is true for an empty range. Only spaces and tabs
// are skipped, so a lone "," is not blank and still brings up the deploy row.
bool blankHosts(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

void buildSSH(QWidget* page, NimbarModel* model) {
  const std::string& hosts = model->pref->agentSSHHosts;
  auto* group = nimbarAddSettingsGroup(page, LQ("SSH 远程", "SSH Remote"));
  group->addRow(new NimbarSSHHostsText(QString::fromStdString(hosts)));
  // Leaving here also avoids reading the remote states when there is no host to show them for.
  if (blankHosts(hosts)) return;
  const auto states = remoteStates(model);
  QPointer<NimbarModel> weak(model);
  auto* button = nimbarSettingsAction(LQ("部署", "Deploy"), [weak] { deploy(weak); });
  button->setObjectName("nimbar-settings-ssh-deploy");
  auto* row = new NimbarSettingsRow(LQ("部署到远程", "Deploy to hosts"),
                                    nimbarSSHDeployNote({states.begin(), states.end()}), button);
  row->setObjectName("nimbar-settings-ssh-deploy-row");
  group->addRow(row);
}

}  // namespace

// Created on first use and shared by all callers. The reference is mutable so that the callbacks
// can be assigned from outside; an empty callback selects the fallback.
NimbarSettingsRemoteHosts& nimbarSettingsRemoteHosts() {
  static NimbarSettingsRemoteHosts hosts;
  return hosts;
}

// Sorts a copy by host, so the note does not depend on the caller's order: (b, ok), (a, failed)
// becomes "a：failed；b：ok". Without states the note explains what deploying does.
QString nimbarSSHDeployNote(const std::vector<std::pair<std::string, std::string>>& states) {
  auto sorted = states;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList parts;
  for (const auto& [host, state] : sorted)
    parts << QString::fromStdString(host) + "：" + QString::fromStdString(state);
  if (parts.isEmpty())
    return LQ("把 hook 装到这些主机的 Claude Code 和 Codex 上，并保持一条 SSH 隧道。",
              "Installs the hook for Claude Code and Codex on these hosts and keeps an SSH tunnel open.");
  return parts.join("；");
}

// Splits at commas and whitespace and looks at the first character of each piece. "devbox,-v" is
// refused because of "-v", while "my-host" passes; an empty list has no pieces and passes too.
bool nimbarSSHHostsUnsafe(const std::string& text) {
  static const QRegularExpression separators("[,\\s]+");
  for (const QString& piece : QString::fromStdString(text).split(separators, Qt::SkipEmptyParts))
    if (piece.startsWith('-')) return true;
  return false;
}

NimbarSSHHostsText::NimbarSSHHostsText(const QString& value, QWidget* parent) : QWidget(parent), value_(value) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(6);
  auto* title = new QLabel(LQ("SSH 远程主机", "SSH hosts"), this);
  title->setFont(nimbarFont(13));
  column->addWidget(title);
  column->addWidget(nimbarSettingsNoteLabel(LQ("填 ~/.ssh/config 里的主机名，逗号分隔；需要密钥登录，远程要有 python3。",
                                               "Host names from ~/.ssh/config, comma-separated. Needs key login and "
                                               "python3 on the host."),
                                            11, this));
  editor_ = new QLineEdit(value, this);
  editor_->setObjectName("nimbar-setting-agentSSHHosts");
  editor_->setAccessibleName(title->text());
  editor_->setPlaceholderText("devbox, user@server");
  editor_->setFont(nimbarFont(12));
  column->addWidget(editor_);
  // editingFinished comes on Return and on loss of focus, so typing alone writes nothing.
  connect(editor_, &QLineEdit::editingFinished, this, &NimbarSSHHostsText::commit);
}

// Runs from the editor's signal and from hideEvent, so it must bear being called twice for one
// edit; the comparison with `value_` ends the second call. A refused text stays in the editor and
// `value_` keeps the last accepted list, so the next commit checks it again.
void NimbarSSHHostsText::commit() {
  const QString result = editor_->text().trimmed();
  if (result == value_) return;
  if (nimbarSSHHostsUnsafe(result.toStdString())) {
    NimbarSettingsState::shared().setError(
        LQ("这个值没有保存：超出了允许的范围", "Not saved: the value is out of range"));
    return;
  }
  // Set before applying: if the change leads to this widget being hidden, the commit from
  // hideEvent then finds nothing new and does not apply it again.
  value_ = result;
  nimbarSettingsApply(this, {{"agentSSHHosts", result.toStdString()}});
}

// Catches text that is still pending when the page goes away without the editor having finished.
void NimbarSSHHostsText::hideEvent(QHideEvent* event) {
  commit();
  QWidget::hideEvent(event);
}

QWidget* nimbarSSHPage(NimbarModel* model) { return new NimbarSettingsLivePage(model, buildSSH); }

}  // namespace nimbar
