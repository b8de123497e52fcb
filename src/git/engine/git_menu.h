#pragma once

#include <functional>
#include <string>
#include <vector>

namespace nimbar {

// One entry of a history menu, described for the views that build the
// real menu: a separator, a plain item, or a title holding a submenu.
struct GitMenuEntry {
  std::string title;
  std::function<void()> run;  // none for a separator or a submenu's title
  bool enabled = true;
  bool separator = false;
  std::vector<GitMenuEntry> submenu;

  static GitMenuEntry line() { return GitMenuEntry{"", {}, true, true, {}}; }
  static GitMenuEntry item(std::string title, std::function<void()> run, bool enabled = true) {
    return GitMenuEntry{std::move(title), std::move(run), enabled, false, {}};
  }
};

}  // namespace nimbar
