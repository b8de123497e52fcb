#pragma once

// Layout sizes of the request cards, in points.
namespace nimbar {

inline constexpr double agentCardButtonHeight = 26;
inline constexpr double agentCardButtonGap = 6;
inline constexpr double agentCardBlockRadius = 6;
inline constexpr double agentCardBlockPadding = 7;
inline constexpr double agentCardPartSpacing = 10;       // between a card's parts
inline constexpr double agentCardBodySpacing = 8;    // between the permission body's rows
inline constexpr double agentCardLabelGap = 12;      // label row of permission and plan cards
inline constexpr double agentCardFieldHeight = 30;   // note, free-text and feedback fields
inline constexpr double agentCardFieldPadding = 10;
inline constexpr double agentExpandedBlockMaxHeight = 300;
inline constexpr double agentCommandFontPt = 11.5;
inline constexpr double agentDiffFontPt = 11;
inline constexpr double agentDiffHeaderHeight = 22;
inline constexpr double agentDiffRowHeight = 16;
inline constexpr double agentDiffPadding = 8;
inline constexpr double agentEditorMaxHeight = 160;
inline constexpr double agentWaitPillHeight = 17;
inline constexpr double agentPlanMaxHeight = 220;
inline constexpr double agentPlanMinHeight = 20;
inline constexpr double agentQuestionBoxSize = 18;
inline constexpr double agentActionIconPt = 11;      // an icon beside a button's title
inline constexpr double agentHeaderChipHeight = 15;

}  // namespace nimbar
