#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class NimbarGitBoard;

// The folder and save choosers of the Git tab, behind a seam tests fake.
// Neither waits for the user: a choice comes later through `done`, which a
// cancelled chooser never calls.
class GitDialogs {
 public:
  virtual ~GitDialogs() = default;
  // Folders of existing repositories, several at once.
  virtual void chooseFolders(std::function<void(std::vector<std::string>)> done) = 0;
  // Where to save a patch.
  virtual void chooseSaveFile(const std::string& proposedName,
                              std::function<void(std::optional<std::string>)> done) = 0;
};

// The real choosers: Qt's own (non-native) file dialogs, shown over the
// panel (which stays open under them) until answered.
class GitFileDialogs : public GitDialogs {
 public:
  void chooseFolders(std::function<void(std::vector<std::string>)> done) override;
  void chooseSaveFile(const std::string& proposedName, std::function<void(std::optional<std::string>)> done) override;
};

// Fills the board's view hooks: preview windows, the choosers and the
// clipboard. `dialogs` must outlive the board's use of them.
void installGitViews(NimbarGitBoard& board, GitDialogs& dialogs);

}  // namespace nimbar
