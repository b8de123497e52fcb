#pragma once

#include "git/engine/git_menu.h"

#include <QPoint>

#include <string>
#include <vector>

class QWidget;

namespace nimbar {

// Shows a menu of the board's entries through the panel controller when
// one runs, else at `global`.
void showGitMenu(const std::vector<GitMenuEntry>& entries, QPoint global, QWidget* parent);

// Opens a repository file in its application (bytes percent-encoded);
// nothing for a path that could leave the repository.
void gitOpenWorkingFile(const std::string& repo, const std::string& path);
// Shows an item in the file manager, else opens its folder.
void gitRevealItem(const std::string& path);

}  // namespace nimbar
