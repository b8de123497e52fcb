#include "settings/settings_status_colors.h"

#include "agents/list/agent_status_text.h"
#include "core/colors.h"

#include <QColor>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace nimbar {
namespace {

// Trims spaces and tabs (not line breaks) and lower-cases.
std::string tidy(const std::string& part) {
  size_t begin = part.find_first_not_of(" \t");
  size_t end = part.find_last_not_of(" \t");
  std::string out = begin == std::string::npos ? "" : part.substr(begin, end - begin + 1);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find(at, start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) out.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

bool isStatusKey(const std::string& key) {
  const auto& keys = agentStatusColorKeys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

int channel(float value) { return std::clamp(int(std::lround(value * 255)), 0, 255); }

}  // namespace

const std::map<std::string, std::string>& nimbarStatusDefaultColors() {
  static const std::map<std::string, std::string> colors = {
      {"working", "#e6e6e6"}, {"ready", "#4a8dff"},  {"waiting", "#ff9233"},
      {"question", "#ff9233"}, {"failed", "#ff6246"}, {"idle", "#8e8e93"},
  };
  return colors;
}

std::map<std::string, std::string> nimbarStatusColors(const std::string& text) {
  std::map<std::string, std::string> out;
  for (const auto& piece : split(text, ',')) {
    const size_t eq = piece.find('=');
    std::vector<std::string> parts;
    for (const auto& part : {piece.substr(0, eq), eq == std::string::npos ? "" : piece.substr(eq + 1)})
      if (!part.empty()) parts.push_back(tidy(part));
    if (parts.size() != 2 || !isStatusKey(parts[0]) || !nimbarHexColor(parts[1])) continue;
    out[parts[0]] = parts[1];
  }
  return out;
}

std::string nimbarStatusColorsText(const std::map<std::string, std::string>& colors) {
  std::string out;
  for (const auto& key : agentStatusColorKeys()) {
    const auto it = colors.find(key);
    if (it == colors.end()) continue;
    out += (out.empty() ? "" : ",") + key + "=" + it->second;
  }
  return out;
}

std::optional<std::string> nimbarHexString(const QColor& color) {
  if (!color.isValid()) return std::nullopt;
  const QColor rgb = color.toRgb();
  if (!rgb.isValid()) return std::nullopt;
  // Extended-range components would print as more than two digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(rgb.redF()), channel(rgb.greenF()),
                channel(rgb.blueF()));
  return std::string(text);
}

}  // namespace nimbar
