#pragma once

namespace nimbar {

// Installs, once, how open menus show on the accessibility bus. Qt leaves
// pop-up windows out of the application's children, so a screen reader
// walking the tree never met a menu while it was open: the application
// lists, after its windows, each open menu that is not a submenu (a
// submenu is the child of its row in the menu above). The pop-ups pause
// row is named by its title and holds its duration pills as children; a
// row with a check mark is a checkable row that Toggle chooses as Press does.
// Install it before anything asks for the application's accessible view:
// the first view made is kept.
void nimbarUseOpenMenusAccessible();

}  // namespace nimbar
