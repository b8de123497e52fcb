#pragma once

#include "git_sandbox.h"

#include "core/defaults_store.h"
#include "git/engine/git_board.h"
#include "model/scheduler.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbar::test {

// A board on a hand-moved clock, its own defaults file and fake sessions.
struct BoardFixture {
  BoardFixture();
  ~BoardFixture();

  // Waits until no refresh or operation is under way.
  void settle();
  // Starts the board and waits for the first result.
  void startAndSettle();
  std::unique_ptr<NimbarGitBoard> makeBoard();

  GitSandbox box;
  ManualScheduler clock;
  DefaultsStore store;
  std::vector<GitBoardSession> sessions;
  int sessionReads = 0;
  bool preview = false;
  std::unique_ptr<NimbarGitBoard> board;
};

}  // namespace nimbar::test
