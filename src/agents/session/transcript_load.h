#pragma once

#include "agents/sources/transcript_item.h"
#include "agents/usage/transcript_usage.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace nimbar {

// Transcripts last read, by session id, so a reopened session shows at once
// (memory only, main thread). Emptied whole before a store when it holds
// more than 40 entries.
std::map<std::string, std::vector<AgentTranscriptItem>>& agentTranscriptCache();
void agentStoreTranscript(const std::string& sessionID, std::vector<AgentTranscriptItem> items);
// Drops what the opened-session views keep about a forgotten session.
void agentForgetTranscript(const std::string& sessionID);

// Token usage of a transcript counted incrementally per path: a later call
// reads only the bytes appended since the last one; a file that shrank or
// was replaced is counted afresh. Equal to agentTranscriptUsage(path). Safe
// on any thread.
AgentTokenUsage agentTranscriptUsageSince(const std::string& path);

// The shared repeating 0.8 s precise timer every opened session listens
// to; it runs while anyone listens.
class AgentTranscriptPoll : public QObject {
  Q_OBJECT
 public:
  static AgentTranscriptPoll& shared();
  void listen();
  void leave();
  bool running() const;
  int listeners() const { return listeners_; }

 signals:
  void tick();

 private:
  AgentTranscriptPoll();
  QTimer* timer_;
  int listeners_ = 0;
};

// Reads one session's transcript on a worker pool. Every read gets a
// generation number; only the newest started read applies its items and,
// separately, its token count, so a slow older read never overwrites a
// newer one. Results come back on the main thread and are dropped when the
// loader is gone.
class AgentTranscriptLoader : public QObject {
  Q_OBJECT
 public:
  explicit AgentTranscriptLoader(QObject* parent = nullptr);

  // Starts a read of `path`; the token count only when `countTokens`.
  uint64_t start(const std::string& path, bool desktopThinking, bool countTokens);
  uint64_t generation() const { return generation_; }

  std::function<void(std::vector<AgentTranscriptItem>)> itemsRead;
  std::function<void(std::optional<AgentTokenUsage>)> tokensRead;
  // Stand-ins for the readers (tests slow one read down).
  std::function<std::vector<AgentTranscriptItem>(const std::string& path, bool desktopThinking)> readItems;
  std::function<AgentTokenUsage(const std::string& path)> readTokens;

 private:
  uint64_t generation_ = 0;
};

}  // namespace nimbar
