#pragma once

#include <QColor>

namespace nimbar {

// The secondary gray of the panel's texts and glyphs (#8E8E93); a const, so
// each source holds its own copy.
const QColor kGray(142, 142, 147);

}  // namespace nimbar
