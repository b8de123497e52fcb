#pragma once

#include "cat/cat_mood.h"

#include <nlohmann/json.hpp>

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace nimbar {

// The pixel cat: 8 rows of 11 letters. "#" fur, "+" fur at 0.42, "-" fur
// at 0.16, "." empty; "a" "b" hat, "e" "f" eyes, "n" "m" neck accessories.
inline constexpr int agentCatColumns = 11;
inline constexpr int agentCatRows = 8;

// One frame: the rows and an offset in points applied to the whole cat
// (not scaled by the pixel size).
struct AgentCatFrame {
  QStringList rows;
  double dx = 0;
  double dy = 0;
  bool operator==(const AgentCatFrame&) const = default;
};

// The three accessory slots, in this order.
enum class CatSlot { hat, eyes, neck };
inline constexpr std::array<CatSlot, 3> catSlots{CatSlot::hat, CatSlot::eyes, CatSlot::neck};

struct CatCell {
  int column;
  int row;
  char letter;
  bool operator==(const CatCell&) const = default;
};

struct CatAccessory {
  std::string id;
  CatSlot slot;
  std::string zh;
  std::string en;
  std::vector<CatCell> cells;
  std::vector<std::pair<char, uint32_t>> colors;
  std::string name() const;
};

struct CatFur {
  std::string id;
  std::string zh;
  std::string en;
  uint32_t hex;
  std::string name() const;
};

// The ten accessories and four furs, in their fixed order.
const std::vector<CatAccessory>& catAccessories();
const std::vector<CatFur>& catFurs();
// The first accessory with this id; none for no id or an unknown one.
const CatAccessory* catAccessory(const std::optional<std::string>& id);

// What one cat wears; every part optional.
struct CatOutfit {
  std::optional<std::string> hat;
  std::optional<std::string> eyes;
  std::optional<std::string> neck;
  std::optional<std::string> fur;
  std::optional<std::string> skin;  // the id of a worn look
  std::optional<double> size;       // the screen cat's size in points

  static CatOutfit plain() { return {}; }
  std::optional<std::string>& operator[](CatSlot slot);
  const std::optional<std::string>& operator[](CatSlot slot) const;
  bool operator==(const CatOutfit&) const = default;
};

// The outfit as outfit.json holds it: only the parts that are set.
nlohmann::json catOutfitJson(const CatOutfit& outfit);
// Reads an outfit: a missing key or null gives nothing, other keys are
// ignored; a value of the wrong type (or a value that is not an object)
// fails the whole reading.
std::optional<CatOutfit> catOutfitFromJson(const nlohmann::json& value);

// The frame of a mood at `time` seconds (the reference date of 2001);
// with `animated` off the frame for time 0 and no offsets.
AgentCatFrame agentCatFrame(AgentCatMood mood, double time, bool animated, const CatOutfit& outfit = {});

// "#" the colour, "+" at 0.42, "-" at 0.16.
QHash<QString, QColor> agentCatPalette(const QColor& color);
// The body colour of a mood; with an outfit a known fur colours the calm cat.
QColor agentCatColor(AgentCatMood mood);
QColor agentCatColor(AgentCatMood mood, const CatOutfit& outfit);
std::optional<QColor> catFurColor(const CatOutfit& outfit);
// The calm cat's colour: fur, then the theme's foreground, then 1C1C1E in
// the light appearance, else the calm body colour.
QColor nimbarCatCalmColor(const CatOutfit& outfit, bool light);
// The cells of the accessories worn in their own slots.
std::vector<CatCell> catOutfitCells(const CatOutfit& outfit);
// The colours of the worn accessories' letters (a later slot wins).
QHash<QString, QColor> catOutfitPalette(const CatOutfit& outfit);

// Whether the frame is squashed (its top row empty): the mouth sits a row
// lower then.
bool agentCatSquashed(const AgentCatFrame& frame);
// Cuts the small mouth out of what was drawn (destination-out), one row
// lower in a squashed frame; nothing for the failed moods.
void drawAgentCatMouth(QPainter& painter, const AgentCatFrame& frame, AgentCatMood mood, double px);

}  // namespace nimbar
