#include "agents/list/agent_brand_marks.h"

#include <map>

namespace nimbar {

namespace {

// Our own simple marks, one shape family each.
constexpr const char* kRing = "M12 2 C17.52 2 22 6.48 22 12 C22 17.52 17.52 22 12 22 C6.48 22 2 17.52 2 12 C2 6.48 6.48 2 12 2 Z "
                              "M12 6 C8.69 6 6 8.69 6 12 C6 15.31 8.69 18 12 18 C15.31 18 18 15.31 18 12 C18 8.69 15.31 6 12 6 Z";
constexpr const char* kDisc = "M12 3 C16.97 3 21 7.03 21 12 C21 16.97 16.97 21 12 21 C7.03 21 3 16.97 3 12 C3 7.03 7.03 3 12 3 Z";
constexpr const char* kStar = "M12 1 L14 9 L21.5 5.5 L16 11 L23 12 L16 13 L21.5 18.5 L14 15 L12 23 L10 15 L2.5 18.5 L8 13 L1 12 "
                              "L8 11 L2.5 5.5 L10 9 Z";
constexpr const char* kHexRing = "M12 1.5 L21.1 6.75 L21.1 17.25 L12 22.5 L2.9 17.25 L2.9 6.75 Z "
                                 "M12 6 L6.8 9 L6.8 15 L12 18 L17.2 15 L17.2 9 Z";
constexpr const char* kSparkle = "M12 1 C12.8 7.2 16.8 11.2 23 12 C16.8 12.8 12.8 16.8 12 23 C11.2 16.8 7.2 12.8 1 12 "
                                 "C7.2 11.2 11.2 7.2 12 1 Z";
constexpr const char* kDiamond = "M12 1.5 L22.5 12 L12 22.5 L1.5 12 Z M12 7.5 L7.5 12 L12 16.5 L16.5 12 Z";
constexpr const char* kSquare = "M6 2 L18 2 C20.2 2 22 3.8 22 6 L22 18 C22 20.2 20.2 22 18 22 L6 22 C3.8 22 2 20.2 2 18 "
                                "L2 6 C2 3.8 3.8 2 6 2 Z";
constexpr const char* kTriangle = "M12 2 L22.5 21 L1.5 21 Z M12 9 L7.5 17.5 L16.5 17.5 Z";
constexpr const char* kChevron = "M3 4 L11 4 L20 12 L11 20 L3 20 L12 12 Z";
constexpr const char* kPlus = "M9 2 L15 2 L15 9 L22 9 L22 15 L15 15 L15 22 L9 22 L9 15 L2 15 L2 9 L9 9 Z";
constexpr const char* kBars = "M3 3 L7 3 L7 21 L3 21 Z M10 7 L14 7 L14 21 L10 21 Z M17 11 L21 11 L21 21 L17 21 Z";
constexpr const char* kWave = "M2 14 C5 6 9 6 12 12 C15 18 19 18 22 10 L22 16 C19 24 15 24 12 18 C9 12 5 12 2 20 Z";
constexpr const char* kInner = "M12 8 C14.21 8 16 9.79 16 12 C16 14.21 14.21 16 12 16 C9.79 16 8 14.21 8 12 C8 9.79 9.79 8 12 8 Z";
constexpr const char* kGlobe = "M12 2 C17.52 2 22 6.48 22 12 C22 17.52 17.52 22 12 22 C6.48 22 2 17.52 2 12 C2 6.48 6.48 2 12 2 Z "
                               "M12 4.5 C16.14 4.5 19.5 7.86 19.5 12 C19.5 16.14 16.14 19.5 12 19.5 C7.86 19.5 4.5 16.14 4.5 12 "
                               "C4.5 7.86 7.86 4.5 12 4.5 Z";

}  // namespace

const char* agentBrandMarkText(AgentBrand::Kind kind) {
  using K = AgentBrand::Kind;
  static const std::map<K, const char*> marks = {
      {K::claude, kStar},     {K::openai, kHexRing},    {K::gemini, kSparkle},  {K::codebuddy, kSquare},
      {K::workbuddy, kDisc},  {K::pi, kBars},           {K::kimi, kDiamond},    {K::qwen, kHexRing},
      {K::qwenwork, kSquare}, {K::qoder, kRing},        {K::qoderwork, kRing},  {K::zai, kChevron},
      {K::devin, kTriangle},  {K::copilot, kRing},      {K::kiro, kDiamond},    {K::grok, kChevron},
      {K::trae, kBars},       {K::antigravity, kSparkle}, {K::mistral, kBars},  {K::deepseek, kWave},
      {K::amp, kTriangle},    {K::cursor, kDiamond},    {K::opencode, kSquare}, {K::factory, kPlus},
      {K::codewhale, kWave},  {K::mimo, kRing},         {K::gajae, kSquare},    {K::hermes, kStar}};
  auto it = marks.find(kind);
  return it == marks.end() ? "" : it->second;
}

std::vector<AgentLayerText> agentBrandLayerTexts(AgentBrand::Kind kind) {
  using K = AgentBrand::Kind;
  switch (kind) {
    case K::kimi: return {{0x1783FF, kDiamond}, {std::nullopt, kInner}};
    case K::qwenwork: return {{0x1DCA63, kSquare}, {0xFBFEFC, kInner}};
    case K::qoder: return {{0x2ADB5C, kRing}, {std::nullopt, kInner}};
    case K::devin: return {{0x3969CA, kTriangle}, {0x21C19A, kInner}, {0x0294DE, kChevron}};
    case K::kiro: return {{0x9046FF, kSquare}, {0xFFFFFF, kDisc}, {0x000000, kInner}};
    case K::mistral:
      return {{0xFFD700, "M3 3 L21 3 L21 7 L3 7 Z"}, {0xFFAF00, "M3 7 L21 7 L21 11 L3 11 Z"},
              {0xFF8205, "M3 11 L21 11 L21 15 L3 15 Z"}, {0xFA500F, "M3 15 L21 15 L21 19 L3 19 Z"},
              {0xE10500, "M3 19 L21 19 L21 22 L3 22 Z"}};
    default: return {};
  }
}

const char* agentWebMarkText(const std::string& site) {
  static const std::map<std::string, const char*> marks = {
      {"grok", kChevron}, {"deepseek", kWave},   {"doubao", kDisc},     {"qwen", kHexRing},
      {"perplexity", kPlus}, {"mistral", kBars}, {"aistudio", kSparkle}};
  auto it = marks.find(site);
  return it == marks.end() ? kGlobe : it->second;
}

}  // namespace nimbar
