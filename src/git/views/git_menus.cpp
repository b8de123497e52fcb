#include "git/views/git_menus.h"

#include "git/engine/git_files.h"
#include "panel/controls/open_in_front.h"
#include "platform/file_reveal.h"

#include <QUrl>

#include <filesystem>

#include "panel/controls/menu_item.h"
#include "panel/nimbar_install.h"

#include <QMenu>

namespace nimbar {

QMenu* gitMenuFromEntries(const std::vector<GitMenuEntry>& entries, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& entry : entries) {
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    const QString title = QString::fromStdString(entry.title);
    if (!entry.submenu.empty()) {
      QMenu* sub = gitMenuFromEntries(entry.submenu, menu);
      sub->setTitle(title);
      menu->addMenu(sub);
      continue;
    }
    auto* item = new NimbarMenuItem(title, entry.run ? entry.run : [] {}, menu);
    item->setEnabled(entry.enabled && entry.run);
    menu->addAction(item);
  }
  return menu;
}

void showGitMenu(const std::vector<GitMenuEntry>& entries, QPoint global, QWidget* parent) {
  QMenu* menu = gitMenuFromEntries(entries, parent);
  if (auto* controller = nimbarInstalledController()) {
    controller->popUp(menu, global);
    return;
  }
  menu->popup(global);
}

void gitOpenWorkingFile(const std::string& repo, const std::string& path) {
  const auto file = gitWorkingURL(repo, path);
  if (!file) return;
  nimbarOpenInFront(QUrl::fromEncoded(fileRevealURI(file->string()).toLatin1()));
}

void gitRevealItem(const std::string& path) {
  if (nimbarFileReveal().showItem(path)) return;
  const std::filesystem::path item(path);
  const auto folder = std::filesystem::is_directory(item) ? item : item.parent_path();
  nimbarOpenInFront(QUrl::fromEncoded(fileRevealURI(folder.string()).toLatin1()));
}

}  // namespace nimbar
