/*
 * Fetches Claude's usage over HTTP and scans for Codex's quota, each on a serial queue of its own,
 * so the calling thread does not wait for the work. A Claude fetch reads the sign-in, may renew
 * it, then sends one request whose answer is handled later on that same queue. Settings and the
 * network manager sit in a state that queued jobs hold by shared pointer; the manager is made and
 * deleted on the queue. Callbacks run on the queue too, not on the thread that asked.
 */
#include "agents/usage/usage_workers.h"

#include "agents/usage/claude_secret.h"
#include "agents/usage/codex_quota.h"
#include "core/log.h"
#include "core/serial_queue.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <atomic>
#include <ctime>

namespace nimbar {

namespace {

AgentDate now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  // Whole seconds and nanoseconds become one number: 5 s and 500000000 ns give 5.5.
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Logs one line per kind of failure and process, never the token.
void logOnce(std::atomic<bool>& logged, const std::string& text) {
  // The exchange sets the flag and returns its old value in one step, so of several threads
  // failing at once just one sees false and writes the line.
  if (!logged.exchange(true)) logLine(text);
}

std::atomic<bool> loggedNoSignIn{false};
std::atomic<bool> loggedNoToken{false};

}  // namespace

QUrl agentClaudeUsageURL() { return QUrl(QStringLiteral("https://api.anthropic.com/api/oauth/usage")); }

struct AgentClaudeFetcher::Shared {
  AgentClaudeFetchSettings settings;
  QNetworkAccessManager* manager = nullptr;  // lives on the queue

  std::optional<std::string> credentials(const std::filesystem::path& home) const {
    const auto environment = settings.environment ? settings.environment() : std::map<std::string, std::string>{};
    const auto dir = environment.find("CLAUDE_CONFIG_DIR");
    // A variable that is set but empty is passed on as an empty string; nullopt means it is not
    // set at all.
    const std::optional<std::string> configDir =
        dir == environment.end() ? std::nullopt : std::optional<std::string>(dir->second);
    const AgentClaudeSecretLookup secrets = settings.secrets ? settings.secrets : agentClaudeSessionSecret;
    return agentClaudeCredentials(home, configDir, secrets);
  }

  QNetworkRequest request(const std::string& token) const {
    QNetworkRequest request(settings.url);
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token));
    request.setRawHeader("anthropic-beta", "oauth-2025-04-20");
    request.setRawHeader("Accept", "application/json");
    // A redirect comes back as a plain 3xx answer, so the bearer token is not sent on to whatever
    // address it names.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(settings.requestLimitMs);
    if (!settings.extraCertificates.isEmpty()) {
      QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
      tls.addCaCertificates(settings.extraCertificates);
      request.setSslConfiguration(tls);
    }
    return request;
  }

  void run(const std::filesystem::path& home, bool renew, const std::function<void()>& renewing,
           std::function<void(AgentClaudeUsageResult)> done) {
    auto credentialsText = credentials(home);
    if (!credentialsText) {
      logOnce(loggedNoSignIn, "Claude usage: no Claude Code sign-in found");
      return done(AgentClaudeUsageResult::failed());
    }
    if (renew && agentClaudeTokenExpired(*credentialsText, now())) {
      if (renewing) renewing();
      const auto environment = settings.environment ? settings.environment() : std::map<std::string, std::string>{};
      if (agentRenewClaudeLogin(home, environment, settings.renewLimitSeconds)) {
        // The text read before the renewal still holds the old token, so it is read again. After a
        // failed renewal the old text stays and the token check below decides.
        credentialsText = credentials(home);
        if (!credentialsText) return done(AgentClaudeUsageResult::failed());
      }
    }
    const auto token = agentClaudeAccessToken(*credentialsText, now());
    if (!token) {
      logOnce(loggedNoToken, "Claude usage: the sign-in has no usable access token");
      return done(AgentClaudeUsageResult::failed());
    }
    if (!manager) manager = new QNetworkAccessManager();
    QNetworkReply* reply = manager->get(request(*token));
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
      const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      // Without an HTTP answer, as after a timeout or a refused connection, there is no status
      // code and 0 stands for it.
      const int status = code.isValid() ? code.toInt() : 0;
      std::optional<std::string> retryAfter;
      if (reply->hasRawHeader("Retry-After")) retryAfter = reply->rawHeader("Retry-After").toStdString();
      const QByteArray body = reply->readAll();
      // The reply is still emitting its signal here, so its deletion is left to the event loop.
      reply->deleteLater();
      done(agentClaudeUsageResponse(status, retryAfter, body.toStdString(), now()));
    });
  }
};

AgentClaudeFetcher::AgentClaudeFetcher(AgentClaudeFetchSettings settings)
    : shared_(std::make_shared<Shared>()), queue_(std::make_unique<SerialQueue>("zarn.nimbar.usage.claude")) {
  shared_->settings = std::move(settings);
}

AgentClaudeFetcher::~AgentClaudeFetcher() {
  // The network access belongs to the queue's thread: it goes there.
  auto shared = shared_;
  // Waits for the queue's turn, so the manager is not deleted on this thread while a job on the
  // queue uses it.
  queue_->sync([shared] {
    delete shared->manager;
    shared->manager = nullptr;
  });
}

void AgentClaudeFetcher::fetch(const std::filesystem::path& home, bool renew, std::function<void()> renewing,
                               std::function<void(AgentClaudeUsageResult)> done) {
  auto shared = shared_;
  queue_->async([shared, home, renew, renewing = std::move(renewing), done = std::move(done)]() mutable {
    shared->run(home, renew, renewing, std::move(done));
  });
}

AgentCodexScanner::AgentCodexScanner() : queue_(std::make_unique<SerialQueue>("zarn.nimbar.usage.codex")) {}
AgentCodexScanner::~AgentCodexScanner() = default;

void AgentCodexScanner::scan(const std::filesystem::path& home, AgentDate at,
                             std::function<void(std::optional<AgentQuota>)> done) {
  queue_->async([home, at, done = std::move(done)] { done(agentScanCodexQuota(home, at)); });
}

}  // namespace nimbar
