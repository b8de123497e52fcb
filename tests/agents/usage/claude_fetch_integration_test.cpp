#include "agents/usage/usage_workers.h"

#include "temp_home.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace nimbar;
using namespace nimbar::test;
namespace fs = std::filesystem;

namespace {

const char* kToken = "sk-ant-oat01-secret-token";

// A certificate for 127.0.0.1 made by openssl in the test's folder.
struct Certificate {
  QSslCertificate certificate;
  QSslKey key;
};

Certificate makeCertificate(const fs::path& folder, const std::string& name) {
  const QString cert = QString::fromStdString((folder / (name + ".pem")).string());
  const QString key = QString::fromStdString((folder / (name + ".key")).string());
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                            "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  openssl.waitForFinished(60000);
  QFile certFile(cert), keyFile(key);
  certFile.open(QIODevice::ReadOnly);
  keyFile.open(QIODevice::ReadOnly);
  return {QSslCertificate(certFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Rsa)};
}

// A one-answer-per-connection HTTPS server on 127.0.0.1 that records the
// requests it read.
class UsageServer {
 public:
  explicit UsageServer(const Certificate& identity) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity.certificate);
    tls.setPrivateKey(identity.key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(tls);
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
      while (auto* socket = server_.nextPendingConnection()) serve(socket);
    });
  }
  QUrl url(const QString& path = "/api/oauth/usage") const {
    return QUrl(QString("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  // The answer to the next requests; empty: say nothing.
  std::string answer;
  std::vector<std::string> requests;

 private:
  void serve(QTcpSocket* socket) {
    auto buffer = std::make_shared<std::string>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll().toStdString());
      if (buffer->find("\r\n\r\n") == std::string::npos) return;
      requests.push_back(*buffer);
      if (answer.empty()) return;  // silent
      socket->write(answer.data(), static_cast<qint64>(answer.size()));
      socket->flush();
      socket->disconnectFromHost();
    });
  }
  QSslServer server_;
};

std::string http(int status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

struct Outcome {
  std::mutex mutex;
  std::optional<AgentClaudeUsageResult> result;
  void set(AgentClaudeUsageResult r) {
    std::lock_guard lock(mutex);
    result = std::move(r);
  }
  bool has() {
    std::lock_guard lock(mutex);
    return result.has_value();
  }
};

AgentClaudeUsageResult fetchOnce(AgentClaudeFetcher& fetcher, const fs::path& home, bool renew = false,
                                 int* renewals = nullptr) {
  Outcome outcome;
  std::atomic<int> renewingCalls{0};
  fetcher.fetch(home, renew, [&] { ++renewingCalls; }, [&](AgentClaudeUsageResult r) { outcome.set(std::move(r)); });
  EXPECT_TRUE(waitUntil([&] { return outcome.has(); }, 20000));
  if (renewals) *renewals = renewingCalls;
  return outcome.has() ? *outcome.result : AgentClaudeUsageResult::failed();
}

void writeCredentials(const fs::path& home, const std::string& token, double expiresMs) {
  writeText(home / ".claude/.credentials.json",
            R"({"claudeAiOauth":{"accessToken":")" + token + R"(","expiresAt":)" + std::to_string(expiresMs) + "}}");
}

// Captures the process's standard error while alive.
class StderrCapture {
 public:
  explicit StderrCapture(const fs::path& file) : file_(file) {
    saved_ = ::dup(2);
    FILE* f = std::fopen(file.c_str(), "w");
    ::dup2(fileno(f), 2);
    std::fclose(f);
  }
  std::string finish() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    return readText(file_);
  }

 private:
  fs::path file_;
  int saved_ = -1;
};

}  // namespace

class ClaudeFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempHome();
    identity_ = new Certificate(makeCertificate(folder_->path(), "server"));
    stranger_ = new Certificate(makeCertificate(folder_->path(), "stranger"));
  }
  static void TearDownTestSuite() {
    delete identity_;
    delete stranger_;
    delete folder_;
  }
  AgentClaudeFetchSettings settings(const UsageServer& server, int limitMs = 15000) {
    AgentClaudeFetchSettings s;
    s.url = server.url();
    s.extraCertificates = {identity_->certificate};
    s.requestLimitMs = limitMs;
    s.secrets = [] { return std::optional<std::string>(); };
    s.environment = [] { return std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}}; };
    return s;
  }
  static TempHome* folder_;
  static Certificate* identity_;
  static Certificate* stranger_;
  TempHome home;
};
TempHome* ClaudeFetch::folder_ = nullptr;
Certificate* ClaudeFetch::identity_ = nullptr;
Certificate* ClaudeFetch::stranger_ = nullptr;

TEST_F(ClaudeFetch, AnswersOfTheEndpoint) {
  ASSERT_FALSE(identity_->certificate.isNull());
  UsageServer server(*identity_);
  AgentClaudeFetcher fetcher(settings(server));
  writeCredentials(home.path(), kToken, 4e12);
  using R = AgentClaudeUsageResult;
  const std::string usage = R"({"five_hour":{"utilization":42,"resets_at":"2026-12-20T10:00:00.5+00:00"}})";
  struct Case {
    std::string answer;
    R::Kind kind;
    double wait;
  };
  const Case cases[] = {
      {http(200, "Content-Type: application/json\r\n", usage), R::Kind::quota, 0},
      {http(401, "", ""), R::Kind::retryAfter, 1800},
      {http(403, "", ""), R::Kind::retryAfter, 1800},
      {http(429, "Retry-After: 900\r\n", ""), R::Kind::retryAfter, 900},
      {http(429, "", ""), R::Kind::retryAfter, 600},
      {http(500, "", "oops"), R::Kind::failed, 0},
  };
  StderrCapture log(home / "stderr.txt");
  for (const auto& c : cases) {
    server.answer = c.answer;
    const auto result = fetchOnce(fetcher, home.path());
    EXPECT_EQ(result.kind, c.kind) << c.answer;
    EXPECT_EQ(result.retrySeconds, c.wait) << c.answer;
    if (c.kind == R::Kind::quota) {
      EXPECT_EQ(result.quota.windows[0].used, 42);
    }
  }
  ASSERT_EQ(server.requests.size(), std::size(cases));
  const std::string& request = server.requests[0];
  EXPECT_EQ(request.rfind("GET /api/oauth/usage HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find(std::string("Authorization: Bearer ") + kToken + "\r\n"), std::string::npos);
  EXPECT_NE(request.find("anthropic-beta: oauth-2025-04-20\r\n"), std::string::npos);
  EXPECT_NE(request.find("Accept: application/json\r\n"), std::string::npos);

  // A redirect is the answer: its target is never asked.
  server.answer = http(302, "Location: " + server.url("/elsewhere").toString().toStdString() + "\r\n", "");
  EXPECT_EQ(fetchOnce(fetcher, home.path()).kind, R::Kind::failed);
  EXPECT_EQ(server.requests.size(), std::size(cases) + 1);

  // No sign-in, or an expired one that may not be renewed: failed, logged, no request.
  std::filesystem::remove(home / ".claude/.credentials.json");
  EXPECT_EQ(fetchOnce(fetcher, home.path()).kind, R::Kind::failed);
  writeCredentials(home.path(), kToken, 1000);
  EXPECT_EQ(fetchOnce(fetcher, home.path()).kind, R::Kind::failed);
  EXPECT_EQ(server.requests.size(), std::size(cases) + 1);
  const std::string logged = log.finish();
  EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;
  EXPECT_NE(logged.find("Zarn Nimbar Claude usage"), std::string::npos) << logged;
}

TEST_F(ClaudeFetch, UntrustedOrSilentServersFail) {
  UsageServer stranger(*stranger_);
  stranger.answer = http(200, "", R"({"five_hour":{"utilization":1}})");
  writeCredentials(home.path(), kToken, 4e12);
  AgentClaudeFetcher untrusting(settings(stranger));  // trusts only the other certificate
  EXPECT_EQ(fetchOnce(untrusting, home.path()).kind, AgentClaudeUsageResult::Kind::failed);
  EXPECT_TRUE(stranger.requests.empty());

  UsageServer silent(*identity_);
  AgentClaudeFetcher waiting(settings(silent, 300));
  EXPECT_EQ(fetchOnce(waiting, home.path()).kind, AgentClaudeUsageResult::Kind::failed);
  EXPECT_EQ(silent.requests.size(), 1u);
}

TEST_F(ClaudeFetch, ExpiredSignInIsRenewedByTheCommandLine) {
  UsageServer server(*identity_);
  server.answer = http(200, "", R"({"seven_day":{"utilization":7}})");
  writeCredentials(home.path(), "old-token", 1000);
  const fs::path record = home / "renewal.txt";
  const fs::path claude = home / ".local/bin/claude";
  writeText(claude, "#!/bin/sh\nprintf '%s %s\\n' \"$*\" \"${ANTHROPIC_BASE_URL-unset}\" >> '" + record.string() +
                        "'\nprintf '{\"claudeAiOauth\":{\"accessToken\":\"new-token\",\"expiresAt\":4000000000000}}' > \"$HOME/.claude/.credentials.json\"\n");
  ::chmod(claude.c_str(), 0755);
  auto s = settings(server);
  const std::string homeText = home.path().string();
  s.environment = [homeText] {
    return std::map<std::string, std::string>{
        {"PATH", "/usr/bin:/bin"}, {"HOME", homeText}, {"ANTHROPIC_BASE_URL", "https://elsewhere"}};
  };
  AgentClaudeFetcher fetcher(s);
  int renewals = 0;
  const auto result = fetchOnce(fetcher, home.path(), true, &renewals);
  EXPECT_EQ(result.kind, AgentClaudeUsageResult::Kind::quota);
  EXPECT_EQ(renewals, 1);
  EXPECT_EQ(readText(record), "-p /usage --setting-sources  --no-session-persistence unset\n");
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_NE(server.requests[0].find("Bearer new-token"), std::string::npos);

  // A renewal that hangs is killed at the limit and the fetch fails.
  writeCredentials(home.path(), "old-token", 1000);
  writeText(claude, "#!/bin/sh\nexec sleep 60\n");
  ::chmod(claude.c_str(), 0755);
  s.renewLimitSeconds = 0.5;
  AgentClaudeFetcher hanging(s);
  EXPECT_EQ(fetchOnce(hanging, home.path(), true).kind, AgentClaudeUsageResult::Kind::failed);
  EXPECT_EQ(server.requests.size(), 1u);
}
