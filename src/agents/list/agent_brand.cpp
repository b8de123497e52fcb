/*
 * Turns the source string of an agent session into what its logo needs: a kind, a colour, a vector
 * path with its side, colour layers and motion. A source first becomes an AgentBrand, and the
 * later steps work from that value or from its site. Mark texts go through agentLogoPath and are
 * kept behind one lock in cachedPath, while the composite marks, the prompt glyph and the tables
 * are function-local statics built on first use. Where no colour is listed for a brand or site,
 * the theme foreground stands in.
 */
#include "agents/list/agent_brand.h"

#include "agents/list/agent_brand_marks.h"
#include "core/gui/colors.h"

#include <QPainterPathStroker>
#include <QString>

#include <cmath>
#include <map>
#include <mutex>

namespace nimbar {

namespace {

using K = AgentBrand::Kind;

// Several ids lead to a kind of another name, and "pi" and "omp" share one. agentBrand scans from
// the top and takes the first match, so an id entered twice would keep its earlier kind.
const std::vector<std::pair<const char*, K>>& sourceTable() {
  static const std::vector<std::pair<const char*, K>> table = {
      {"claude", K::claude},     {"codex", K::openai},   {"gemini", K::gemini},     {"codebuddy", K::codebuddy},
      {"workbuddy", K::workbuddy}, {"pi", K::pi},        {"kimi", K::kimi},         {"omp", K::pi},
      {"qwen", K::qwen},         {"qwenwork", K::qwenwork}, {"qoder", K::qoder},    {"qoderwork", K::qoderwork},
      {"zcode", K::zai},         {"devin", K::devin},    {"copilot", K::copilot},   {"kiro", K::kiro},
      {"grok", K::grok},         {"trae", K::trae},      {"antigravity", K::antigravity}, {"vibe", K::mistral},
      {"dsh", K::deepseek},      {"amp", K::amp},        {"cursor", K::cursor},     {"opencode", K::opencode},
      {"droid", K::factory},     {"codewhale", K::codewhale}, {"mimo", K::mimo},    {"gajae", K::gajae},
      {"hermes", K::hermes}};
  return table;
}

// Web brands never get their side here, because agentVectorLogo hands them to agentWebLogo first.
// A kind added to the enum without a case gets 16.
double sideOf(K kind) {
  switch (kind) {
    case K::claude: case K::codebuddy: case K::workbuddy: case K::kimi: case K::qoderwork: case K::deepseek:
    case K::gajae: case K::hermes: return 17;
    case K::openai: case K::zai: case K::trae: case K::mistral: case K::amp: case K::opencode: case K::factory:
    case K::mimo: return 15;
    case K::gemini: return 13;
    case K::generic: return 14;
    default: return 16;
  }
}

// Parsed once per text, kept for the life of the process.
QPainterPath cachedPath(const char* text) {
  // Held across the lookup, the parse and the insert, so two threads can't change the map at once
  // or parse the same text twice.
  static std::mutex lock;
  // The key is the address of the text, not its letters. Callers must pass text that stays at one
  // address for good, such as the constants in agent_brand_marks.cpp; the address of a temporary
  // string could be reused and bring back another text's path.
  static std::map<const char*, QPainterPath> paths;
  std::lock_guard guard(lock);
  auto it = paths.find(text);
  if (it == paths.end()) it = paths.emplace(text, agentLogoPath(text)).first;
  return it->second;
}

QColor themeForeground() { return nimbarColors().fg.value_or(QColor(Qt::white)); }

}  // namespace

// Four sites share a kind with a tool and leave the site empty, so "web:chatgpt" compares equal to
// the brand of "codex". Other sites keep their name, and a bare "web:" gives a web brand with an
// empty site.
std::optional<AgentBrand> agentWebBrand(const std::string& source) {
  if (!source.starts_with("web:")) return std::nullopt;
  const std::string site = source.substr(4);
  if (site == "chatgpt") return AgentBrand{K::openai, ""};
  if (site == "claude") return AgentBrand{K::claude, ""};
  if (site == "gemini") return AgentBrand{K::gemini, ""};
  if (site == "kimi") return AgentBrand{K::kimi, ""};
  return AgentBrand{K::web, site};
}

AgentBrand agentBrand(const std::string& source) {
  for (const auto& [id, kind] : sourceTable())
    if (source == id) return {kind, ""};
  return agentWebBrand(source).value_or(AgentBrand{});
}

QColor agentWebBrandColor(const std::string& site) {
  static const std::map<std::string, uint32_t> colors = {
      {"deepseek", 0x4D6BFE}, {"doubao", 0x1E37FC}, {"qwen", 0x615CED}, {"perplexity", 0x22B8CD}, {"mistral", 0xFA520F}};
  if (auto it = colors.find(site); it != colors.end()) return colorFromHex(it->second);
  return themeForeground();
}

// A web brand is coloured by its site, so it has to be told apart before the lookup by kind.
QColor agentBrandColor(const AgentBrand& brand) {
  static const std::map<K, uint32_t> colors = {
      {K::claude, 0xD97757}, {K::gemini, 0x3186FF}, {K::codebuddy, 0x6C4DFF}, {K::workbuddy, 0x0EC8A9},
      {K::qwen, 0x082DFF},   {K::kiro, 0x9046FF},   {K::trae, 0x32F08C},      {K::mistral, 0xFA520F},
      {K::deepseek, 0x4D6BFE}, {K::amp, 0xF34E3F}, {K::mimo, 0xFF8545}};
  if (brand.kind == K::web) return agentWebBrandColor(brand.site);
  if (auto it = colors.find(brand.kind); it != colors.end()) return colorFromHex(it->second);
  return themeForeground();
}

QPainterPath agentLogoPath(const std::string& text) {
  QString spaced;
  // Sets each letter apart with spaces, so that "M12 2" splits into M, 12 and 2. This also breaks
  // up an exponent: "1e5" becomes three tokens and can't be read as a number, so coordinates must
  // be in plain decimal form.
  for (const QChar c : QString::fromStdString(text)) {
    if (c.isLetter()) spaced += QString(' ') + c + ' ';
    else spaced += c;
  }
  const QStringList tokens = spaced.split(' ', Qt::SkipEmptyParts);
  QPainterPath path;
  qsizetype i = 0;
  // Reads n numbers after a command; false when one is missing or unreadable.
  auto numbers = [&](int n, double* out) {
    for (int k = 0; k < n; ++k) {
      bool ok = false;
      // The bounds test comes first, and past the end ok stays false, so a text cut short fails in
      // the same way as an unreadable number.
      out[k] = i + 1 + k < tokens.size() ? tokens[i + 1 + k].toDouble(&ok) : 0;
      if (!ok) return false;
    }
    // Steps over the command and its numbers, and only on success. After a failure i still points
    // at the command, so the caller has to leave the loop or it would read the same token forever.
    i += n + 1;
    return true;
  };
  while (i < tokens.size()) {
    double v[6];
    const QString& t = tokens[i];
    if (t == "M" || t == "L") {
      if (!numbers(2, v)) break;
      if (t == "M") path.moveTo(v[0], v[1]);
      else path.lineTo(v[0], v[1]);
    } else if (t == "C") {
      if (!numbers(6, v)) break;
      path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
    } else {
      path.closeSubpath();
      // Moves on by one token, so a coordinate left over after a command closes the subpath too.
      // One letter therefore can't serve several points: each L needs its own pair.
      ++i;
    }
  }
  return path;
}

QPainterPath agentPromptPath(bool cursor) {
  QPainterPath line;
  line.moveTo(132.0 / 35, 102.0 / 35);
  line.lineTo(300.0 / 35, 270.0 / 35);
  line.lineTo(132.0 / 35, 438.0 / 35);
  if (cursor) {
    line.moveTo(522.0 / 35, 438.0 / 35);
    // The round cap adds half the pen width, so the underscore ends at 22.8 + 1.2 = 24, the right
    // edge of the box.
    line.lineTo(22.8, 438.0 / 35);
  }
  QPainterPathStroker stroker;
  stroker.setWidth(2.4);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  stroker.setMiterLimit(10);
  // Simplifying merges the overlapping parts of the stroke into an outline whose edges don't
  // cross.
  return stroker.createStroke(line).simplified();
}

// Sites without a mark of their own all get the same fallback pointer, which is also what an empty
// site yields. Comparing the pointers detects that fallback and gives it a side of 15.
AgentVectorLogo agentWebLogo(const std::string& site) {
  const double side = site == "mistral" || site == "perplexity" ? 15 : 16;
  const char* text = agentWebMarkText(site);
  return {cachedPath(text), text == agentWebMarkText("") ? 15.0 : side};
}

// Web and generic must be handled before the last line, since agentBrandMarkText has no entry for
// them and its empty text would give an empty path.
AgentVectorLogo agentVectorLogo(const AgentBrand& brand) {
  if (brand.kind == K::web) return agentWebLogo(brand.site);
  if (brand.kind == K::generic) {
    static const QPainterPath prompt = agentPromptPath(true);
    return {prompt, sideOf(K::generic)};
  }
  return {cachedPath(agentBrandMarkText(brand.kind)), sideOf(brand.kind)};
}

// An empty list becomes nullopt, so a list that is returned holds at least one layer, in drawing
// order.
std::optional<std::vector<AgentColorLayer>> agentColorLayers(const AgentBrand& brand) {
  const auto texts = agentBrandLayerTexts(brand.kind);
  if (texts.empty()) return std::nullopt;
  std::vector<AgentColorLayer> layers;
  for (const auto& layer : texts) layers.push_back({layer.color, cachedPath(layer.path)});
  return layers;
}

AgentLogoMotion agentLogoMotion(const AgentBrand& brand, AgentStatus status, double time, bool animated) {
  if (!animated || !agentBusy(status)) return {};
  // Halving the time doubles every period below, so one breath lasts 2.88 s in place of 1.44 s.
  const double t = status == AgentStatus::compacting ? time / 2 : time;
  switch (brand.kind) {
    // The scale starts at 1, falls to 0.86 at t = 0.72 and is back at 1 at t = 1.44.
    case K::claude: return {1 - 0.14 * (0.5 - 0.5 * std::cos(2 * M_PI * t / 1.44)), 0};
    // One turn takes 3 s here and 10.8 s for gemini; fmod keeps the angle below 360 however long
    // the clock has run.
    case K::openai: return {1, std::fmod(t * 120, 360)};
    case K::gemini: return {1, std::fmod(t * 100 / 3, 360)};
    default: return {};
  }
}

bool agentPromptCursorShown(AgentStatus status, double time, bool animated) {
  if (!animated || !agentBusy(status)) return true;
  // Counts half seconds and shows the even ones: 0.3 s gives 0 and is shown, 0.7 s gives 1 and is
  // hidden. Compacting doesn't slow this, unlike agentLogoMotion.
  return static_cast<long long>(std::floor(2 * time)) % 2 == 0;
}

const AgentCompositeMarks& agentCompositeMarks() {
  static const AgentCompositeMarks marks = [] {
    const AgentCompositeTexts t = agentCompositeTexts();
    // Parsed paths start with the odd-even rule. Under the non-zero rule a hole appears only where
    // an inner outline runs against the outer one, so the direction of the points in these texts
    // matters.
    auto winding = [](const std::string& text) {
      QPainterPath path = agentLogoPath(text);
      path.setFillRule(Qt::WindingFill);
      return path;
    };
    AgentCompositeMarks m;
    m.codebuddyBadge = winding(t.codebuddyBadge);
    m.codebuddyCat = winding(t.codebuddyCat);
    m.codebuddyEyes = winding(t.codebuddyEyes);
    m.workbuddyLogo = winding(t.workbuddyLogo);
    for (const auto& layer : t.qoderworkLayers) m.qoderworkLayers.push_back({layer.color, winding(layer.path)});
    QPainterPathStroker stroker;
    stroker.setWidth(1.12);
    // Flat caps end the loop exactly at its first and last points.
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    m.qoderworkLoop = stroker.createStroke(agentLogoPath(t.qoderworkLoop));
    m.qoderworkLoop.setFillRule(Qt::WindingFill);
    // Each glow is a single ellipse, which both fill rules fill alike, so the default rule stays.
    for (const auto& glow : t.antigravityGlows) m.antigravityGlows.push_back({glow.color, glow.blur, agentLogoPath(glow.path)});
    return m;
  }();
  return marks;
}

const std::vector<AgentLinearGlow>& geminiLogoGlows() {
  // The last number is a share of the way between the two points: the third glow, with 0.46, has
  // faded out near x = 3.5 + 0.46 * 14 = 9.94.
  static const std::vector<AgentLinearGlow> glows = {{0x08B962, {7, 15.5}, {11, 12}, 1},
                                                     {0xF94543, {8, 5.5}, {11.5, 11}, 1},
                                                     {0xFABC12, {3.5, 13.5}, {17.5, 12}, 0.46}};
  return glows;
}

const std::vector<uint32_t>& gajaeLogoPalette() {
  static const std::vector<uint32_t> palette = {0x9D1B00, 0xE41F00, 0xE95D01, 0xF9930E, 0x6C2601, 0xAC5405,
                                                0x6E0C00, 0x510A00, 0x300A01, 0x0F1108, 0x01AB55, 0x1D5428};
  return palette;
}

// Our own small crab: a round shell in the palette's reds with two eyes,
// built from rows of letters.
const QStringList& gajaeLogoPixels() {
  static const QStringList rows = [] {
    QStringList out;
    for (int y = 0; y < 24; ++y) {
      QString row;
      for (int x = 0; x < 24; ++x) {
        // The centre lies between columns 11 and 12, which makes the shell symmetric. Stretching
        // dy by 1.25 flattens the circle: a radius of 9.5 reaches only 7.6 rows up or down.
        const double dx = x - 11.5, dy = (y - 13.0) * 1.25;
        const double r = std::sqrt(dx * dx + dy * dy);
        QChar c = '.';
        // The tests run from the inside outwards, as each radius also covers the smaller ones.
        // Asking for y > 6 cuts the shell flat on top; without it row 6 would be filled from
        // column 8 to 15.
        if ((y == 4 || y == 5) && (x == 5 || x == 6 || x == 17 || x == 18)) c = 'j';
        else if (r < 6) c = 'b';
        else if (r < 8) c = 'c';
        else if (r < 9.5 && y > 6) c = 'a';
        else if (y >= 20 && (x == 3 || x == 20)) c = 'e';
        row += c;
      }
      out << row;
    }
    return out;
  }();
  return rows;
}

}  // namespace nimbar
