#pragma once

#include "agents/usage/claude_usage.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QNetworkAccessManager;

namespace nimbar {

class SerialQueue;

// Claude's OAuth usage endpoint. A constant of the build: nothing at run
// time can send the sign-in's token elsewhere.
QUrl agentClaudeUsageURL();

// How a fetcher reaches the endpoint. Tests pass their own server's address
// and certificate; certificate checks are never turned off.
struct AgentClaudeFetchSettings {
  QUrl url = agentClaudeUsageURL();
  QList<QSslCertificate> extraCertificates;  // trusted besides the system's
  int requestLimitMs = 15000;
  double renewLimitSeconds = 60;
  AgentClaudeSecretLookup secrets;  // empty: the Secret Service on the session bus
  std::function<std::map<std::string, std::string>()> environment = agentProcessEnvironment;
};

// Claude usage fetches on their own serial queue, where the network access
// lives. Nothing is cached or kept on disk; redirects are not followed; the
// token goes into the one request and into no log.
class AgentClaudeFetcher {
 public:
  explicit AgentClaudeFetcher(AgentClaudeFetchSettings settings = {});
  ~AgentClaudeFetcher();
  AgentClaudeFetcher(const AgentClaudeFetcher&) = delete;
  AgentClaudeFetcher& operator=(const AgentClaudeFetcher&) = delete;

  // One fetch: reads the sign-in, renews an expired one when `renew` (then
  // calls `renewing` first), asks the endpoint. `done` runs once on the
  // fetcher's queue.
  void fetch(const std::filesystem::path& home, bool renew, std::function<void()> renewing,
             std::function<void(AgentClaudeUsageResult)> done);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<SerialQueue> queue_;
};

// Codex scans on their own serial queue.
class AgentCodexScanner {
 public:
  AgentCodexScanner();
  ~AgentCodexScanner();
  void scan(const std::filesystem::path& home, AgentDate now, std::function<void(std::optional<AgentQuota>)> done);

 private:
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace nimbar
