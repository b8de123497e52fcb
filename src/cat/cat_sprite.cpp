/*
 * Builds the pixel cat as rows of letters and says which colour a letter takes. agentCatFrame
 * copies the base rows, lets the mood change some, then writes the tail, the mood's extra cells
 * and the worn accessories over them in that order, later cells winning. The frame depends only on
 * mood, time, the animated flag and the outfit; no state is kept between calls. The mouth is not
 * part of the rows and is cut out after the cat has been drawn.
 */
#include "cat/cat_sprite.h"

#include "agents/list/agent_status_text.h"
#include "core/gui/colors.h"
#include "core/json/json_read.h"
#include "core/language.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace nimbar {

namespace {

using Cells = std::vector<CatCell>;

// The whole part of t / p, and whether it is odd.
long long phase(double t, double p) { return static_cast<long long>(std::floor(t / p)); }
bool odd(double t, double p) { return phase(t, p) % 2 != 0; }

QString padded(const char* letters) { return QString::fromLatin1(letters).leftJustified(agentCatColumns, '.'); }

// Cells are column, row, letter. Each tail starts at column 6 of row 7, next to the body; B ends
// one row lower than A, and C one row higher.
const Cells kTailA{{6, 7, '#'}, {7, 6, '#'}, {8, 5, '#'}};
const Cells kTailB{{6, 7, '#'}, {7, 7, '#'}, {8, 6, '#'}};
const Cells kTailC{{6, 7, '#'}, {7, 6, '#'}, {7, 5, '#'}, {8, 4, '#'}};

// What a mood changes of the base rows at time t.
struct MoodLook {
  Cells tail = kTailA;
  Cells overlay;
  double dx = 0, dy = 0;
  bool squash = false;
};

// Replaces whole rows in `rows` and returns the rest as cells and offsets. A replaced row loses
// what stood in it, so this has to run before any cells are written.
MoodLook moodLook(AgentCatMood mood, double t, QStringList& rows) {
  MoodLook look;
  const auto set = [&rows](int row, const char* letters) { rows[row] = padded(letters); };
  switch (mood) {
    case AgentCatMood::calm:
      if (std::fmod(t, 7.3) > 7.1) set(0, "#......");
      // Fills the two gaps at columns 1 and 5 with "+" for the last 0.15 s of every 4.2 s: a
      // blink.
      if (std::fmod(t, 4.2) > 4.05) set(3, "#+###+#");
      look.tail = std::fmod(t, 3.1) >= 2.5 && std::fmod(t, 3.1) < 2.9 ? kTailB : kTailA;
      break;
    case AgentCatMood::working: {
      set(7, odd(t, 0.16) ? ".###.#." : ".#.###.");
      if (std::fmod(t, 3.6) > 3.45) set(3, "#+###+#");
      look.tail = odd(t, 0.6) ? kTailB : kTailA;
      static constexpr int kRows[3] = {7, 5, 3};
      // Moves one cell up column 10: at t = 0.1, 0.3 and 0.5 the phase is 0, 1 and 2, which gives
      // rows 7, 5 and 3.
      look.overlay = {{10, kRows[phase(t, 0.22) % 3], '#'}};
      look.dy = odd(t, 0.32) ? -1 : 0;
      break;
    }
    case AgentCatMood::compacting:
      look.squash = odd(t, 0.45);
      look.overlay = {{10, look.squash ? 6 : 4, '+'}};
      break;
    case AgentCatMood::waiting:
      look.tail = kTailC;
      // The cells form an exclamation mark, on for 0.45 s and off for 0.45 s.
      if (!odd(t, 0.45)) look.overlay = {{10, 0, '#'}, {10, 1, '#'}, {10, 2, '#'}, {10, 4, '#'}};
      // The 0.9 s cycle is two of those phases, so the jump comes as the mark appears.
      look.dy = std::fmod(t, 0.9) < 0.14 ? -2 : 0;
      break;
    case AgentCatMood::done:
      set(3, "#+###+#");
      look.tail = odd(t, 0.14) ? kTailA : kTailC;
      look.overlay = odd(t, 0.3) ? Cells{{10, 0, '+'}, {9, 2, '#'}} : Cells{{10, 1, '#'}, {9, 0, '+'}};
      break;
    case AgentCatMood::failed:
    case AgentCatMood::failedQuiet:
      set(4, "###.###");
      look.tail = kTailB;
      // failedQuiet shares the rest of the look but stands still; failed shakes for the first 0.54
      // s of each 2.4 s.
      if (mood == AgentCatMood::failed && std::fmod(t, 2.4) < 0.54) look.dx = odd(t, 0.09) ? -1 : 1;
      break;
  }
  return look;
}

void write(QStringList& rows, const Cells& cells) {
  for (const auto& c : cells)
    if (c.row >= 0 && c.row < rows.size() && c.column >= 0 && c.column < rows[c.row].size())
      rows[c.row][c.column] = QChar::fromLatin1(c.letter);
}

QColor faded(QColor color, double share) {
  color.setAlphaF(static_cast<float>(color.alphaF() * share));
  return color;
}

// Any key other than the four named gives the skin member, so callers must pass only the five text
// keys of an outfit.
std::optional<std::string>* member(CatOutfit& outfit, const char* key) {
  const std::string k = key;
  if (k == "hat") return &outfit.hat;
  if (k == "eyes") return &outfit.eyes;
  if (k == "neck") return &outfit.neck;
  if (k == "fur") return &outfit.fur;
  return &outfit.skin;
}

}  // namespace

std::string CatAccessory::name() const { return L(zh, en); }
std::string CatFur::name() const { return L(zh, en); }

const std::vector<CatAccessory>& catAccessories() {
  using S = CatSlot;
  // Hats use the letters a and b, eyes e and f, neck items n and m. Keep these sets apart, because
  // catOutfitPalette puts the colours of all worn items in one table by letter. A letter used in
  // the cells needs a colour beside them.
  static const std::vector<CatAccessory> table{
      {"crown", S::hat, "皇冠", "Crown", {{1, 0, 'a'}, {3, 0, 'a'}, {5, 0, 'a'}, {2, 1, 'a'}, {3, 1, 'b'}, {4, 1, 'a'}},
       {{'a', 0xF2C14E}, {'b', 0xE5484D}}},
      {"party", S::hat, "派对帽", "Party hat", {{3, 0, 'a'}, {2, 1, 'b'}, {3, 1, 'a'}, {4, 1, 'b'}},
       {{'a', 0xFF7AB6}, {'b', 0x5AC8FA}}},
      {"santa", S::hat, "圣诞帽", "Santa hat",
       {{2, 0, 'a'}, {3, 0, 'a'}, {4, 0, 'a'}, {5, 0, 'b'}, {2, 1, 'a'}, {3, 1, 'a'}, {4, 1, 'a'}},
       {{'a', 0xE5484D}, {'b', 0xFFF4E0}}},
      {"bow", S::hat, "蝴蝶结", "Bow", {{3, 0, 'a'}, {4, 0, 'b'}, {5, 0, 'a'}, {3, 1, 'a'}, {5, 1, 'a'}},
       {{'a', 0xFF7AB6}, {'b', 0xD63F87}}},
      {"shades", S::eyes, "墨镜", "Sunglasses", {{1, 3, 'e'}, {2, 3, 'f'}, {3, 3, 'e'}, {4, 3, 'e'}, {5, 3, 'e'}},
       {{'e', 0x2B2F36}, {'f', 0x8E99AB}}},
      {"hearts", S::eyes, "爱心眼", "Heart eyes", {{1, 3, 'e'}, {5, 3, 'e'}}, {{'e', 0xFF5C8A}}},
      {"stars", S::eyes, "星星眼", "Star eyes", {{1, 3, 'e'}, {5, 3, 'e'}}, {{'e', 0xF2C14E}}},
      {"scarf", S::neck, "围巾", "Scarf", {{1, 5, 'n'}, {2, 5, 'm'}, {3, 5, 'n'}, {4, 5, 'm'}, {5, 5, 'n'}, {1, 6, 'm'}},
       {{'n', 0x4CAF7A}, {'m', 0x2F7D52}}},
      {"bowtie", S::neck, "领结", "Bow tie", {{2, 5, 'n'}, {3, 5, 'm'}, {4, 5, 'n'}}, {{'n', 0x26282D}, {'m', 0x5C6370}}},
      {"bell", S::neck, "铃铛项圈", "Bell collar", {{1, 5, 'n'}, {2, 5, 'n'}, {3, 5, 'm'}, {4, 5, 'n'}, {5, 5, 'n'}},
       {{'n', 0xE5484D}, {'m', 0xF2C14E}}},
  };
  return table;
}

const std::vector<CatFur>& catFurs() {
  static const std::vector<CatFur> table{
      {"orange", "橘猫", "Ginger", 0xF0A35E},
      {"gray", "蓝灰", "Blue gray", 0x9AA7B4},
      {"pink", "樱花粉", "Sakura", 0xF4B6C8},
      {"black", "黑猫", "Black", 0x5C5F66},
  };
  return table;
}

const CatAccessory* catAccessory(const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& a : catAccessories())
    if (a.id == *id) return &a;
  return nullptr;
}

std::optional<std::string>& CatOutfit::operator[](CatSlot slot) {
  return slot == CatSlot::hat ? hat : slot == CatSlot::eyes ? eyes : neck;
}

const std::optional<std::string>& CatOutfit::operator[](CatSlot slot) const {
  return slot == CatSlot::hat ? hat : slot == CatSlot::eyes ? eyes : neck;
}

nlohmann::json catOutfitJson(const CatOutfit& outfit) {
  // Starts as an object, so a plain outfit is written as {} and not as null, which
  // catOutfitFromJson would refuse.
  nlohmann::json out = nlohmann::json::object();
  const auto put = [&out](const char* key, const std::optional<std::string>& value) {
    if (value) out[key] = *value;
  };
  put("hat", outfit.hat);
  put("eyes", outfit.eyes);
  put("neck", outfit.neck);
  put("fur", outfit.fur);
  put("skin", outfit.skin);
  if (outfit.size) out["size"] = *outfit.size;
  return out;
}

std::optional<CatOutfit> catOutfitFromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  CatOutfit outfit;
  for (const char* key : {"hat", "eyes", "neck", "fur", "skin"}) {
    const auto* item = jsonMember(value, key);
    if (!item || item->is_null()) continue;
    // Ids are not looked up here: an unknown one is kept and written back, and adds no cells or
    // colour when the cat is built.
    auto text = jsonText(*item);
    if (!text) return std::nullopt;
    *member(outfit, key) = std::move(text);
  }
  if (const auto* size = jsonMember(value, "size"); size && !size->is_null()) {
    outfit.size = jsonNumber(*size);
    if (!outfit.size) return std::nullopt;
  }
  return outfit;
}

AgentCatFrame agentCatFrame(AgentCatMood mood, double time, bool animated, const CatOutfit& outfit) {
  const double t = animated ? time : 0;
  // The base rows are made once; a frame copies them and changes a few.
  static const QStringList base = [] {
    QStringList rows;
    for (const char* row : {"#.....#", "##...##", "#######", "#.###.#", "#######", ".#####.", ".#####.", ".#####."})
      rows << padded(row);
    return rows;
  }();
  QStringList rows = base;
  const MoodLook look = moodLook(mood, t, rows);
  write(rows, look.tail);
  write(rows, look.overlay);
  // Accessories come last, so sunglasses cover the row a blink has just changed.
  write(rows, catOutfitCells(outfit));
  if (look.squash) {
    // Row 5 carries the neck items, so with one worn row 6 goes instead. Base rows 5 to 7 are
    // alike, so the body just gets a row shorter; the blank row on top keeps the count at eight
    // and moves the upper part down while the bottom row stays.
    rows.removeAt(outfit.neck ? 6 : 5);
    rows.prepend(QString(agentCatColumns, '.'));
  }
  AgentCatFrame frame{rows, 0, 0};
  // Time 0 is not at rest for every mood: waiting has dy = -2 there and failed has dx = 1, so a
  // still cat must drop the offsets.
  if (animated) {
    frame.dx = look.dx;
    frame.dy = look.dy;
  }
  return frame;
}

QHash<QString, QColor> agentCatPalette(const QColor& color) {
  return {{"#", color}, {"+", faded(color, 0.42)}, {"-", faded(color, 0.16)}};
}

QColor agentCatColor(AgentCatMood mood) {
  switch (mood) {
    case AgentCatMood::calm: return nimbarColors().fg.value_or(colorFromHex(0xE6E6E6));
    case AgentCatMood::working: return agentStatusColor(AgentStatus::working);
    case AgentCatMood::compacting: return agentStatusColor(AgentStatus::compacting);
    case AgentCatMood::waiting: return agentStatusColor(AgentStatus::waiting);
    case AgentCatMood::done: return agentStatusColor(AgentStatus::ready);
    case AgentCatMood::failed:
    case AgentCatMood::failedQuiet: return agentStatusColor(AgentStatus::failed);
  }
  return colorFromHex(0xE6E6E6);
}

QColor agentCatColor(AgentCatMood mood, const CatOutfit& outfit) {
  if (mood == AgentCatMood::calm)
    if (auto fur = catFurColor(outfit)) return *fur;
  return agentCatColor(mood);
}

std::optional<QColor> catFurColor(const CatOutfit& outfit) {
  if (!outfit.fur) return std::nullopt;
  for (const auto& fur : catFurs())
    if (fur.id == *outfit.fur) return colorFromHex(fur.hex);
  return std::nullopt;
}

QColor nimbarCatCalmColor(const CatOutfit& outfit, bool light) {
  if (auto fur = catFurColor(outfit)) return *fur;
  if (nimbarColors().fg) return *nimbarColors().fg;
  if (light) return colorFromHex(0x1C1C1E);
  // The theme has no foreground at this point, so this yields E6E6E6.
  return agentCatColor(AgentCatMood::calm);
}

std::vector<CatCell> catOutfitCells(const CatOutfit& outfit) {
  std::vector<CatCell> cells;
  for (CatSlot slot : catSlots) {
    const CatAccessory* a = catAccessory(outfit[slot]);
    // An id stored under the wrong slot, such as "crown" as neck, adds no cells.
    if (a && a->slot == slot) cells.insert(cells.end(), a->cells.begin(), a->cells.end());
  }
  return cells;
}

QHash<QString, QColor> catOutfitPalette(const CatOutfit& outfit) {
  QHash<QString, QColor> palette;
  for (CatSlot slot : catSlots)
    if (const CatAccessory* a = catAccessory(outfit[slot]))
      for (const auto& [letter, hex] : a->colors) palette.insert(QString(QChar::fromLatin1(letter)), colorFromHex(hex));
  return palette;
}

bool agentCatSquashed(const AgentCatFrame& frame) {
  // Relies on unsquashed frames having something in row 0: the base row has two cells there, the
  // calm change leaves one, and cells written later only put letters in.
  return !frame.rows.isEmpty() && frame.rows.front() == QString(agentCatColumns, '.');
}

void drawAgentCatMouth(QPainter& painter, const AgentCatFrame& frame, AgentCatMood mood, double px) {
  // The failed rows already have a gap at column 3 of row 4 in place of this mouth.
  if (mood == AgentCatMood::failed || mood == AgentCatMood::failedQuiet) return;
  const double d = agentCatSquashed(frame) ? 1 : 0;
  // Coordinates are cells times px from the cat's top left corner; frame.dx and frame.dy are not
  // added here. With px = 10 the line runs (31, 47), (35, 43), (39, 47), a small peak in column 3
  // of row 4; squashed, each y is 10 more.
  QPainterPath mouth(QPointF(3.1 * px, (4.7 + d) * px));
  mouth.lineTo(3.5 * px, (4.3 + d) * px);
  mouth.lineTo(3.9 * px, (4.7 + d) * px);
  QPen pen(Qt::white, 0.275 * px, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // This mode erases by the pen's alpha, so its white leaves no white behind. It cuts what is
  // already there, hence the cat must be drawn first. The restore below keeps the mode out of the
  // caller's later drawing.
  painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(mouth);
  painter.restore();
}

}  // namespace nimbar
