/*
 * Pops up the board's menus and hands files or folders to the desktop as file URIs.
 */
#include "git/views/git_menus.h"

#include "git/engine/git_files.h"
#include "panel/controls/open_in_front.h"
#include "panel/entry_menu.h"
#include "platform/file_reveal.h"

#include <QUrl>

#include <filesystem>

namespace nimbar {

void showGitMenu(const std::vector<GitMenuEntry>& entries, QPoint global, QWidget* parent) {
  nimbarPopUpMenu(nimbarMenuFromEntries(entries, parent), global);
}

void gitOpenWorkingFile(const std::string& repo, const std::string& path) {
  const auto file = gitWorkingURL(repo, path);
  if (!file) return;
  // The URI is already percent-encoded; fromEncoded keeps its escapes instead of encoding the
  // percent signs again.
  nimbarOpenInFront(QUrl::fromEncoded(fileRevealURI(file->string()).toLatin1()));
}

void gitRevealItem(const std::string& path) {
  if (nimbarFileReveal().showItem(path)) return;
  const std::filesystem::path item(path);
  // A directory opens itself; for /a/b.txt the folder opened is /a.
  const auto folder = std::filesystem::is_directory(item) ? item : item.parent_path();
  nimbarOpenInFront(QUrl::fromEncoded(fileRevealURI(folder.string()).toLatin1()));
}

}  // namespace nimbar
