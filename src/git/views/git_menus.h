#pragma once

#include "git/engine/git_menu.h"

#include <QPoint>

#include <vector>

class QMenu;
class QWidget;

namespace nimbar {

// A menu of NimbarMenuItems (submenus included) from the board's entries.
QMenu* gitMenuFromEntries(const std::vector<GitMenuEntry>& entries, QWidget* parent);
// Shows it through the panel controller when one runs, else at `global`.
void showGitMenu(const std::vector<GitMenuEntry>& entries, QPoint global, QWidget* parent);

}  // namespace nimbar
