/*
 * Shows the state of the browser bridge and the extension, with buttons to install, remove and get
 * them. Data runs one way: refresh() collects a Shown snapshot from the installer and the bridge
 * connections, and only a difference from shown_ leads to rebuild(), which makes a whole new card.
 * The install and remove handlers act and then call refresh() instead of touching the widgets. The
 * timer runs only between showEvent() and hideEvent().
 */
#include "settings/browser_chats_group.h"

#include "agents/list/agent_app_lookup.h"
#include "agents/sources/browser_bridge.h"
#include "agents/sources/browser_manifests.h"
#include "core/files.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "settings/settings_blocks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbar {

namespace {

constexpr int kTickMs = 2000;

std::string joined(const std::vector<std::string>& names) {
  const std::string separator = L("、", ", ");
  std::string text;
  // The separator is left out while the text is still empty: "A" and "B" give "A, B" in English.
  for (const auto& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

std::vector<std::string> browserNames(const std::vector<BrowserBridgeTarget>& targets) {
  std::vector<std::string> names;
  for (const auto& target : targets) names.push_back(target.name);
  return names;
}

// Names each browser once, in connection order: a host's app name, else its bundle, else a generic
// word. Two hosts with neither therefore show as a single entry.
std::vector<std::string> connectedBrowsers() {
  std::vector<std::string> names;
  for (const auto& host : browserBridgeConnections(userHome())) {
    std::string name = agentBundleAppName(host.bundle).value_or(host.bundle);
    if (name.empty()) name = L("浏览器", "Browser");
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

QAbstractButton* action(const std::string& title, const char* id, std::function<void()> run) {
  QAbstractButton* button = nimbarSettingsAction(q(title), std::move(run));
  if (id) button->setObjectName(id);
  return button;
}

}  // namespace

NimbarBrowserChatsGroup::NimbarBrowserChatsGroup(QWidget* parent)
    : QWidget(parent), column_(new QVBoxLayout(this)), tick_(new QTimer(this)) {
  // The constructor asks no installer: the first card comes from Shown's defaults plus the
  // language, and showEvent() fills in the real state.
  shown_.english = nimbarEnglish();
  setObjectName("nimbar-settings-browser-chats");
  column_->setContentsMargins(0, 0, 0, 0);
  tick_->setInterval(kTickMs);
  connect(tick_, &QTimer::timeout, this, &NimbarBrowserChatsGroup::refresh);
  rebuild();
}

void NimbarBrowserChatsGroup::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Refreshed at once, as the first tick comes only after kTickMs.
  refresh();
  tick_->start();
}

void NimbarBrowserChatsGroup::hideEvent(QHideEvent* event) {
  tick_->stop();
  QWidget::hideEvent(event);
}

void NimbarBrowserChatsGroup::refresh() {
  const BrowserBridgeInstaller installer;
  // Positional: the order must match Shown's fields. The first three are all string lists, so
  // swapping them would compile and show the wrong names. The language takes part so that
  // switching it redraws the texts.
  Shown now{installer.installed(), browserNames(installer.browsers()), connectedBrowsers(),
            installer.helperAvailable(), nimbarEnglish()};
  if (now == shown_) return;
  shown_ = std::move(now);
  rebuild();
}

QWidget* NimbarBrowserChatsGroup::bridgeControls() {
  auto* controls = new QWidget;
  auto* row = new QHBoxLayout(controls);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (!shown_.installed.empty()) {
    auto* remove = action(L("移除", "Remove"), "nimbar-settings-browser-bridge-remove", [this] {
      BrowserBridgeInstaller().uninstall();
      refresh();
    });
    remove->setProperty("nimbarRole", "destructive");
    row->addWidget(remove);
  }
  // With nothing installed this reads Install; once the snapshot lists a browser as installed, the
  // rebuilt card reads Reinstall.
  auto* install = action(shown_.installed.empty() ? L("安装", "Install") : L("重新安装", "Reinstall"),
                         "nimbar-settings-browser-bridge", [this] {
                           (void)BrowserBridgeInstaller().install();
                           // The install result is not used; the fresh snapshot tells what is
                           // installed now.
                           refresh();
                         });
  install->setEnabled(shown_.helperAvailable && !shown_.browsers.empty());
  row->addWidget(install);
  return controls;
}

// Builds the card from shown_ alone. The bridge note takes the first case that holds: no helper,
// no browser, not installed, installed. A missing helper is therefore reported even when manifests
// are present.
void NimbarBrowserChatsGroup::rebuild() {
  std::string bridgeNote;
  if (!shown_.helperAvailable)
    bridgeNote = L("这个版本的 Zarn Nimbar 没带本机桥，请从官网安装正式版。",
                   "This copy of Zarn Nimbar has no browser bridge; install the release from the website.");
  else if (shown_.browsers.empty())
    bridgeNote = L("没找到 Chromium 内核的浏览器。", "No Chromium browser found.");
  else if (shown_.installed.empty())
    bridgeNote = L("未安装。安装会在每个浏览器的数据目录里放一个小文件。",
                   "Not installed. Installing adds one small file to each browser's data folder.");
  else
    bridgeNote = L("已装进：", "Installed for: ") + joined(shown_.installed);
  const std::string extensionNote =
      shown_.connected.empty()
          ? L("还没有浏览器连上；在 Chromium 浏览器里装上扩展会自动连接。",
              "No browser connected yet. Install the extension in a Chromium browser and it connects by itself.")
          : L("已连接：", "Connected: ") + joined(shown_.connected);
  auto* group = new NimbarSettingsGroup(
      q(L("浏览器对话", "Browser chats")),
      q(L("装上浏览器扩展后，网页里的 AI 对话也显示在霓巴上；只传网站、标题和网址。",
          "With the browser extension, AI chats in your browser show on the nimbar. Only the site, title and URL "
          "are shared.")),
      this);
  group->addRow(new NimbarSettingsRow(q(L("本机桥", "Browser bridge")), q(bridgeNote), bridgeControls()));
  auto* store = action(L("获取扩展", "Get Extension"), "nimbar-settings-browser-extension", [] {
    QDesktopServices::openUrl(QUrl(q(browserBridgeStoreURL())));
  });
  group->addRow(new NimbarSettingsRow(q(L("浏览器扩展", "Browser extension")), q(extensionNote), store));
  // The keyboard goes on to the same control of the new card (Install
  // that became Reinstall keeps it).
  QString focused;
  // Read before the old card is hidden, since hiding a focused widget takes the focus away.
  if (group_ && group_->isAncestorOf(QApplication::focusWidget()))
    focused = QApplication::focusWidget()->objectName();
  if (group_) {
    // The old card may hold the button being pressed right now: it leaves
    // the tree at once and goes away once the press is over.
    column_->removeWidget(group_);
    group_->hide();
    group_->setParent(nullptr);
    group_->deleteLater();
  }
  group_ = group;
  column_->addWidget(group_);
  // Object names link the old and new controls, so they must stay stable between rebuilds. A null
  // name would match the first child found, hence the guard. After a removal the Remove button has
  // no counterpart and the focus is not set.
  if (auto* counterpart = focused.isEmpty() ? nullptr : group_->findChild<QWidget*>(focused))
    counterpart->setFocus();
}

}  // namespace nimbar
