/*
 * Builds a Git board on a sandbox home, a defaults file and a hand-moved clock, and waits for its
 * work to end. The board is given pointers into the fixture and its callbacks read the fixture's
 * fields, so the fixture must outlive the boards it makes.
 */
#include "board_fixture.h"

#include "model/git_link.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace nimbar::test {

BoardFixture::BoardFixture() : store(box.home() / "defaults.json") { board = makeBoard(); }

// The board ends as at quit: its git queue finishes what it holds first.
BoardFixture::~BoardFixture() {
  // Reset by hand, so that events still queued are delivered while the store, clock and sessions
  // exist.
  board.reset();
  QCoreApplication::processEvents();
}

std::unique_ptr<NimbarGitBoard> BoardFixture::makeBoard() {
  GitBoardOptions options;
  options.defaults = &store;
  options.repeat = nimbarGitRepeat(clock);
  options.home = box.home();
  auto made = std::make_unique<NimbarGitBoard>(options);
  made->link.localSessions = [this] {
    // Lets tests count the refreshes that ran.
    ++sessionReads;
    return sessions;
  };
  made->link.preview = [this] { return preview; };
  return made;
}

void BoardFixture::settle() {
  // Running out of time is a non-fatal failure: the test carries on.
  EXPECT_TRUE(waitUntil([&] { return !board->refreshing() && !board->working && !board->addingRepository; }, 20000));
}

void BoardFixture::startAndSettle() {
  board->start();
  settle();
}

}  // namespace nimbar::test
