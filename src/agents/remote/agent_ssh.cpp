/*
 * Runs ssh as a child process under a time limit and builds the argument lists and commands for
 * tunnels. A run puts the fixed options first, feeds any input, drains the output in short waits
 * and ends in a status and text.
 */
#include "agents/remote/agent_ssh.h"

#include "core/child_environment.h"
#include "core/language.h"
#include "core/text.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>

namespace nimbar {

namespace {

QStringList qtList(const std::vector<std::string>& list) {
  QStringList out;
  for (const auto& item : list) out << QString::fromStdString(item);
  return out;
}

// TERM, a moment to go, then KILL; reaped either way.
void end(QProcess& process) {
  process.terminate();
  if (process.waitForFinished(1000)) return;
  process.kill();
  process.waitForFinished(-1);
}

}  // namespace

std::vector<std::string> agentSSHOptions() {
  return {"-o", "BatchMode=yes", "-o", "ConnectTimeout=10", "-o", "ServerAliveInterval=30",
          "-o", "ServerAliveCountMax=3"};
}

AgentSSHResult agentRunSSH(const std::vector<std::string>& arguments, const std::optional<std::string>& input,
                           double timeout, const std::string& ssh) {
  auto all = agentSSHOptions();
  // Options go before the caller's arguments because ssh takes what follows the host as the remote
  // command.
  all.insert(all.end(), arguments.begin(), arguments.end());
  QProcess process;
  process.setProcessEnvironment(childProcessEnvironment());
  process.setProcessChannelMode(QProcess::MergedChannels);
  if (!input) process.setStandardInputFile(QProcess::nullDevice());
  process.start(QString::fromStdString(ssh), qtList(all));
  if (!process.waitForStarted(-1)) return {-1, "ssh"};
  if (input) {
    process.write(input->data(), static_cast<qint64>(input->size()));
    // Closing gives the remote `sh -s` its end of input; QProcess still delivers the bytes already
    // queued, during the waits below.
    process.closeWriteChannel();
  }
  QByteArray output;
  // The clock starts once ssh is running, so the time to launch it doesn't count.
  const QDeadlineTimer deadline(static_cast<qint64>(timeout * 1000));
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    // Each wait lasts 1 to 50 ms: with 200 ms left it is 50, with 20 ms left it is 20. Reading
    // between waits keeps output moving.
    process.waitForFinished(static_cast<int>(std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime()))));
    output += process.readAll();
  }
  // The state decides, not the clock, so an ssh that finishes in the last wait still gives its
  // real result.
  if (process.state() != QProcess::NotRunning) {
    end(process);
    return {-2, L("连接超时", "Timed out")};
  }
  output += process.readAll();
  const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 255;
  return {status, QString::fromUtf8(output).toStdString()};
}

std::string agentRemoteSocketCleanup(const std::string& remote) { return "rm -f " + shellQuoted(remote); }

std::vector<std::string> agentTunnelArguments(const std::string& host, const std::string& remote,
                                              const std::string& local) {
  auto all = agentSSHOptions();
  // -N runs no remote command and -T asks for no terminal; ExitOnForwardFailure makes ssh quit
  // when the forward can't be set up, instead of staying connected without it.
  for (const char* option : {"-N", "-T", "-o", "ExitOnForwardFailure=yes", "-R"}) all.emplace_back(option);
  all.push_back(remote + ":" + local);
  all.push_back(host);
  return all;
}

}  // namespace nimbar
