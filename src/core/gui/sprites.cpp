/*
 * Holds the letter grids of the sprites and derives animation frames by rewriting letters. Each
 * grid is built once, on first use, and handed out by reference; blackCatFrame edits a copy, so
 * the shared rows stay as they are. closeEyes and twitchEar address fixed rows and columns, so a
 * change to the cat's drawing must be matched there.
 */
#include "core/gui/sprites.h"

namespace nimbar {

const QStringList& blackCatPixels() {
  static const QStringList rows{
      ".........KGD........DGK.........", "........KGWG........GWGK........",
      "........GWWWD......DWWWG........", ".......DWWWWG......GWWWWD.......",
      "......KWWWWWWK....DWWWWWWK......", "......DWWDDWWG....GWWDDWWD......",
      ".....KWWG.KWWG...KWWWKKWWWK.....", ".....DWWD..GWWK..DWWG..DWWD.....",
      ".....GWWK..DWWD..DWWD..KWWG.....", "....KWWG.DGGWWGGGWWWGGD.GWWK....",
      "....DWWGGWWWWWWWWWWWWWWGGWWD....", "....GWWWWWWWWWWWWWWWWWWWWWWD....",
      "....GWWWWWWWWWWWWWWWWWWWWWWG....", "....GWWWWWWWWWWWWWWWWWWWWWWG....",
      "....GWWWWWWWWWWWWWWWWWWWWWWG....", "....GWWWWWWWWWWWWWWWWWWWWWWG....",
      "...KWWGDWWWWWWWWWWWWWWWWDGWWK...", "...KWWKDWWWWWWWWWWWWWWWWDKWWK...",
      "...KGWDKWWWWGWWWWWWGWWWWKDWGK...", "...KGWG.DGGDDWWWWWWDDGGD.GWWGGGK",
      "....GWWGKKKKGWWWWWWGKKKKGWWGDWWK", "...DGGWWWGGWWWWWWWWWWGGWWWGDGDGK",
      ".KGGDDGWWWWWWWWWWWWWWWWWWWGGDKGK", "KGGGGGGGGGGGGGGGGGGGGGGGGGWD.KGK",
      "KG........................GK.KGK", "KG..DDDDDD.DDDDDD.DDDDDD..GK.KGK",
      "KG..WWWWWW.WWWWWW.WWWWWW..GK.KGK", "KG..WWWWWW.WWWWWW.WWWWWW..GK.KGK",
      "KG..WWWWWW.WWWWWW.WWWWWW..GK.KGK", "KG..GGGGGG.GGGGGG.GGGGGG..GK.KGK",
      "KG..DDDDDD.DDDDDD.DDDDDD..GK.KGK", "KG..WWWWWW.WWWWWW.WWWGKW..GK.KGK",
      "KG..WWWWWW.WWWWWW.WKD.GW..GK.KGK", "KG..WWWWWW.WWWWWW.WG.GWW..GK.KGK",
      "KG..WWWWWW.WWWWWW.WWWWWW..GKKGD.", "KG..KKKKKK.KKKKKK.KKKKKK..GDGD..",
      "KGDKKKKKKKKKKKKKKKKKKKKKKDWGK...", ".DGGGGGGGGGGGGGGGGGGGGGGGGGK....",
  };
  return rows;
}

namespace {

// Every letter of `row` in columns first...last that is not "." becomes `to`.
void paintOver(QString& row, int first, int last, QChar to) {
  for (int c = first; c <= last && c < row.size(); ++c)
    if (row[c] != '.') row[c] = to;
}

// Unlike paintOver, this also overwrites ".", so it can draw on empty cells, and with "." as `to`
// it erases.
void fill(QString& row, int first, int last, QChar to) {
  for (int c = first; c <= last && c < row.size(); ++c) row[c] = to;
}

// The eye area turns to "W" first and the lid line is drawn after it; in the other order the "K"
// would be painted over. The lid needs fill, since column 24 of row 19 is "." and paintOver would
// skip it.
void closeEyes(QStringList& rows, bool both) {
  for (int r = 18; r <= 20; ++r) {
    if (both) paintOver(rows[r], 8, 14, 'W');
    paintOver(rows[r], 19, 27, 'W');
  }
  if (both) fill(rows[19], 9, 13, 'K');
  fill(rows[19], 20, 24, 'K');
}

// Clears the ear's columns in a copy and reads the letters from the untouched row, so a moved
// letter is not picked up and moved again. In row 0, "DGK" goes from columns 20-22 to 21-23. The
// indexing is unchecked and relies on the full row width.
void twitchEar(QStringList& rows) {
  for (int r = 0; r <= 2; ++r) {
    QString moved = rows[r];
    fill(moved, 19, 24, '.');
    for (int n = 0; n <= 5; ++n)
      if (rows[r][19 + n] != '.') moved[20 + n] = rows[r][19 + n];
    rows[r] = moved;
  }
}

}  // namespace

QStringList blackCatFrame(bool blink, bool wink, bool earTwitch) {
  QStringList rows = blackCatPixels();
  // `blink` outranks `wink`: with both set, both eyes close.
  if (blink || wink) closeEyes(rows, blink);
  if (earTwitch) twitchEar(rows);
  return rows;
}

const QStringList& bossPixels(int frame) {
  static const QStringList frame0 = {
      "h.........h", "hh.......hh", ".hh.....hh.", "..hbbbbbh..", ".bbbbbbbbb.", ".bbeebbeeb.",
      ".bbEebbEeb.", ".bbbbbbbbb.", "..btbtbtb..", ".cbbbbbbbc.", "cc.bbbbb.cc", "c..b...b..c",
  };
  // Copies frame0 and replaces three rows, so the rest of the body cannot drift apart between the
  // frames. In row 6 the glints go from columns 3 and 7 to 4 and 8.
  static const QStringList frame1 = [] {
    QStringList rows = frame0;
    rows[6] = ".bbeEbbeEb.";
    rows[10] = ".cc.bbbbbcc";
    rows[11] = "..c.b..b..c";
    return rows;
  }();
  // Any number but 1 gives frame 0, so a running counter has to be reduced to 0 or 1 by the
  // caller: 3 would show frame 0.
  return frame == 1 ? frame1 : frame0;
}

const QStringList& donePixels() {
  static const QStringList rows = {
      "....pff..", "....pfff.", "....pff..", "....p....", "....h....",
      "...hcc...", "..hhccd..", "..hccdd..", "...cdd...", "....d....",
  };
  return rows;
}

}  // namespace nimbar
