/*
 * Builds the page that connects coding agents to the nimbar. Each rebuild reads the hook status
 * once as JSON and derives the connection, trust and error rows from it, so they agree with one
 * another. The connect and trust buttons act through the model's preferences owner and then poke
 * the settings watch, which has the page rebuilt from the new status. The disconnect confirmation
 * is kept between rebuilds in a flag that the page's build function and the button share.
 */
#include "agents/record/agent_session.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_general_page.h"
#include "settings/browser_chats_group.h"
#include "settings/settings_kit.h"
#include "settings/settings_metrics.h"
#include "settings/settings_pages_two.h"
#include "settings/settings_plugin_header.h"
#include "settings/settings_watch.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>

#include <memory>

namespace nimbar {

namespace {

constexpr const char* hookCommand = "~/.zarn-nimbar/bin/zarn-nimbar-hook myagent";

// A missing key or a value that isn't an array gives an empty list. One entry that isn't a string
// discards the whole list, so ["a", 3] gives nothing and not a partial answer.
std::vector<std::string> textsOf(const nlohmann::json& status, const char* key) {
  const auto it = status.find(key);
  if (it == status.end() || !it->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& source : *it) {
    if (!source.is_string()) return {};
    out.push_back(source.get<std::string>());
  }
  return out;
}

// Disconnecting takes two clicks: the first sets `confirm`, and the rebuilt row then carries the
// red Confirm Disconnect button. Connecting takes one. The button acts on `connected` as it was
// when the row was built.
QWidget* hooksRow(NimbarModel* model, bool connected, std::shared_ptr<bool> confirm) {
  QString note, title;
  bool destructive = false;
  if (!connected) {
    note = LQ("未连接。连接前会先备份原来的配置文件。", "Not connected. The original files are backed up before connecting.");
    title = LQ("连接", "Connect");
  } else if (!*confirm) {
    note = LQ("已连接，会话显示在 Nimbar 的 AI 标签里。", "Connected. Sessions appear in the Nimbar's AI tab.");
    title = LQ("断开", "Disconnect");
  } else {
    note = LQ("断开会移除 Zarn 写入的 hooks，其他 hooks 保留；AI 标签里的会话会清空。",
              "Disconnecting removes only the hooks Zarn added and clears the sessions in the AI tab.");
    title = LQ("确认断开", "Confirm Disconnect");
    destructive = true;
  }
  QPointer<NimbarModel> weak(model);
  auto* button = nimbarSettingsRowAction(title, destructive, [weak, connected, confirm] {
    if (connected && !*confirm) {
      *confirm = true;
      // The poke has the page rebuilt, which swaps in the confirming button; nothing is
      // disconnected yet.
      NimbarSettingsWatch::shared().poke();
      return;
    }
    *confirm = false;
    // The flag is cleared before this call, so the rebuild it sets off doesn't come up in the
    // confirming state. A model that is gone arrives as null and is ignored there.
    nimbarSettingsSetAgentHooks(weak, !connected);
  });
  button->setObjectName("nimbar-settings-agent-hooks");
  return new NimbarSettingsRow(LQ("AI 编程助手的 hooks", "AI coding agent hooks"), note, button);
}

// "failed" and "lapsed" replace the note and the button's title, "authorizing" puts a progress
// label in the button's place, and any other state keeps the first-time texts.
QWidget* trustRow(NimbarModel* model, const std::string& state) {
  const bool lapsed = state == "lapsed";
  const QString title = lapsed ? LQ("重新确认 Codex 的 hooks", "Re-confirm the Codex hooks")
                               : LQ("确认信任 Codex 的 hooks", "Confirm the Codex hooks");
  QString note = LQ("Codex 要你信任一次这些 hooks，它的会话才会出现在 Nimbar 上。",
                    "Codex needs you to trust these hooks once before its sessions show up on the nimbar.");
  QString action = LQ("信任 hooks", "Trust Hooks");
  if (state == "failed") {
    note = LQ("自动确认没成功。Codex CLI：运行 /hooks → 信任 Zarn Nimbar；Codex Desktop：设置 → Hooks → 信任 Zarn Nimbar。",
              "Automatic confirmation didn't work. Codex CLI: run /hooks → trust Zarn Nimbar. Codex Desktop: "
              "Settings → Hooks → trust Zarn Nimbar.");
    action = LQ("重试", "Retry");
  } else if (lapsed) {
    note = LQ("别的工具改过 Codex 的 hooks，重新确认前 Codex 不会运行它们。",
              "Another tool changed Codex's hooks, so Codex skips them until you re-confirm.");
    action = LQ("重新确认", "Re-confirm");
  }
  QWidget* control = nullptr;
  // With no button in this state, a second request can't be started from the row while one is
  // running.
  if (state == "authorizing") {
    auto* label = nimbarSettingsNoteLabel(LQ("正在确认…", "Confirming…"), 12);
    label->setWordWrap(false);
    label->setObjectName("nimbar-settings-codex-trust-progress");
    control = label;
  } else {
    QPointer<NimbarModel> weak(model);
    control = nimbarSettingsAction(action, [weak] { nimbarSettingsRunCommand(weak, "codex-trust"); });
    control->setObjectName("nimbar-settings-codex-trust");
  }
  auto* row = new NimbarSettingsRow(title, note, control);
  row->setObjectName("nimbar-settings-codex-trust-row");
  return row;
}

QWidget* copyRow() {
  auto* copy = new NimbarSettingsIconButton("doc.on.doc", LQ("复制命令", "Copy command"), {}, [] {
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(hookCommand);
  });
  copy->setObjectName("nimbar-settings-copy-hook");
  return new NimbarSettingsRow(LQ("接入其他 agent", "Connect another agent"),
                               LQ("复制这条 hook 命令，在你的 agent 里每个事件运行一次。",
                                  "Copy the hook command and run it once per event from your agent."),
                               copy);
}

QWidget* errorRow(const std::string& error, const char* name = "nimbar-settings-agent-hook-error") {
  auto* label = new QLabel(QString::fromStdString(error));
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setFont(nimbarFont(11));
  label->setStyleSheet("color: #FF3B30;");
  // The label goes into the group without a NimbarSettingsRow around it, so it brings its own
  // margins.
  const int inset = NimbarSettingsMetrics::cardInset;
  label->setContentsMargins(inset, inset, inset, inset);
  return label;
}

void buildIntegrations(QWidget* page, NimbarModel* model, const std::shared_ptr<bool>& confirm) {
  page->layout()->addWidget(nimbarPluginHeader(model, NimbarSettingsSection::integrations,
                                               LQ("AI 编程会话的状态、授权和提问",
                                                  "Status, approvals and questions from AI coding sessions")));
  const auto status = nimbarHookStatus(model);
  const bool connected = nimbarHookBool(status, "agentHooks");
  auto* group = nimbarAddSettingsGroup(page, LQ("连接", "Connection"),
                                       LQ("这台电脑上装了的 agent 都通过各自的 hooks 或插件接上。",
                                          "Agents installed on this computer connect through their own hooks or "
                                          "plugins."));
  group->addRow(hooksRow(model, connected, confirm));
  const QString tools = nimbarConnectedToolsText(textsOf(status, "agentSources"));
  if (connected && !tools.isEmpty()) {
    auto* row = new NimbarSettingsRow(LQ("已接入", "Connected"), tools, nullptr);
    row->setObjectName("nimbar-settings-connected-tools");
    group->addRow(row);
  }
  if (const auto trust = nimbarHookText(status, "agentCodexTrust"); connected && trust) group->addRow(trustRow(model, *trust));
  group->addRow(copyRow());
  // Unlike the tools and trust rows, the error rows don't depend on `connected`, so a problem
  // shows while disconnected too.
  if (const auto error = nimbarHookText(status, "agentHookError"); error && !error->empty())
    group->addRow(errorRow(*error));
  if (const auto files = textsOf(status, "agentHookUnreadable"); !files.empty()) {
    std::string text = L("这些配置文件无法读取，其中的 hooks 状态未知，文件保持原样：",
                         "These settings files cannot be read, so whether their hooks are connected is unknown; "
                         "they are left as they are:");
    // One file per line after the explanation: two files make three lines before any wrapping.
    for (const auto& file : files) text += "\n" + file;
    group->addRow(errorRow(text, "nimbar-settings-agent-hook-unreadable"));
  }
  page->layout()->addWidget(new NimbarBrowserChatsGroup);
}

}  // namespace

// Keeps the order and any duplicates of `sources`. An empty list gives an empty string, which
// buildIntegrations takes as the sign to leave the row out.
QString nimbarConnectedToolsText(const std::vector<std::string>& sources) {
  QStringList names;
  for (const auto& source : sources) names << QString::fromStdString(agentSourceName(source));
  return names.join(LQ("、", ", "));
}

QWidget* nimbarIntegrationsPage(NimbarModel* model) {
  // Created once per page and captured by the build function, so a pending confirmation outlives a
  // rebuild, while a newly made page starts without one.
  auto confirm = std::make_shared<bool>(false);
  return new NimbarSettingsLivePage(model, [confirm](QWidget* into, NimbarModel* m) {
    buildIntegrations(into, m, confirm);
  });
}

}  // namespace nimbar
