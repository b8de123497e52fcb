/*
 * Works out which lines a file-editing tool call adds and removes, without applying the change.
 * agentDiffPreview picks a builder by tool name. Edits and writes are split into lines and
 * compared by agentLineDiff, while patch lines already carry their signs and are only filtered. A
 * write has no old text in its input, so the current file is read from disk. The line list is cut
 * last, so the counts still cover the whole change.
 */
#include "agents/requests/diff_preview.h"

#include "agents/sources/text_units.h"
#include "core/fd/unique_fd.h"
#include "core/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QStringDecoder>

#include <cerrno>

#include <algorithm>

namespace nimbar {

namespace {

using nlohmann::json;

// A non-object input, a missing key and a value that is not a string all read as empty text, which
// the diffs treat as no lines.
std::string textOf(const json& input, const char* key) {
  if (!input.is_object()) return {};
  const auto it = input.find(key);
  return it != input.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "file_path", or "path" when "file_path" is absent.
std::optional<std::string> pathOf(const json& input) {
  if (!input.is_object()) return std::nullopt;
  auto it = input.find("file_path");
  // The fallback depends on the key being absent: a "file_path" that is not a string gives none,
  // even when "path" is present.
  if (it == input.end()) it = input.find("path");
  if (it == input.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void append(AgentDiffPreview& into, const AgentDiffPreview& part) {
  into.added += part.added;
  into.removed += part.removed;
  into.lines.insert(into.lines.end(), part.lines.begin(), part.lines.end());
}

// Adds the line and its count together, so the totals match the lines until agentDiffPreview cuts
// them.
void pushLine(AgentDiffPreview& diff, const std::string& text, char sign) {
  diff.lines.push_back({text, sign});
  (sign == '+' ? diff.added : diff.removed) += 1;
}

// The walk over the suffix LCS table of the two middles.
void lcsWalk(AgentDiffPreview& diff, const std::string* old, std::size_t m, const std::string* neu,
             std::size_t n) {
  const std::size_t width = n + 1;
  // Cell (i, j) holds the length of the longest common subsequence of old[i..] and neu[j..]. The
  // extra row and column stay 0 as the base case, and the loops run backwards because each cell
  // needs its right and lower neighbours. The caller limits m * n, and so the memory used here.
  std::vector<unsigned> table((m + 1) * width, 0);
  for (std::size_t i = m; i-- > 0;) {
    for (std::size_t j = n; j-- > 0;) {
      table[i * width + j] = old[i] == neu[j]
                                 ? table[(i + 1) * width + j + 1] + 1
                                 : std::max(table[(i + 1) * width + j], table[i * width + j + 1]);
    }
  }
  std::size_t i = 0, j = 0;
  while (i < m && j < n) {
    if (old[i] == neu[j]) {
      // Equal lines are passed over without output. Otherwise the walk drops the line that keeps
      // the longer common rest; with "a" against "b" both rests are 0, so "-a" comes before "+b".
      ++i, ++j;
    } else if (table[(i + 1) * width + j] < table[i * width + j + 1]) {
      pushLine(diff, neu[j++], '+');
    } else {
      pushLine(diff, old[i++], '-');
    }
  }
  // Old lines left once the new side ran out were removed too.
  while (i < m) pushLine(diff, old[i++], '-');
  while (j < n) pushLine(diff, neu[j++], '+');
}

AgentDiffPreview textDiff(const json& input) {
  return agentLineDiff(agentDiffTextLines(textOf(input, "old_string")),
                       agentDiffTextLines(textOf(input, "new_string")));
}

// Each edit is compared on its own and the results are joined in order; elements that aren't
// objects are skipped.
AgentDiffPreview multiEditDiff(const json& input) {
  AgentDiffPreview diff;
  const auto it = input.is_object() ? input.find("edits") : input.end();
  if (it == input.end() || !it->is_array()) return diff;
  for (const auto& edit : *it) {
    if (edit.is_object()) append(diff, textDiff(edit));
  }
  return diff;
}

AgentDiffPreview writeDiff(const json& input) {
  const auto lines = agentDiffTextLines(textOf(input, "content"));
  const auto path = pathOf(input);
  if (path && !path->empty()) {
    // When the file can't be read as text, the write is shown as all additions, as for a new file.
    if (auto current = agentReadWriteTarget(*path)) return agentLineDiff(agentDiffTextLines(*current), lines);
  }
  AgentDiffPreview diff;
  for (const auto& line : lines) pushLine(diff, line, '+');
  return diff;
}

std::vector<std::string> splitAll(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

// Joins the last path components of the files named in the patch headers: "src/x.cpp" and
// "src/y.cpp" give "x.cpp, y.cpp".
std::string patchFiles(const std::vector<std::string>& lines) {
  static const char* const headers[] = {"*** Update File: ", "*** Add File: ", "*** Delete File: "};
  std::string files;
  for (const auto& line : lines) {
    for (const char* header : headers) {
      if (!line.starts_with(header)) continue;
      const auto cut = line.rfind(": ");
      if (!files.empty()) files += ", ";
      files += lastPathComponent(line.substr(cut + 2));
      break;
    }
  }
  return files;
}

AgentDiffPreview patchDiff(const json& input) {
  std::string patch = textOf(input, "command");
  // The contains test must come before input["command"], because operator[] on a const object
  // requires the key to exist. A "command" string wins even when empty.
  if (!input.is_object() || !input.contains("command") || !input["command"].is_string()) {
    patch = textOf(input, "patch");
  }
  const auto lines = splitAll(patch);
  AgentDiffPreview diff;
  for (const auto& line : lines) {
    // These headers start with the same signs as changed lines, so they have to be skipped before
    // the sign is read.
    if (line.starts_with("+++") || line.starts_with("---") || line.starts_with("***")) continue;
    if (line.empty() || (line[0] != '+' && line[0] != '-')) continue;
    pushLine(diff, line.substr(1), line[0]);
  }
  diff.file = patchFiles(lines);
  return diff;
}

}  // namespace

std::vector<std::string> agentDiffTextLines(const std::string& text) {
  if (text.empty()) return {};
  auto pieces = splitAll(text);
  // "a\n" splits into "a" and "" and keeps only "a"; "\n" keeps one empty line.
  if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

AgentDiffPreview agentLineDiff(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  // The suffix may only use lines the prefix left over. From {a} to {a, a} the head is 1 and the
  // tail 0, which leaves one added line; without the limit the same old line would be matched
  // twice.
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t m = before.size() - head - tail;
  const std::size_t n = after.size() - head - tail;
  AgentDiffPreview diff;
  // A side with no lines needs no table. A middle of 400 by 400 lines is exactly 160,000 cells and
  // still gets the full walk.
  if (m == 0 || n == 0 || m * n > agentDiffMaxCells) {
    for (std::size_t i = 0; i < m; ++i) pushLine(diff, before[head + i], '-');
    for (std::size_t j = 0; j < n; ++j) pushLine(diff, after[head + j], '+');
    return diff;
  }
  lcsWalk(diff, before.data() + head, m, after.data() + head, n);
  return diff;
}

std::optional<std::string> agentReadWriteTarget(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file) return std::nullopt;
  const int fd = file.get();
  std::optional<std::string> text;
  struct stat info {};
  // The check is made on the open descriptor, so it describes the very file that is read, even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < agentWritePreviewMaxBytes) {
    std::string data(static_cast<std::size_t>(agentWritePreviewMaxBytes), '\0');
    std::size_t used = 0;
    for (;;) {
      const ssize_t got = ::read(fd, data.data() + used, data.size() - used);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // Text is set only at the end of the file, so a read error or a full buffer returns none
        // instead of a partial text.
        if (got == 0) text = data.substr(0, used);
        break;
      }
      used += static_cast<std::size_t>(got);
      if (used == data.size()) break;  // grew past the limit while we read
    }
  }
  if (text && !utf8Valid(*text)) return std::nullopt;
  return text;
}

std::optional<AgentDiffPreview> agentDiffPreview(const std::string& tool, const nlohmann::json& input) {
  AgentDiffPreview diff;
  if (tool == "Edit" || tool == "replace") {
    diff = textDiff(input);
  } else if (tool == "MultiEdit") {
    diff = multiEditDiff(input);
  } else if (tool == "Write" || tool == "write_file") {
    diff = writeDiff(input);
  } else if (tool == "apply_patch") {
    diff = patchDiff(input);
  } else {
    return std::nullopt;
  }
  // patchDiff has already filled in the file names from the patch itself.
  if (tool != "apply_patch") diff.file = lastPathComponent(pathOf(input).value_or(""));
  if (diff.lines.size() > static_cast<std::size_t>(agentDiffMaxLines)) diff.lines.resize(agentDiffMaxLines);
  return diff;
}

}  // namespace nimbar
