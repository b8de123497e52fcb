#pragma once

#include "agents/record/agent_session.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

// Agent activity on a repository's chip, ordered by raw value.
enum class GitRepoState { none = 0, finished = 1, needsYou = 2, working = 3 };

GitRepoState gitRepoState(AgentStatus status);

// What one agent session tells about a repository.
struct GitRepoSession {
  std::string root;
  AgentStatus status = AgentStatus::idle;
  AgentDate updated = 0;
};

struct GitRepo {
  std::string path;  // normalised top-level folder; the identity
  GitRepoState state = GitRepoState::none;
  std::optional<AgentDate> updated;

  std::string name() const { return agentFolder(path); }
  bool operator==(const GitRepo&) const = default;
};

// User-defaults keys of the Git board.
inline constexpr const char* gitRecentReposKey = "ZarnNimbar.gitRecentRepos";
inline constexpr const char* gitOpenReposKey = "ZarnNimbar.gitOpenRepos";
inline constexpr const char* gitClosedReposKey = "ZarnNimbar.gitClosedRepos";
inline constexpr const char* gitSmartCommitKey = "ZarnNimbar.gitSmartCommit";
inline constexpr const char* gitAIUnstagedKey = "ZarnNimbar.gitAIUnstaged";
inline constexpr const char* gitSelectedRepoKey = "ZarnNimbar.gitSelectedRepo";
inline constexpr const char* gitTreeViewKey = "ZarnNimbar.gitTreeView";
inline constexpr const char* gitAIAllChangesKey = "nimbar.git.aiAllChanges";

inline constexpr double gitRowHeight = 20;
// The Git tab's height: 344 without history; with it 531, or 556 + 20 per
// stash (five at most).
double gitPanelHeight(bool history, int stashes);

// "~" expanded, empty and "." pieces dropped, ".." resolved in absolute
// paths, a trailing "/" dropped (a lone "/" stays).
std::string gitNormalizePath(const std::string& path, const std::string& home);
std::string gitNormalizePath(const std::string& path);

// Repositories of agent sessions (latest activity first), then recents.
std::vector<GitRepo> gitRepos(const std::vector<GitRepoSession>& sessions, const std::vector<std::string>& recent,
                              int limit);
// The bar: manual repositories first, then the detected ones; none closed.
std::vector<GitRepo> gitOpenRepositories(const std::vector<GitRepo>& repos, const std::vector<std::string>& manual,
                                         const std::set<std::string>& closed);
// The recent list after `path` was used.
std::vector<std::string> gitRememberRepo(const std::string& path, const std::vector<std::string>& recent, int limit);

}  // namespace nimbar
