#pragma once

#include "git/engine/git_records.h"
#include "git/engine/git_runner.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// A refusal or file-system failure: code 1, the message in `err`.
GitOutput gitOperationError(const std::string& message);
GitOutput gitOperationSuccess();

// The arguments that move the given entries of one side across the index
// (stage the working tree's, unstage the index's); none when no entry is
// on that side.
std::optional<std::vector<std::string>> gitFileActionArgs(const std::vector<GitFileChange>& files, bool staged,
                                                          bool unborn);

// The file of a repository-relative path; none for a path that could lead
// out of the repository (absolute, NUL, "." or ".." pieces, a parent folder
// that resolves outside). The last component is never resolved. Bytes in,
// bytes out.
std::optional<std::filesystem::path> gitWorkingURL(const std::string& repo, const std::string& path);

// The escaped, root-anchored ignore rule for a path; none when the path
// cannot be written safely.
std::optional<std::string> gitIgnorePattern(const std::string& path);

// The folder that keeps recovery copies of discarded files:
// $XDG_DATA_HOME (else ~/.local/share) / "Zarn Calendar" / "Git Recovery";
// a development build uses the companion's development folder name.
std::filesystem::path gitRecoveryBase(const std::filesystem::path& home);

// Discards the working-tree changes of the entries after copying them
// (bytes and links as they are) and writing "recovery.json" into
// `recovery` (folders 0700).
GitOutput gitDiscardWorkingFiles(const std::vector<GitFileChange>& files, const std::string& repo,
                                 const std::filesystem::path& recovery);

// Appends one rule per working-tree entry to the repository's .gitignore.
// A .gitignore that is a link is refused, and so is one that is no regular
// file of at most 100 MiB (a FIFO, a device): "Couldn't read .gitignore".
GitOutput gitAddIgnoreRules(const std::vector<GitFileChange>& files, const std::string& repo);

// The preview query of one file: its diff (head false) or its HEAD version.
std::vector<std::string> gitPreviewArgs(const GitFileChange& file, bool head);

}  // namespace nimbar
