/*
 * Turns agent sessions and remembered paths into the Git tab's ordered repository lists, and
 * computes the tab's height. gitRepos() merges sessions by normalised path and appends recents;
 * its result is the detected list that gitOpenRepositories() joins with the manual one. The
 * normalised path is the identity throughout, so equality is a plain string comparison. No state
 * is kept between calls.
 */
#include "git/engine/git_repos.h"

#include "core/files.h"

#include <algorithm>
#include <limits>
#include <map>

namespace nimbar {

// Busy is tested first, so it wins if both tests hold. A session never yields none; that value
// marks repositories known without a session.
GitRepoState gitRepoState(AgentStatus status) {
  if (agentBusy(status)) return GitRepoState::working;
  if (agentNeedsYou(status)) return GitRepoState::needsYou;
  return GitRepoState::finished;
}

double gitPanelHeight(bool history, int stashes) {
  if (!history) return 344;
  if (stashes <= 0) return 531;
  // Three stashes give 556 + 60 = 616; from five on the height stays at 656.
  return 556 + 20 * std::min(stashes, 5);
}

std::string gitNormalizePath(const std::string& path, const std::string& home) {
  std::string text = path;
  if (text == "~" || text.starts_with("~/")) text = home + text.substr(1);
  const bool absolute = !text.empty() && text.front() == '/';
  std::vector<std::string> pieces;
  size_t start = 0;
  // The "<=" admits one last empty piece after a trailing "/", which is dropped below; then start
  // passes the size and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    if (piece.empty() || piece == ".") {
    } else if (piece == ".." && absolute) {
      // ".." at the root has nothing to remove, so "/../a" becomes "/a". A relative path keeps its
      // "..", as its base is unknown here.
      if (!pieces.empty()) pieces.pop_back();
    } else {
      pieces.push_back(piece);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < pieces.size(); ++i) out += (i ? "/" : "") + pieces[i];
  if (out.size() >= 2 && out.back() == '/') out.pop_back();
  return out;
}

std::string gitNormalizePath(const std::string& path) { return gitNormalizePath(path, userHome().string()); }

std::vector<GitRepo> gitRepos(const std::vector<GitRepoSession>& sessions, const std::vector<std::string>& recent,
                              int limit) {
  std::map<std::string, GitRepo> table;
  // Stands for "no date": any real date beats it, and undated entries sort last.
  const double past = -std::numeric_limits<double>::infinity();
  for (const auto& session : sessions) {
    if (session.root.empty()) continue;
    const std::string key = gitNormalizePath(session.root);
    GitRepo repo = table.count(key) ? table[key] : GitRepo{key, GitRepoState::none, std::nullopt};
    repo.state = std::max(repo.state, gitRepoState(session.status));
    repo.updated = std::max(repo.updated.value_or(past), session.updated);
    table[key] = repo;
  }
  std::vector<GitRepo> out;
  for (auto& [key, repo] : table) out.push_back(repo);
  std::stable_sort(out.begin(), out.end(), [&](const GitRepo& a, const GitRepo& b) {
    const double da = a.updated.value_or(past), db = b.updated.value_or(past);
    // Equal dates fall back to the path, which keeps the order stable from one call to the next.
    if (da != db) return da > db;
    return a.path < b.path;
  });
  for (const auto& entry : recent) {
    const std::string path = gitNormalizePath(entry);
    if (path.empty()) continue;
    // Searches the growing list, so a recent that repeats a session's repository or an earlier
    // recent is skipped.
    if (std::none_of(out.begin(), out.end(), [&](const GitRepo& r) { return r.path == path; }))
      out.push_back({path, GitRepoState::none, std::nullopt});
  }
  // Cutting last means recents give way before session repositories; a negative limit empties the
  // list.
  if (static_cast<int>(out.size()) > limit) out.resize(std::max(limit, 0));
  return out;
}

std::vector<GitRepo> gitOpenRepositories(const std::vector<GitRepo>& repos, const std::vector<std::string>& manual,
                                         const std::set<std::string>& closed) {
  std::map<std::string, GitRepo> lookup;
  for (const auto& repo : repos) lookup.emplace(repo.path, repo);
  std::vector<GitRepo> walk;
  for (const auto& path : manual) {
    auto found = lookup.find(path);
    walk.push_back(found != lookup.end() ? found->second : GitRepo{path, GitRepoState::none, std::nullopt});
  }
  walk.insert(walk.end(), repos.begin(), repos.end());
  std::vector<GitRepo> out;
  std::set<std::string> taken;
  for (const auto& repo : walk) {
    // The first occurrence wins, so a repository in both lists keeps its manual place, with the
    // detected state looked up above. Paths are compared as given and must already be normalised.
    if (closed.count(repo.path) || !taken.insert(repo.path).second) continue;
    out.push_back(repo);
  }
  return out;
}

std::vector<std::string> gitRememberRepo(const std::string& path, const std::vector<std::string>& recent, int limit) {
  const std::string first = gitNormalizePath(path);
  std::vector<std::string> out{first};
  for (const auto& entry : recent) {
    const std::string normal = gitNormalizePath(entry);
    // Using a known path moves it to the front: "/b" with {"/a", "/b"} gives {"/b", "/a"}.
    if (normal != first) out.push_back(normal);
  }
  if (static_cast<int>(out.size()) > limit) out.resize(std::max(limit, 0));
  return out;
}

}  // namespace nimbar
