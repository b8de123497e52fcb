#pragma once

// Layout sizes of the agents tab, in points (one point is one
// device-independent pixel), and the timings of its moving pieces.

namespace nimbar {

// Tab and list.
inline constexpr double agentListMaxHeight = 512;  // 522 minus the 10-point bottom padding
inline constexpr double agentListMinHeight = 110;
inline constexpr double agentPanelMaxHeight = 560;
inline constexpr double agentFooterRowHeight = 26;
inline constexpr double agentRequestHeaderHeight = 50;
inline constexpr double agentRowLineHeight = 18;
inline constexpr double agentRowLineSpacing = 4;
inline constexpr double agentSubagentLineHeight = 14;
inline constexpr int agentComposerMaxLines = 6;
inline constexpr double agentCleanupCardHeight = 132;
inline constexpr double agentRowInset = 10;
inline constexpr double agentListRowGap = 2;
inline constexpr double agentCardSpacing = 8;
inline constexpr double agentNoticeHeight = 84;  // Codex trust notice, status-line offer
inline constexpr double agentEmptyStateHeight = 64;
inline constexpr double agentExpandedHeadHeight = 28;
inline constexpr double agentLaunchComposerHeight = 82;
inline constexpr double agentTranscriptDefaultHeight = 260;
inline constexpr double agentDragThreshold = 6;
inline constexpr double agentDragClickQuiet = 0.3;  // seconds a click is ignored after a drag

// Row.
inline constexpr double agentRowGap = 14;
inline constexpr double agentCursorGap = 6;
inline constexpr double agentRowAvatar = 26;
inline constexpr double agentRowAvatarPx = 1.5;
inline constexpr double agentCursorWidth = 22;
inline constexpr double agentExpandButtonWidth = 16;
inline constexpr double agentArchiveButtonWidth = 16;
inline constexpr double agentRowTopPadding = 8.5;
inline constexpr double agentStepPromptHeight = 26;
inline constexpr double agentRowExpandedInkOpacity = 0.06;
// The desktop-access notice under a row.
inline constexpr double agentAccessNoticeTitleHeight = 18;
inline constexpr double agentAccessNoticeLineHeight = 16;  // the detail and each parameter line
inline constexpr double agentAccessNoticeLineGap = 2;      // between parameter lines
inline constexpr double agentAccessNoticeGap = 6;          // title, detail and parameter block
inline constexpr double agentAccessNoticeBlockPadding = 7;
inline constexpr double agentAccessNoticeBottom = 8;
inline constexpr double agentRowTextStart = agentRowInset + agentRowAvatar + agentCursorWidth + agentRowGap;  // 72

// Cursor, avatar and badges.
inline constexpr double agentCursorBox = 16;
inline constexpr double agentSpinnerLine = 3;
inline constexpr double agentSpinnerRadius = 5.5;
inline constexpr double agentSpinnerArcSpan = 112.5;
inline constexpr double agentSpinnerTrack = 0.18;
inline constexpr double agentSpinnerPeriod = 1.76;
inline constexpr double agentCursorBlinkOn = 0.6;
inline constexpr double agentCursorBlinkOff = 0.6;
inline constexpr double agentAppBadgeSize = 13;

// Redraw intervals (seconds).
inline constexpr double agentBusyFrame = 0.04;
inline constexpr double agentBlinkFrame = 0.1;
inline constexpr double agentRestFrame = 60;
inline constexpr double agentTimeTagFrame = 30;

// Zoom gestures.
inline constexpr double agentPinchExpandThreshold = 0.15;
inline constexpr double agentPinchCollapseThreshold = 0.13;
inline constexpr double agentWheelZoomThreshold = 40;
inline constexpr double agentWheelZoomQuiet = 0.4;

}  // namespace nimbar
