#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class NimbarGitBoard;

// The folder and save choosers of the Git tab, behind a seam tests fake.
class GitDialogs {
 public:
  virtual ~GitDialogs() = default;
  // Folders of existing repositories, several at once; empty when cancelled.
  virtual std::vector<std::string> chooseFolders() = 0;
  // Where to save a patch; none when cancelled.
  virtual std::optional<std::string> chooseSaveFile(const std::string& proposedName) = 0;
};

// The real choosers: Qt's own (non-native) file dialogs, run modally.
class GitFileDialogs : public GitDialogs {
 public:
  std::vector<std::string> chooseFolders() override;
  std::optional<std::string> chooseSaveFile(const std::string& proposedName) override;
};

// Fills the board's view hooks: preview windows, the choosers and the
// clipboard. `dialogs` must outlive the board's use of them.
void installGitViews(NimbarGitBoard& board, GitDialogs& dialogs);

}  // namespace nimbar
