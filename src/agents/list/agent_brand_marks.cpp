/*
 * Holds the path texts of the logo marks and picks them by brand kind or web site. Simple marks
 * are constants that several brands share, returned as pointers that stay valid and can serve as
 * cache keys. The composite marks are put together as strings, because their ellipses are computed
 * by agentEllipseText. Every text keeps to what agentLogoPath reads: absolute M, L, C and Z
 * commands in a box of 24 with y down.
 */
#include "agents/list/agent_brand_marks.h"

#include <QString>

#include <map>

namespace nimbar {

namespace {

// Our own simple marks, one shape family each.
constexpr const char* kRing = "M12 2 C17.52 2 22 6.48 22 12 C22 17.52 17.52 22 12 22 C6.48 22 2 17.52 2 12 C2 6.48 6.48 2 12 2 Z "
                              "M12 6 C8.69 6 6 8.69 6 12 C6 15.31 8.69 18 12 18 C15.31 18 18 15.31 18 12 C18 8.69 15.31 6 12 6 Z";
// A circle of radius 9 around 12,12. The control points lie 4.97 from the axis points, which is 9
// * 0.5523, the usual factor for a quarter circle drawn as one cubic.
constexpr const char* kDisc = "M12 3 C16.97 3 21 7.03 21 12 C21 16.97 16.97 21 12 21 C7.03 21 3 16.97 3 12 C3 7.03 7.03 3 12 3 Z";
constexpr const char* kStar = "M12 1 L14 9 L21.5 5.5 L16 11 L23 12 L16 13 L21.5 18.5 L14 15 L12 23 L10 15 L2.5 18.5 L8 13 L1 12 "
                              "L8 11 L2.5 5.5 L10 9 Z";
// The outer hexagon runs clockwise and the inner one the other way, so the middle stays open under
// either fill rule. The diamond and the triangle are built alike.
constexpr const char* kHexRing = "M12 1.5 L21.1 6.75 L21.1 17.25 L12 22.5 L2.9 17.25 L2.9 6.75 Z "
                                 "M12 6 L6.8 9 L6.8 15 L12 18 L17.2 15 L17.2 9 Z";
constexpr const char* kSparkle = "M12 1 C12.8 7.2 16.8 11.2 23 12 C16.8 12.8 12.8 16.8 12 23 C11.2 16.8 7.2 12.8 1 12 "
                                 "C7.2 11.2 11.2 7.2 12 1 Z";
constexpr const char* kDiamond = "M12 1.5 L22.5 12 L12 22.5 L1.5 12 Z M12 7.5 L7.5 12 L12 16.5 L16.5 12 Z";
// The corners have a radius of 4 and, unlike kTile, the shape keeps a margin of 2 on each side.
constexpr const char* kSquare = "M6 2 L18 2 C20.2 2 22 3.8 22 6 L22 18 C22 20.2 20.2 22 18 22 L6 22 C3.8 22 2 20.2 2 18 "
                                "L2 6 C2 3.8 3.8 2 6 2 Z";
constexpr const char* kTriangle = "M12 2 L22.5 21 L1.5 21 Z M12 9 L7.5 17.5 L16.5 17.5 Z";
constexpr const char* kChevron = "M3 4 L11 4 L20 12 L11 20 L3 20 L12 12 Z";
constexpr const char* kPlus = "M9 2 L15 2 L15 9 L22 9 L22 15 L15 15 L15 22 L9 22 L9 15 L2 15 L2 9 L9 9 Z";
constexpr const char* kBars = "M3 3 L7 3 L7 21 L3 21 Z M10 7 L14 7 L14 21 L10 21 Z M17 11 L21 11 L21 21 L17 21 Z";
constexpr const char* kWave = "M2 14 C5 6 9 6 12 12 C15 18 19 18 22 10 L22 16 C19 24 15 24 12 18 C9 12 5 12 2 20 Z";
// A disc of radius 4 for laying over another shape. Inside kRing, whose opening has a radius of 6,
// it leaves a gap of 2 all round.
constexpr const char* kInner = "M12 8 C14.21 8 16 9.79 16 12 C16 14.21 14.21 16 12 16 C9.79 16 8 14.21 8 12 C8 9.79 9.79 8 12 8 Z";
// Boxes filling the whole 24 box: a circle, a tile with corners of 5 and of
// 5.2, a plain square.
constexpr const char* kFullCircle = "M12 0 C18.627 0 24 5.373 24 12 C24 18.627 18.627 24 12 24 C5.373 24 0 18.627 0 12 "
                                    "C0 5.373 5.373 0 12 0 Z";
// The control points follow from the corner radius: 5 - 5 * 0.5523 gives 2.239, and for kWideTile
// 5.2 - 5.2 * 0.5523 gives 2.328. A new radius needs new control points as well.
constexpr const char* kTile = "M5 0 L19 0 C21.761 0 24 2.239 24 5 L24 19 C24 21.761 21.761 24 19 24 L5 24 "
                              "C2.239 24 0 21.761 0 19 L0 5 C0 2.239 2.239 0 5 0 Z";
constexpr const char* kWideTile = "M5.2 0 L18.8 0 C21.672 0 24 2.328 24 5.2 L24 18.8 C24 21.672 21.672 24 18.8 24 "
                                  "L5.2 24 C2.328 24 0 21.672 0 18.8 L0 5.2 C0 2.328 2.328 0 5.2 0 Z";
constexpr const char* kFullSquare = "M0 0 L24 0 L24 24 L0 24 Z";
// An arch standing on two legs.
constexpr const char* kArch = "M1.5 21.5 C3.5 21.5 6.5 3 12 3 C17.5 3 20.5 21.5 22.5 21.5 L18.5 21.5 C17 21.5 15 9.5 12 9.5 "
                              "C9 9.5 7 21.5 5.5 21.5 Z";
// Both circles run clockwise here, unlike those of kRing. The opening therefore depends on the
// odd-even rule that agentLogoPath leaves in place; under the non-zero rule the globe would become
// a solid disc.
constexpr const char* kGlobe = "M12 2 C17.52 2 22 6.48 22 12 C22 17.52 17.52 22 12 22 C6.48 22 2 17.52 2 12 C2 6.48 6.48 2 12 2 Z "
                               "M12 4.5 C16.14 4.5 19.5 7.86 19.5 12 C19.5 16.14 16.14 19.5 12 19.5 C7.86 19.5 4.5 16.14 4.5 12 "
                               "C4.5 7.86 7.86 4.5 12 4.5 Z";

}  // namespace

// Web and generic are the kinds without an entry, and agentVectorLogo deals with them before
// asking. A new kind left out of the map would get "" and so an empty path.
const char* agentBrandMarkText(AgentBrand::Kind kind) {
  using K = AgentBrand::Kind;
  static const std::map<K, const char*> marks = {
      {K::claude, kStar},     {K::openai, kHexRing},    {K::gemini, kSparkle},  {K::codebuddy, kSquare},
      {K::workbuddy, kFullCircle},  {K::pi, kBars},           {K::kimi, kDiamond},    {K::qwen, kHexRing},
      {K::qwenwork, kWideTile}, {K::qoder, kRing},      {K::qoderwork, kTile},  {K::zai, kChevron},
      {K::devin, kTriangle},  {K::copilot, kRing},      {K::kiro, kDiamond},    {K::grok, kChevron},
      {K::trae, kBars},       {K::antigravity, kArch}, {K::mistral, kBars},  {K::deepseek, kWave},
      {K::amp, kTriangle},    {K::cursor, kDiamond},    {K::opencode, kSquare}, {K::factory, kPlus},
      {K::codewhale, kWave},  {K::mimo, kRing},         {K::gajae, kFullSquare},    {K::hermes, kStar}};
  auto it = marks.find(kind);
  return it == marks.end() ? "" : it->second;
}

// Later layers cover earlier ones, so the small inner disc has to follow the shape it sits on. For
// kiro the order is square, disc, inner disc; turned round, the square would hide both.
std::vector<AgentLayerText> agentBrandLayerTexts(AgentBrand::Kind kind) {
  using K = AgentBrand::Kind;
  switch (kind) {
    case K::kimi: return {{0x1783FF, kDiamond}, {std::nullopt, kInner}};
    case K::qwenwork: return {{0x1DCA63, kWideTile}, {0xFBFEFC, kInner}};
    case K::qoder: return {{0x2ADB5C, kRing}, {std::nullopt, kInner}};
    case K::devin: return {{0x3969CA, kTriangle}, {0x21C19A, kInner}, {0x0294DE, kChevron}};
    case K::kiro: return {{0x9046FF, kSquare}, {0xFFFFFF, kDisc}, {0x000000, kInner}};
    case K::mistral:
      // Each band starts where the one above ends, at 3, 7, 11, 15 and 19, and the last is 3 high,
      // so together they fill y from 3 to 22 without a gap.
      return {{0xFFD700, "M3 3 L21 3 L21 7 L3 7 Z"}, {0xFFAF00, "M3 7 L21 7 L21 11 L3 11 Z"},
              {0xFF8205, "M3 11 L21 11 L21 15 L3 15 Z"}, {0xFA500F, "M3 15 L21 15 L21 19 L3 19 Z"},
              {0xE10500, "M3 19 L21 19 L21 22 L3 22 Z"}};
    default: return {};
  }
}

std::string agentEllipseText(double cx, double cy, double rx, double ry) {
  constexpr double k = 0.5523;  // a quarter ellipse as one cubic
  // QString::number writes a decimal point in every locale, and 'f' never writes an exponent,
  // whose letter agentLogoPath would take for a command.
  auto n = [](double v) { return QString::number(v, 'f', 3).toStdString(); };
  const double kx = k * rx, ky = k * ry;
  return "M" + n(cx) + " " + n(cy - ry) + " C" + n(cx + kx) + " " + n(cy - ry) + " " + n(cx + rx) + " " + n(cy - ky) +
         " " + n(cx + rx) + " " + n(cy) + " C" + n(cx + rx) + " " + n(cy + ky) + " " + n(cx + kx) + " " + n(cy + ry) +
         " " + n(cx) + " " + n(cy + ry) + " C" + n(cx - kx) + " " + n(cy + ry) + " " + n(cx - rx) + " " + n(cy + ky) +
         " " + n(cx - rx) + " " + n(cy) + " C" + n(cx - rx) + " " + n(cy - ky) + " " + n(cx - kx) + " " + n(cy - ry) +
         " " + n(cx) + " " + n(cy - ry) + " Z";
}

// Builds the strings afresh on each call; agentCompositeMarks calls it once and keeps the parsed
// paths.
AgentCompositeTexts agentCompositeTexts() {
  AgentCompositeTexts t;
  t.codebuddyBadge = kTile;
  // A cat's head with a visor cut out of it (drawn the other way round, so
  // the badge shows through under the non-zero rule), and two eyes in it.
  t.codebuddyCat = "M5 8 L8 4.5 L10.5 7 L13.5 7 L16 4.5 L19 8 L19 15 C19 18 16.5 20 12 20 C7.5 20 5 18 5 15 Z "
                   "M7.5 10 L7.5 15 L16.5 15 L16.5 10 Z";
  // Both eyes lie within the visor, which spans x 7.5 to 16.5 and y 10 to 15, so moving the visor
  // means moving them too.
  t.codebuddyEyes = "M9.8 11.2 L11 11.2 L11 13.8 L9.8 13.8 Z M13 11.2 L14.2 11.2 L14.2 13.8 L13 13.8 Z";
  // A speech bubble in the upper left.
  t.workbuddyLogo = "M12 3 C16.97 3 20 6 20 10.5 C20 14.5 17 17 12.5 17 L7 17 C5 17 4 16 4 14 L4 10.5 "
                    "C4 6 7.03 3 12 3 Z";
  // A green tile with two eyes and a smile.
  const std::string eyeL = agentEllipseText(8.5, 10, 3.2, 3.2), pupilL = agentEllipseText(8.5, 10, 1.5, 1.5);
  const std::string eyeR = agentEllipseText(15.5, 10, 3.2, 3.2), pupilR = agentEllipseText(15.5, 10, 1.5, 1.5);
  // Each black pupil follows its own white eye. Drawn first, a pupil of radius 1.5 would vanish
  // under the white of radius 3.2.
  t.qoderworkLayers = {{0x2ADB5C, kTile}, {0xFFFFFF, eyeL}, {0x000000, pupilL}, {0xFFFFFF, eyeR}, {0x000000, pupilR}};
  // Has no Z on purpose: closing it would add a straight line from 18,12.8 back to 7,15 to the
  // stroke.
  t.qoderworkLoop = "M7 15 C8.2 17 9.8 18 12 18 C14.2 18 15.8 17 17 15 C17.5 14.2 17.8 13.5 18 12.8";
  // The arch, lit by soft patches: green on the left leg, blue on the right,
  // red and yellow over the top.
  const std::string leftLeg = agentEllipseText(4, 18, 3, 5);
  // The list order is kept when the texts are parsed, and the left leg's patch is in it twice, so
  // both entries reach the finished marks. By the rim rule of AgentSoftGlow, its blur of 4.591
  // means a rim 9.182 wide, more than the 6 units the ellipse is across.
  t.antigravityGlows = {{0xFFE432, 1.117, agentEllipseText(12, 4.5, 3, 2)},
                        {0xFC413D, 5.4, agentEllipseText(12, 6, 6, 3)},
                        {0x00B95C, 4.591, leftLeg},
                        {0x00B95C, 4.591, leftLeg},
                        {0x00B95C, 4.591, agentEllipseText(6.5, 12, 2.5, 4)},
                        {0x3186FF, 4.363, agentEllipseText(20, 18, 3, 5)},
                        {0xFBBC04, 3.954, agentEllipseText(8.5, 7.5, 2, 2)},
                        {0x3186FF, 3.531, agentEllipseText(17.5, 12, 2.5, 4)},
                        {0x749BFF, 3.159, agentEllipseText(16, 6.5, 2.5, 2)},
                        {0xFC413D, 2.669, agentEllipseText(12, 3.5, 2, 1.2)},
                        {0xFFEE48, 3.303, agentEllipseText(10.5, 4.5, 1.5, 1.2)}};
  return t;
}

// An empty site must stay out of this map, because agentWebLogo asks for it to learn which pointer
// is the fallback. Sites such as "claude" and "kimi" are missing since agentWebBrand gives them a
// tool's kind instead.
const char* agentWebMarkText(const std::string& site) {
  static const std::map<std::string, const char*> marks = {
      {"grok", kChevron}, {"deepseek", kWave},   {"doubao", kDisc},     {"qwen", kHexRing},
      {"perplexity", kPlus}, {"mistral", kBars}, {"aistudio", kSparkle}};
  auto it = marks.find(site);
  return it == marks.end() ? kGlobe : it->second;
}

}  // namespace nimbar
