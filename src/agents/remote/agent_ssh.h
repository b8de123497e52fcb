#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The ssh client every remote operation runs. Tests pass their own (a
// wrapper that adds "-F"), since ssh reads ~/.ssh/config from the passwd
// entry's home, not from $HOME.
inline constexpr const char* agentSSHProgram = "/usr/bin/ssh";

// The options in front of every ssh run: batch mode (no prompts; host-key
// checks stay as the user configured them), a 10 s connect time-out and a
// keep-alive that ends a dead link after about 90 s.
std::vector<std::string> agentSSHOptions();

struct AgentSSHResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs `ssh` with the fixed options and `arguments`. With `input` it goes
// to ssh's standard input, which is then closed; without, standard input is
// /dev/null. Output is drained while ssh runs. Answers the exit status and
// the output (invalid UTF-8 replaced); (-1, "ssh") when ssh can't start;
// (-2, "连接超时" / "Timed out") after `timeout` seconds, once ssh has been
// sent TERM (then KILL) and reaped; an ssh ended by a signal gives 255, as
// ssh's own failures do. Blocks; never on the main thread.
AgentSSHResult agentRunSSH(const std::vector<std::string>& arguments, const std::optional<std::string>& input,
                           double timeout = 40, const std::string& ssh = agentSSHProgram);

// The remote command that removes a stale forwarded socket: rm -f with the
// path in single quotes, a quote inside becoming '\''.
std::string agentRemoteSocketCleanup(const std::string& remote);

// The arguments (after the program) of a tunnel that makes `remote` on
// `host` a forward of the local socket `local`.
std::vector<std::string> agentTunnelArguments(const std::string& host, const std::string& remote,
                                              const std::string& local);

}  // namespace nimbar
