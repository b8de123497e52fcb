#pragma once

#include <QFont>

namespace nimbar {

struct NimbarCompactMetrics;

// The count badge beside the cat: 8 pt bold in a face whose digits are all
// equally wide, so badges of 1 to 9 are as wide as "0".
const QFont& nimbarCompactBadgeFont();
double nimbarCompactBadgeTextWidth(int count);
// Where the badge starts from the cat's left edge: a one-digit badge ends
// flush with the cat's right edge.
double nimbarCompactBadgeLeading();
// How far a badge of `count` reaches beyond a one-digit one, whole points.
double nimbarCompactBadgeExtra(int count);

// The bar's status text font: 11 pt medium, monospaced.
QFont nimbarCompactStatusFont();

// The collapsed bar's measures taken from the fonts and symbols the views
// draw with.
NimbarCompactMetrics nimbarViewCompactMetrics();

}  // namespace nimbar
