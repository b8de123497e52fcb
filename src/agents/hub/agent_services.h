#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nimbar {

class AudioOutput;

// One tool call as a transcript or a PreToolUse event announced it.
struct AgentTranscriptToolCall {
  std::string id;
  std::string name;
  nlohmann::json input = nlohmann::json::object();
  bool done = false;

  bool operator==(const AgentTranscriptToolCall&) const = default;
};

// How often the user allowed one tool in one session, and when last.
struct AgentApprovalTally {
  int count = 0;
  std::chrono::system_clock::time_point last;

  bool operator==(const AgentApprovalTally&) const = default;
};

// The model's run-time state of the agent features that the event intake
// reads and keeps (main thread only).
struct AgentServices {
  // Companion-app run names whose sessions stay invisible.
  std::vector<std::string> quietRuns;
  // Ids of Codex background sessions, at most the newest 50.
  std::vector<std::string> backgroundRuns;
  // The newest tool calls announced by PreToolUse per session, at most 8 each.
  std::map<std::string, std::vector<AgentTranscriptToolCall>> recentToolUses;
  // Id of the last Codex question announced per session.
  std::map<std::string, std::string> codexQuestions;
  // When each unread session's finished turn became unread (ms since 1970).
  std::map<std::string, double> unreadSince;
  // Allowed requests per session and tool; kept for the life of the process,
  // never saved. Questions and plans are not counted.
  std::map<std::string, std::map<std::string, AgentApprovalTally>> approvals;
  // The player of the last sound-pack file started; holding it keeps the
  // sound playing, replacing it stops the one before.
  std::shared_ptr<AudioOutput> soundPlayer;
};

}  // namespace nimbar
