#pragma once

#include <QStringList>

namespace nimbar {

// Fixed pixel sprites, one letter a pixel, top row first, drawn with
// drawPixels and a palette of the caller's; a letter without a palette
// entry ("." among them) stays transparent.

// The black cat of the cat tab: 38 rows of 32 letters over "K", "D", "G",
// "W" and ".". Its eyes lie in rows 18 to 20 (columns 8-12 and 19-23), its
// ear tips in rows 0 to 2.
const QStringList& blackCatPixels();

// A frame derived from blackCatPixels: `blink` closes both eyes, `wink`
// only the one on the picture's right, `earTwitch` moves the right ear tip
// one column to the right. With every flag off the rows equal the sprite's.
QStringList blackCatFrame(bool blink, bool wink, bool earTwitch);

// The map's overdue monster: two frames of 12 rows of 11 letters over "h"
// (horns), "b" (body), "e" (eyes), "E" (eye glints), "t" (teeth), "c"
// (claws) and "."; frame 1 moves the glints and the claws.
const QStringList& bossPixels(int frame);

// The map's finished task, a flag on a mound: 10 rows of 9 letters over "p"
// (pole), "f" (flag), "h", "c", "d" (mound shades) and ".".
const QStringList& donePixels();

}  // namespace nimbar
