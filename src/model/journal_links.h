#pragma once

#include "core/snapshot.h"

#include <string>
#include <vector>

namespace nimbar {

// Fits the task links of a text to an edit of that text. Offsets are UTF-16
// units: links before the changed span stay, links after it move by the
// change in length, links overlapping it are dropped.
std::vector<JournalLink> shiftedJournalLinks(const std::vector<JournalLink>& links, const std::string& before,
                                             const std::string& after);

}  // namespace nimbar
