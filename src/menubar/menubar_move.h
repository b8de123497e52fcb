#pragma once

#include "menubar/menubar_records.h"
#include "platform/menubar_desk.h"

#include <map>
#include <string>
#include <vector>

namespace nimbar {

// Moving a status item beside another in the desktop's bar: a press on
// the item and a release beside the target with the move modifier, then a
// look at where it landed, a corrected release point and up to four tries.
// Blocking (it sleeps through the desk); run off the main thread.

struct NimbarMenuBarMoveRequest {
  uint32_t item = 0;
  NimbarMenuBarDrop drop;
  double hiddenShift = 0;
  std::map<uint32_t, std::string> names;  // item id to name
};

struct NimbarMenuBarMoveOutcome {
  bool placed = false;
  bool targetWasHidden = false;
  double offset = 0;
  bool itemHidden = false;
  bool targetShown = false;
  std::vector<std::string> pushed;
  std::vector<std::string> revealed;
  int gestures = 0;  // press and release pairs posted
};

NimbarMenuBarMoveOutcome nimbarMenuBarMoveItem(MenuBarDesk& desk, const NimbarMenuBarMoveRequest& request);

// The notice a finished move leaves; none when there is nothing to say.
std::optional<std::string> nimbarMenuBarMoveNotice(const NimbarMenuBarMoveOutcome& outcome);

}  // namespace nimbar
