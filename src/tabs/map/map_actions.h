#pragma once

#include <QString>

namespace nimbar {

// The accessible action a double click on the map's items performs.
const QString kDoubleClick = QStringLiteral("DoubleClick");

}  // namespace nimbar
