#pragma once

// Layout sizes of the opened session's transcript rows, in points.
namespace nimbar {

// User bubble.
inline constexpr double agentBubbleFontPt = 12;
inline constexpr double agentBubblePaddingX = 10;
inline constexpr double agentBubblePaddingY = 6;
inline constexpr double agentBubbleRadius = 10;
inline constexpr double agentBubbleFill = 0.10;   // ink opacity
inline constexpr double agentBubbleSpacerShare = 0.2;  // of the row width, before the bubble

// Tool lines (a single call, and the calls of an open group).
inline constexpr double agentToolLineFontPt = 10.5;
inline constexpr double agentToolLineInset = 12;
inline constexpr double agentToolGroupLineInset = 20;
inline constexpr double agentToolGroupHeaderInset = 11;
inline constexpr double agentToolGroupFontPt = 11.5;
inline constexpr double agentToolGroupChevronPt = 8.5;
inline constexpr double agentToolGroupSpacing = 4;

// Thinking row.
inline constexpr double agentThinkingHeight = 18;
inline constexpr double agentThinkingSpacing = 6;
inline constexpr double agentThinkingSpinnerBox = 12;
inline constexpr double agentThinkingSpinnerScale = 0.55;
inline constexpr double agentThinkingTextPt = 11.5;
inline constexpr double agentThinkingTimePt = 10.5;
inline constexpr double agentThinkingDetailPt = 11;

// Cards in the transcript: task list and next-step box.
inline constexpr double agentRowCardPadding = 10;
inline constexpr double agentRowCardRadius = 9;
inline constexpr double agentRowCardStroke = 0.14;  // ink opacity
inline constexpr double agentTaskListSpacing = 6;
inline constexpr double agentTaskStepSpacing = 7;
inline constexpr double agentTaskStepIconPt = 11;
inline constexpr double agentTaskStepFontPt = 12;
inline constexpr double agentTaskStaleFontPt = 11;
inline constexpr double agentNextStepSpacing = 8;
inline constexpr double agentNextStepFontPt = 12;
inline constexpr double agentNextStepNotePt = 10.5;
inline constexpr double agentNextStepButtonPt = 11.5;
inline constexpr double agentNextStepButtonHeight = 22;
inline constexpr double agentNextStepButtonPadding = 9;
inline constexpr double agentNextStepButtonRadius = 6;
inline constexpr double agentNextStepButtonGap = 6;
inline constexpr double agentNextStepDimmed = 0.4;
inline constexpr double agentNextStepSpinnerScale = 0.7;

// A small spinner at scale 1 (the platform's small control).
inline constexpr double agentSmallSpinnerSize = 16;

// Hidden-sessions note.
inline constexpr double agentHiddenNoteFontPt = 11;

// Desktop-access notice.
inline constexpr double agentAccessNoticeTitlePt = 12;
inline constexpr double agentAccessNoticeLinePt = 11.5;
inline constexpr double agentAccessNoticeTagGap = 8;

}  // namespace nimbar
