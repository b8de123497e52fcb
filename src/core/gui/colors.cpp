/*
 * Turns the hex texts of a tone into QColor values and tells views which colour to paint with. A
 * tone's texts pass through nimbarHexColor into a NimbarColors, which setNimbarColors copies into
 * the one shared table that nimbarColors hands out by reference. The functions given a colour
 * table work on that argument alone, while nimbarTaskColor reads the shared table, so its answer
 * can change after a setNimbarColors.
 */
#include "core/gui/colors.h"

#include "core/gui/pixels.h"

#include <memory>

namespace nimbar {

namespace {

// The fallback text is dereferenced without a test, so each required colour of the fallback tone
// must itself be "#" and six hexadecimal digits.
QColor required(const std::string& text, const std::string& fallbackText) {
  if (auto color = nimbarHexColor(text)) return *color;
  return *nimbarHexColor(fallbackText);
}

std::optional<QColor> optionalColor(const std::optional<std::string>& text) {
  return nimbarHexColor(text);
}

// Built on the first call. Later changes assign into the same object and never replace it, so a
// reference taken from nimbarColors stays valid and shows the new colours.
std::unique_ptr<NimbarColors>& current() {
  static std::unique_ptr<NimbarColors> colors =
      std::make_unique<NimbarColors>(NimbarTone::fallback());
  return colors;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<QColor> nimbarHexColor(const std::optional<std::string>& text) {
  if (!text || text->size() != 7 || (*text)[0] != '#') return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 1; i < 7; ++i) {
    int digit = hexDigit((*text)[i]);
    if (digit < 0) return std::nullopt;
    // Each digit moves the earlier ones up by four bits: "#0A84FF" runs through 0x0, 0xA, 0xA8,
    // 0xA84 and 0xA84F to 0xA84FF.
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return colorFromHex(value);
}

QColor colorFromHex(uint32_t rgb) {
  return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

NimbarColors::NimbarColors(const NimbarTone& tone) {
  const auto& fb = NimbarTone::fallback();
  green = required(tone.green, fb.green);
  blue = required(tone.blue, fb.blue);
  purple = required(tone.purple, fb.purple);
  orange = required(tone.orange, fb.orange);
  red = required(tone.red, fb.red);
  cyan = required(tone.cyan, fb.cyan);
  info = required(tone.info, fb.info);
  fg = optionalColor(tone.fg);
  surface = optionalColor(tone.surface);
}

const NimbarColors& nimbarColors() { return *current(); }

void setNimbarColors(const NimbarColors& colors) { *current() = colors; }

const NimbarTone& nimbarToneFor(const std::optional<NimbarTheme>& theme, bool light) {
  if (!theme) return NimbarTone::fallback();
  return light ? theme->light : theme->dark;
}

QColor nimbarForeground(const NimbarColors& colors, bool light) {
  if (colors.fg) return *colors.fg;
  return colorFromHex(light ? 0x1C1C1E : 0xF5F5F7);
}

QColor nimbarSurface(const NimbarColors& colors, bool light) {
  if (colors.surface) return *colors.surface;
  return colorFromHex(light ? 0xEFEFF1 : 0x1C1C1E);
}

QColor nimbarInk(bool light) { return light ? QColor(Qt::black) : QColor(Qt::white); }

QColor nimbarSystemColor(NimbarSystemColor name, bool light) {
  switch (name) {
    // The fourth argument is the alpha: 217 of 255 is about 85 % opaque, so some of the background
    // shows through.
    case NimbarSystemColor::Label: return light ? QColor(0, 0, 0, 217) : QColor(255, 255, 255, 217);
    case NimbarSystemColor::SecondaryLabel: return light ? QColor(0, 0, 0, 128) : QColor(255, 255, 255, 140);
    case NimbarSystemColor::Blue:
    case NimbarSystemColor::Accent: return light ? QColor(0x00, 0x7A, 0xFF) : QColor(0x0A, 0x84, 0xFF);
    case NimbarSystemColor::Gray: return QColor(128, 128, 128);
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return QColor(128, 128, 128);
}

QColor nimbarBackground(bool light) { return light ? QColor(Qt::white) : QColor(Qt::black); }

QColor nimbarStateColor(const NimbarColors& colors, std::string_view phase) {
  if (phase == "rest" || phase == "breakEnd") return colors.cyan;
  if (phase == "interrupted") return colorFromHex(0x8E8E93);  // the system gray
  return colors.green;
}

QColor nimbarTaskColor(const NimbarTask& task) {
  const auto& colors = nimbarColors();
  if (task.overdue.value_or(false)) return colors.red;
  const QColor cycle[] = {colors.purple, colors.blue, colors.green, colors.orange};
  // The mask keeps the low two bits, which fits a table of exactly four entries. An empty id keeps
  // the hash's start value 7, and 7 & 3 = 3 picks orange.
  return cycle[hash(task.id) & 3u];
}

}  // namespace nimbar
