#pragma once

#include "core/fd/unique_fd.h"
#include "core/fd/regular_file.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nimbar {

// Compressed transcripts are decoded in steps of this many compressed
// bytes: zstd expands a byte at most 32,768 times (a run-length block), so
// one step yields at most 1 MiB however the data was made (several readers
// of one such file at once then stay within a few megabytes each).
inline constexpr std::size_t agentZstdStepInput = 32;
// Decoding stops once more than this many bytes were decoded (a file of zeros compressed
// a thousandfold is no transcript).
inline constexpr std::uint64_t agentZstdDecodedLimit = 512ull << 20;

// Decodes the zstd file from its start, handing each step's output to
// `sink` until it returns false. True when the whole file was decoded;
// false when damaged data, the sink or the decoded limit ended it early
// (what was handed on stays handed on).
bool agentDecodeZstd(const RegularFile& file, const std::function<bool(std::string_view)>& sink);

// A descriptor for reading the transcript at `path` from offset 0. A
// ".zst" file is decompressed first into a nameless temporary file (damaged
// data gives the bytes decoded before the fault; an unreadable one an empty
// file). Invalid when the file can't be opened or the temporary file can't
// be made or written.
UniqueFd agentOpenTranscript(const std::string& path);

// The first `length` bytes of the file (decompressed for ".zst") as UTF-8,
// invalid sequences replaced; empty on any failure.
std::string agentFileHead(const std::filesystem::path& url, int length = 4096);

// "<modification time in seconds since 2001-01-01 UTC>|<size>"; empty for
// no path or a file that can't be looked at. Compare for equality only.
std::string agentTranscriptStamp(const std::optional<std::string>& path);

// The rollout file of a Codex thread under `root`: "rollout-...-<id>.jsonl"
// preferred, else the last "rollout-...-<id>.jsonl.zst" met; none when
// there is none or `id` is empty.
std::optional<std::filesystem::path> codexRolloutFile(const std::string& id, const std::filesystem::path& root);

// Whether the Codex desktop app started the thread: its rollout file under
// `sessions` names "Codex Desktop" as originator in its first 4096 bytes.
bool codexDesktopThread(const std::string& id, const std::filesystem::path& sessions);

}  // namespace nimbar
