/*
 * Keeps the board's picture of the git repositories current. While a panel is on screen a
 * repeating tick calls refresh, which copies the main-thread state, runs git on the serial queue
 * and posts the result back to publish. publish stores what differs and emits changed() only when
 * something did. refreshing_ and again_ hold this to one round in flight with one follow-up, and a
 * round begun before select raised contextRevision_ is dropped and run again.
 */
#include "git/engine/git_board.h"

#include "core/text.h"
#include "git/engine/git_board_p.h"

#include "core/defaults_store.h"
#include "core/files.h"
#include "core/language.h"
#include "core/main_queue.h"
#include "core/serial_queue.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace nimbar {

namespace {

// A steady clock, so a change of the system time can't stretch or cut the 30 second wait in
// gitToplevel.
double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The timer has no parent, so the returned function is what ends it. deleteLater lets a tick stop
// its own timer, and the QPointer makes a second call do nothing once the timer is gone.
GitRepeat qtRepeat() {
  return [](double seconds, std::function<void()> tick) -> std::function<void()> {
    auto* timer = new QTimer();
    timer->setInterval(static_cast<int>(seconds * 1000));
    QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
    timer->start();
    QPointer<QTimer> guard(timer);
    return [guard] {
      if (guard) guard->deleteLater();
    };
  };
}

// A missing key or a value that isn't an array gives an empty list, and items that aren't strings
// are skipped, so a damaged setting doesn't throw here.
std::vector<std::string> stringList(const DefaultsStore& store, const char* key) {
  std::vector<std::string> out;
  auto value = store.value(key);
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// Removes one line feed at most: git ends its output with one, and any before it belongs to the
// folder's name.
std::string withoutFinalLineFeed(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

std::function<void(const std::string& event)>& gitOnboardingEvent() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// Never deleted, so the destructor doesn't run while other statics are being torn down at exit.
NimbarGitBoard& nimbarGit() {
  static NimbarGitBoard* board = new NimbarGitBoard();
  return *board;
}

std::string gitMissingText() {
  return L("没找到 git。用系统的软件包管理器装好 git（例如 sudo apt install git）后再打开这一页。",
           "git isn't installed. Install it with your package manager (for example sudo apt install git), then reopen this tab.");
}

std::string gitCommitText(const std::string& message) { return trimmedText(message); }

// Runs on the git queue. A root that was found stays cached for as long as the state lives, while
// an empty answer is asked again after 30 seconds: refused at 100, the folder is answered from the
// cache until 130.
std::string gitToplevel(NimbarGitBoard::QueueState& state, const std::string& folder) {
  const double now = state.uptime();
  auto cached = state.toplevels.find(folder);
  if (cached != state.toplevels.end() && (!cached->second.path.empty() || now - cached->second.askedAt < 30))
    return cached->second.path;
  // LC_ALL=C keeps git's message in English, which the text search below depends on.
  const GitOutput output = gitRun({"rev-parse", "--show-toplevel"}, folder, true, 5, {{"LC_ALL", "C"}});
  if (!output.ok()) {
    std::error_code ec;
    const bool there = std::filesystem::exists(std::filesystem::symlink_status(folder, ec));
    // A failure for another reason, such as a timeout, in a folder that exists isn't cached, so
    // the next refresh tries again. symlink_status doesn't follow a final link, so a dangling link
    // still counts as existing.
    if (output.err.find("not a git repository") == std::string::npos && there) return {};
    state.toplevels[folder] = {"", now};
    return {};
  }
  std::string root = gitNormalizePath(withoutFinalLineFeed(output.data.value_or(output.out)), "");
  state.toplevels[folder] = {root, now};
  return root;
}

// The defaults store is kept by reference and has to outlive the board.
NimbarGitBoard::NimbarGitBoard(GitBoardOptions options, QObject* parent)
    : QObject(parent),
      defaults_(options.defaults ? *options.defaults : DefaultsStore::shared()),
      repeat_(options.repeat ? std::move(options.repeat) : qtRepeat()),
      home_(options.home.empty() ? userHome() : options.home),
      queue_(std::make_unique<SerialQueue>("zarn.nimbar.git")),
      queueState_(std::make_shared<QueueState>()) {
  queueState_->uptime = options.uptime ? std::move(options.uptime) : steadySeconds;
  treeView_ = defaults_.boolean(gitTreeViewKey).value_or(false);
  aiAllChanges_ = defaults_.boolean(gitAIAllChangesKey).value_or(false);
  smartCommitPolicy_ = gitStoredPolicy(defaults_.string(gitSmartCommitKey));
  aiUnstagedPolicy_ = gitStoredPolicy(defaults_.string(gitAIUnstagedKey));
  manualRepos_ = stringList(defaults_, gitOpenReposKey);
  for (auto& path : stringList(defaults_, gitClosedReposKey)) closedRepos_.insert(path);
  chosen = defaults_.string(gitSelectedRepoKey);
}

// The timer stops first so that no new refresh is queued. Results that finished work posts to the
// main thread find a null QPointer and are ignored.
NimbarGitBoard::~NimbarGitBoard() {
  if (stopTimer_) stopTimer_();
  queue_.reset();  // finishes queued git work first
}

bool NimbarGitBoard::isPreview() const { return link.preview && link.preview(); }

// In a preview the setters still change the value in memory; only the write to the store is
// skipped.
void NimbarGitBoard::save(const std::string& key, const nlohmann::json& value) {
  if (isPreview()) return;
  defaults_.set(key, value);
}

void NimbarGitBoard::setTreeView(bool on) {
  treeView_ = on;
  save(gitTreeViewKey, on);
  notify();
}

void NimbarGitBoard::setAIAllChanges(bool on) {
  aiAllChanges_ = on;
  save(gitAIAllChangesKey, on);
  notify();
}

void NimbarGitBoard::setSmartCommitPolicy(GitFallbackPolicy policy) {
  smartCommitPolicy_ = policy;
  save(gitSmartCommitKey, gitFallbackPolicyRaw(policy));
  notify();
}

void NimbarGitBoard::setAIUnstagedPolicy(GitFallbackPolicy policy) {
  aiUnstagedPolicy_ = policy;
  save(gitAIUnstagedKey, gitFallbackPolicyRaw(policy));
  notify();
}

// Doesn't emit changed(); the repository list itself follows when a later refresh publishes it.
void NimbarGitBoard::setManualRepos(std::vector<std::string> paths) {
  manualRepos_ = std::move(paths);
  save(gitOpenReposKey, manualRepos_);
}

void NimbarGitBoard::setClosedRepos(std::set<std::string> paths) {
  closedRepos_ = std::move(paths);
  save(gitClosedReposKey, std::vector<std::string>(closedRepos_.begin(), closedRepos_.end()));
}

// Read from the store on each call, not kept in a member, so in a preview setRecent has no effect
// on it.
std::vector<std::string> NimbarGitBoard::recent() const { return stringList(defaults_, gitRecentReposKey); }

void NimbarGitBoard::setRecent(const std::vector<std::string>& paths) { save(gitRecentReposKey, paths); }

// Falls back to the first repository when the chosen one isn't listed, so this can differ from
// chosen until publish brings them together. It is empty only when no repository is listed.
std::optional<std::string> NimbarGitBoard::selected() const {
  if (chosen && std::any_of(repos.begin(), repos.end(), [&](const GitRepo& r) { return r.path == *chosen; }))
    return chosen;
  if (!repos.empty()) return repos.front().path;
  return std::nullopt;
}

double NimbarGitBoard::panelHeight() const {
  double base = gitPanelHeight(showsHistory, static_cast<int>(stashes.size()));
  if (prompt) base += prompt->height() + 8;
  return base;
}

// Counts the panels on screen. The first one refreshes at once and then every 2 seconds; further
// ones only raise the count.
void NimbarGitBoard::start() {
  ++users_;
  if (stopTimer_) return;
  refresh();
  QPointer<NimbarGitBoard> self(this);
  stopTimer_ = repeat_(2.0, [self] {
    if (self) self->refresh();
  });
}

// With two panels open the first stop goes from 2 to 1 and the timer runs on; the second ends it.
// Clamping at 0 keeps an unmatched stop from upsetting the next start.
void NimbarGitBoard::stop() {
  const int before = users_;
  users_ = std::max(users_ - 1, 0);
  if (before <= 1 && stopTimer_) {
    stopTimer_();
    stopTimer_ = nullptr;
  }
}

void NimbarGitBoard::runOnQueue(std::function<void()> work) { queue_->async(std::move(work)); }

void NimbarGitBoard::refresh() {
  // However many calls arrive during a round, they add up to one more round after it.
  if (refreshing_) {
    again_ = true;
    return;
  }
  refreshing_ = true;
  // The queue must not touch the board's members, so everything it needs is copied here, on the
  // main thread.
  std::vector<GitBoardSession> sessions = link.localSessions ? link.localSessions() : std::vector<GitBoardSession>{};
  const auto recentList = recent();
  const auto chosenNow = chosen;
  const auto manual = manualRepos_;
  const auto closed = closedRepos_;
  const int revision = contextRevision_;
  QPointer<NimbarGitBoard> self(this);
  // Shared ownership keeps the root cache alive for queued work without going through the board.
  auto state = queueState_;
  runOnQueue([=] {
    if (!gitExecutable()) {
      // Even without git a result has to be published, because publish is what clears refreshing_;
      // otherwise later refreshes would only set again_.
      onMain([=] {
        if (self) self->publish({}, {}, std::nullopt, revision, gitMissingText());
      });
      return;
    }
    std::vector<GitRepoSession> found;
    for (const auto& session : sessions) {
      const std::string root = gitToplevel(*state, session.cwd);
      if (!root.empty()) found.push_back({root, session.status, session.lastActive});
    }
    auto list = gitOpenRepositories(gitRepos(found, recentList, gitRepoLimit), manual, closed);
    std::optional<std::string> pick;
    // The same rule as selected(), applied to the new list.
    for (const auto& repo : list)
      if (chosenNow && repo.path == *chosenNow) pick = repo.path;
    if (!pick && !list.empty()) pick = list.front().path;
    std::map<std::string, int> newCounts;
    std::optional<Detail> detail;
    std::optional<std::string> newProblem;
    // Each repository's status is read for its count, but stashes and history only for the picked
    // one.
    for (const auto& repo : list) {
      const GitOutput read = gitRun(gitStatusArgs(), repo.path, true, 15);
      if (!read.ok()) {
        // A failing repository simply has no count; only the picked one's error becomes the
        // problem line.
        if (pick == repo.path) newProblem = gitErrorLine(read);
        continue;
      }
      GitStatus parsed = gitParseStatus(read.data.value_or(read.out));
      newCounts[repo.path] = parsed.count();
      if (pick != repo.path) continue;
      auto stashList = gitReadStashes(repo.path);
      std::vector<GitCommit> history;
      // An unborn branch has no commits, and git log would fail on it.
      if (!parsed.unborn) {
        const GitOutput log = gitRun(gitLogArgs(), repo.path, true, 15);
        history = gitParseLog(log.data.value_or(log.out));
      }
      detail = Detail{std::move(parsed), std::move(stashList), std::move(history)};
    }
    onMain([=] {
      if (self) self->publish(list, newCounts, detail, revision, list.empty() ? std::nullopt : newProblem);
    });
  });
}

void NimbarGitBoard::publish(std::vector<GitRepo> list, std::map<std::string, int> newCounts,
                             std::optional<Detail> detail, int revision, std::optional<std::string> newProblem) {
  refreshing_ = false;
  // select ran during this round, for example raising the revision from 4 to 5, so these results
  // may describe the wrong repository. The new round also covers any refresh asked for meanwhile.
  if (revision != contextRevision_) {
    again_ = false;
    refresh();
    return;
  }
  bool moved = !loaded;  // anything the views show changed
  // Must be taken before repos is replaced, since selected() looks the choice up in that list.
  const auto old = selected();
  if (list != repos) {
    repos = std::move(list);
    moved = true;
  }
  const bool listed = chosen && std::any_of(repos.begin(), repos.end(), [&](const GitRepo& r) { return r.path == *chosen; });
  if (!listed) {
    const std::optional<std::string> next = repos.empty() ? std::nullopt : std::optional(repos.front().path);
    // The message field belongs to a repository, so its text is parked as a draft before the next
    // one's is loaded. Resetting generating makes a late reply for the old repository be ignored.
    if (old != next) {
      if (old) drafts[*old] = message;
      message = next && drafts.count(*next) ? drafts[*next] : std::string();
      generating.reset();
    }
    if (chosen != next) {
      // Not saved, so the stored choice stays the one made through select.
      chosen = next;
      moved = true;
    }
  }
  if (counts != newCounts) {
    counts = std::move(newCounts);
    moved = true;
  }
  // No repository was picked or its status couldn't be read, so the old details are removed. The
  // test comes before the clearing, which would hide the change.
  if (!detail) {
    moved = moved || status || !stashes.empty() || !commits.empty() || !graph.empty();
    status.reset();
    stashes.clear();
    commits.clear();
    graph.clear();
  } else {
    // applyDetail stands on the left so that || can't skip it when moved is already true.
    moved = applyDetail(std::move(*detail)) || moved;
  }
  if (!repos.empty()) rejected_.reset();
  else if (!newProblem) newProblem = rejected_;
  if (problem != newProblem) {
    problem = std::move(newProblem);
    moved = true;
  }
  loaded = true;
  if (moved) notify();
  if (again_) {
    again_ = false;
    refresh();
  }
}

bool NimbarGitBoard::applyDetail(Detail detail) {
  bool moved = false;
  if (status != detail.status) {
    status = std::move(detail.status);
    moved = true;
  }
  if (stashes != detail.stashes) {
    stashes = std::move(detail.stashes);
    moved = true;
  }
  // The graph depends on the commits alone, so the layout is worked out again only when they
  // differ.
  if (commits == detail.commits) return moved;
  std::vector<GitGraphInput> input;
  for (const auto& commit : detail.commits) input.push_back({commit.hash, commit.parents});
  const auto rows = gitGraphLayout(input);
  commits = std::move(detail.commits);
  graph.clear();
  int widest = 1;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows are matched to commits by index, so the layout has to keep the order of its input.
    graph.emplace(commits[i].hash, rows[i]);
    widest = std::max(widest, rows[i].lanes);
  }
  // Without commits this is 1; wider graphs are capped at gitGraphMaxLanes.
  lanes = std::min(widest, gitGraphMaxLanes);
  return true;
}

void NimbarGitBoard::clearSelectionState() {
  prompt.reset();
  generating.reset();
  showsHistory = false;
  selectedHistory.reset();
  status.reset();
  stashes.clear();
  commits.clear();
  graph.clear();
  problem.reset();
  note.reset();
  recoveryURL.reset();
}

// The revision goes up first, so a round already in flight is discarded by publish, which then
// starts a fresh one. The old message is parked under the previous repository before chosen
// changes, and the views are told at once that the old details are gone.
void NimbarGitBoard::select(const std::string& path) {
  const auto current = selected();
  if (current == path) return;
  ++contextRevision_;
  if (current) drafts[*current] = message;
  chosen = path;
  save(gitSelectedRepoKey, path);
  setRecent(gitRememberRepo(path, recent(), gitRepoLimit));
  message = drafts.count(path) ? drafts[path] : std::string();
  clearSelectionState();
  notify();
  refresh();
}

void NimbarGitBoard::toggleHistory() {
  showsHistory = !showsHistory;
  notify();
}

void NimbarGitBoard::selectHistory(const std::string& key) {
  selectedHistory = key;
  notify();
}

}  // namespace nimbar
