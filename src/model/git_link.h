#pragma once

#include "git/engine/git_board.h"

#include <nlohmann/json.hpp>

namespace nimbar {

class NimbarModel;
class NimbarScheduler;

// Sends one AI commit-message request to the host and calls `done` exactly
// once: with the ack object, or with an error object (preview model or no
// workspace yet, a request that cannot be serialised, no answer in 70 s).
void sendGitCommitRequest(NimbarModel& model, nlohmann::json request, GitAnswer done);

// The board's link to this model: local sessions with a folder, the
// preview flag and the AI request. The model must outlive the board's use
// of the link (the controller owns both).
GitBoardLink nimbarGitLink(NimbarModel& model);

// A repeating main-thread tick planned through the scheduler.
GitRepeat nimbarGitRepeat(NimbarScheduler& scheduler);

}  // namespace nimbar
