#pragma once

#include "core/fd/unique_fd.h"

#include <filesystem>
#include <optional>
#include <string>

namespace nimbar {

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
