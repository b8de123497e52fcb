#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// One changed line of a diff preview.
struct AgentDiffLine {
  std::string text;  // the line without its sign
  char sign = '+';   // '+' added, '-' removed
  bool operator==(const AgentDiffLine&) const = default;
};

// The changed lines of a file-editing tool call (no context lines).
struct AgentDiffPreview {
  int added = 0;    // all added lines, also those cut from `lines`
  int removed = 0;  // all removed lines
  std::vector<AgentDiffLine> lines;  // at most agentDiffMaxLines
  std::string file;  // last path component, a list of patch files, or empty
  bool operator==(const AgentDiffPreview&) const = default;
};

inline constexpr int agentDiffMaxLines = 400;
// The line diff gives up on a changed middle larger than this many cells.
inline constexpr std::size_t agentDiffMaxCells = 160'000;
// A write is compared with a file on disk only below this size.
inline constexpr long long agentWritePreviewMaxBytes = 512'000;

// The lines of a text split at "\n"; a trailing line feed adds no line and
// an empty text has none.
std::vector<std::string> agentDiffTextLines(const std::string& text);

// The changed lines between two line arrays: common prefix and suffix
// dropped, then a longest-common-subsequence walk (removals win ties), or
// all old lines removed then all new added when the middle is larger than
// agentDiffMaxCells. `lines` is not cut.
AgentDiffPreview agentLineDiff(const std::vector<std::string>& before,
                               const std::vector<std::string>& after);

// The text of the regular file at an absolute `path` when it is smaller
// than agentWritePreviewMaxBytes and valid UTF-8; none for anything else
// (relative path, missing, FIFO, device, directory, too large). Never
// blocks on a FIFO or reads an endless device.
std::optional<std::string> agentReadWriteTarget(const std::string& path);

// The diff preview of a file-editing tool call ("Edit", "replace",
// "MultiEdit", "Write", "write_file", "apply_patch"); none for any other
// tool. A write reads the current file through agentReadWriteTarget.
std::optional<AgentDiffPreview> agentDiffPreview(const std::string& tool, const nlohmann::json& input);

}  // namespace nimbar
