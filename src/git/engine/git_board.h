#pragma once

#include "git/engine/git_graph.h"
#include "git/engine/git_menu.h"
#include "git/engine/git_prompt.h"
#include "git/engine/git_records.h"
#include "git/engine/git_repos.h"
#include "git/engine/git_runner.h"

#include <QObject>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

class DefaultsStore;
class SerialQueue;
struct GitStashAction;

// One local agent session as the board sees it.
struct GitBoardSession {
  std::string cwd;
  AgentStatus status = AgentStatus::idle;
  AgentDate lastActive = 0;
};

using GitAnswer = std::function<void(const nlohmann::json& answer)>;

// What the board needs of the panel model; src/model fills it. Empty
// members are neutral: no sessions, not a preview, a request answered with
// the "not ready" error.
struct GitBoardLink {
  std::function<std::vector<GitBoardSession>()> localSessions;  // no host, not in the app, with a folder
  std::function<bool()> preview;
  std::function<void(nlohmann::json request, GitAnswer done)> sendGitCommitRequest;
};

// What the board shows through the views layer; src/git/views fills it.
// Empty members do nothing (no window, no chooser: treated as cancelled).
// The choosers answer later through their `done`, only with a choice.
struct GitBoardViews {
  std::function<void(const std::string& title, const std::string& text, bool diff)> showPreview;
  std::function<void(std::function<void(std::vector<std::string>)> done)> chooseFolders;
  std::function<void(const std::string& proposedName, std::function<void(std::optional<std::string>)> done)>
      chooseSaveFile;
  std::function<void(const std::string& text)> copyText;
};

// Repeats `tick` every `seconds` on the main thread until the returned
// function is called.
using GitRepeat = std::function<std::function<void()>(double seconds, std::function<void()> tick)>;

struct GitBoardOptions {
  DefaultsStore* defaults = nullptr;  // none: the shared store
  GitRepeat repeat;                   // none: a QTimer
  std::filesystem::path home;         // for the recovery folder; empty: the user's home
  std::function<double()> uptime;     // seconds; none: the steady clock
};

// The first-run flow's event hook ("git-preview", "git-preview-close"); empty until filled.
std::function<void(const std::string& event)>& gitOnboardingEvent();

// The model of the Git tab. Main thread only; git runs on its queue
// "zarn.nimbar.git". Every change of what the views show emits changed().
class NimbarGitBoard : public QObject {
  Q_OBJECT
 public:
  explicit NimbarGitBoard(GitBoardOptions options = {}, QObject* parent = nullptr);
  ~NimbarGitBoard() override;

  // Published state.
  std::vector<GitRepo> repos;
  std::map<std::string, int> counts;
  std::optional<std::string> chosen;
  std::optional<GitStatus> status;
  std::vector<GitStash> stashes;
  std::vector<GitCommit> commits;
  std::map<std::string, GitGraphRow> graph;
  int lanes = 1;
  std::optional<std::string> problem;
  bool loaded = false;
  bool working = false;
  std::optional<std::string> note;
  std::optional<std::filesystem::path> recoveryURL;
  std::string message;
  std::shared_ptr<GitPrompt> prompt;
  bool showsHistory = false;
  std::optional<std::string> selectedHistory;
  std::optional<std::string> generating;
  bool addingRepository = false;
  std::map<std::string, std::string> drafts;

  // Stored settings (each setter stores, except for a preview model).
  bool treeView() const { return treeView_; }
  void setTreeView(bool on);
  bool aiAllChanges() const { return aiAllChanges_; }
  void setAIAllChanges(bool on);
  GitFallbackPolicy smartCommitPolicy() const { return smartCommitPolicy_; }
  void setSmartCommitPolicy(GitFallbackPolicy policy);
  GitFallbackPolicy aiUnstagedPolicy() const { return aiUnstagedPolicy_; }
  void setAIUnstagedPolicy(GitFallbackPolicy policy);
  const std::vector<std::string>& manualRepos() const { return manualRepos_; }
  void setManualRepos(std::vector<std::string> paths);
  const std::set<std::string>& closedRepos() const { return closedRepos_; }
  void setClosedRepos(std::set<std::string> paths);
  std::vector<std::string> recent() const;
  void setRecent(const std::vector<std::string>& paths);

  GitBoardLink link;
  GitBoardViews views;
  int users() const { return users_; }
  int contextRevision() const { return contextRevision_; }
  bool timerRunning() const { return static_cast<bool>(stopTimer_); }
  bool refreshing() const { return refreshing_; }

  // ---- Refresh cycle ----
  std::optional<std::string> selected() const;
  double panelHeight() const;
  void start();  // a Git panel came on screen (not for a preview model)
  void stop();   // it left the screen (after it cleared the prompt)
  void refresh();
  void select(const std::string& path);
  void toggleHistory();
  void selectHistory(const std::string& key);

  // ---- Operations ----
  void performOperation(std::function<GitOutput(const std::string& repo)> work,
                        std::function<void(const GitOutput&)> done = {});
  void perform(std::vector<std::string> args, double timeout, std::function<void(const GitOutput&)> done = {});
  void toggle(const std::vector<GitFileChange>& files, bool staged);
  void toggle(const GitFileChange& file) { toggle({file}, file.staged); }
  void stageAll();
  void unstageAll();
  void discardConfirmed(const std::vector<GitFileChange>& files);
  void askDiscard(const std::vector<GitFileChange>& files);  // the list's confirmation card
  void addToIgnore(const std::vector<GitFileChange>& files);
  void preview(const GitFileChange& file, bool head);

  // ---- Committing and cards ----
  bool canCommit() const;
  void commit();
  void chooseFallback(GitFallbackPurpose purpose, std::function<void(GitFallbackChoice)> done);
  void resolvePrompt(const QUuid& id, GitFallbackChoice choice);
  void setPromptText(const std::string& text);
  void setPromptFlag(bool flag);

  // ---- AI commit message ----
  void generateMessage();

  // ---- Repositories ----
  void chooseRepositories();
  void addRepositories(const std::vector<std::string>& folders);
  void closeRepository(const std::string& path);

  // ---- Stashes ----
  bool historyTarget(const std::optional<std::string>& repo);
  void stashChangesDialog();
  void stashActionDialog(const GitStash& stash, const GitStashAction& action);
  void mutateStash(const GitStash& stash, const GitStashAction& action);

  // ---- History ----
  std::vector<GitMenuEntry> commitMenu(const GitCommit& commit);
  std::vector<GitMenuEntry> stashMenu(const GitStash& stash);
  void previewCommit(const GitCommit& commit);
  void previewStash(const GitStash& stash);
  void historyPreview(const std::string& hash, bool stash, const std::string& title);
  void checkoutDialog(const GitCommit& commit);
  void newBranchDialog(const GitCommit& commit);
  void switchBranch(const std::string& name);
  // Asks where to save a commit's or stash's patch, then writes it there.
  void savePatch(const std::string& hash, bool stash);
  void writePatch(const std::optional<std::string>& repo, const std::string& hash, bool stash,
                  const std::string& target);

 signals:
  // Something the views show changed (a refresh that found nothing new
  // stays silent).
  void changed();

 private:
  struct Detail {
    GitStatus status;
    std::vector<GitStash> stashes;
    std::vector<GitCommit> commits;
  };
 public:
  struct QueueState;

 private:

  void save(const std::string& key, const nlohmann::json& value);
  bool isPreview() const;
  void publish(std::vector<GitRepo> list, std::map<std::string, int> newCounts, std::optional<Detail> detail,
               int revision, std::optional<std::string> newProblem);
  bool applyDetail(Detail detail);  // true when anything changed
  void clearSelectionState();
  void openPrompt(GitPrompt card);
  void generateConfirmed(const std::string& repo, const GitStatus& seen, bool all);
  void commitConfirmed(const std::string& repo, const GitStatus& seen, const std::string& text, bool all);
  void runOnQueue(std::function<void()> work);
  void notify() { emit changed(); }

  DefaultsStore& defaults_;
  GitRepeat repeat_;
  std::filesystem::path home_;
  std::unique_ptr<SerialQueue> queue_;
  std::shared_ptr<QueueState> queueState_;
  std::function<void()> stopTimer_;
  int users_ = 0;
  bool refreshing_ = false;
  bool again_ = false;
  int contextRevision_ = 0;
  bool treeView_ = false;
  bool aiAllChanges_ = false;
  GitFallbackPolicy smartCommitPolicy_ = GitFallbackPolicy::ask;
  GitFallbackPolicy aiUnstagedPolicy_ = GitFallbackPolicy::ask;
  std::vector<std::string> manualRepos_;
  std::set<std::string> closedRepos_;
  // Folders refused while no repository is listed: the problem line, kept
  // by later refreshes until a repository is listed or folders are added.
  std::optional<std::string> rejected_;
};

// The shared board of the process, created on first use over the shared
// defaults store (main thread).
NimbarGitBoard& nimbarGit();

// The commit text: the message without white space at both ends.
std::string gitCommitText(const std::string& message);

}  // namespace nimbar
