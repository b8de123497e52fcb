#pragma once

#include "git/engine/git_records.h"
#include "git/engine/git_runner.h"

#include <optional>
#include <string>

namespace nimbar {

// Git work of the board's operations. Each runs git synchronously on the
// board's queue and answers with a GitOutput; refusals have code 1.

// Stages everything and commits, but only when a fresh status shows
// exactly the changes the user saw (nothing staged, nothing unmerged).
GitOutput gitSmartCommit(const GitStatus& seen, const std::string& message, const std::string& repo);

// Exactly 40 or 64 hexadecimal digits.
bool gitObjectID(const std::string& text);

// The entry is still listed with the same ref, hash, message and branch.
bool gitStashStillMatches(const GitStash& stash, const std::string& repo);

// None when the repository may be changed now; else the refusal (an
// operation under way, unmerged paths, or with `clean` local changes) or
// the failed git output.
std::optional<GitOutput> gitHistoryStateError(const std::string& repo, bool clean);

struct GitStashAction {
  enum class Kind { rename, apply, pop, drop } kind = Kind::apply;
  std::string text;  // the new message of a rename, as typed
};

// One action on one stash entry, proving first that it is still the entry.
GitOutput gitMutateStash(const GitStash& stash, const GitStashAction& action, const std::string& repo);
// Delete with its recovery ref "refs/zarn-nimbar/stash-recovery/<UUID>"
// written first; nothing is dropped when that fails.
GitOutput gitDeleteStashKeepingRecovery(const GitStash& stash, const std::string& repo);
// "stash push" after the state check.
GitOutput gitStashPush(const std::string& message, bool includeUntracked, const std::string& repo);

GitOutput gitCheckoutCommit(const std::string& hash, const std::string& repo);
GitOutput gitCreateBranch(const std::string& name, const std::string& hash, bool switchTo, const std::string& repo);
GitOutput gitSwitchBranch(const std::string& name, const std::string& repo);
// The patch of a stash entry or of a commit (raw bytes in `data`).
GitOutput gitHistoryPatch(const std::string& hash, bool stash, const std::string& repo);

}  // namespace nimbar
