/*
 * Gives the update tests real signing keys and real packaged releases by running outside programs,
 * openssl and the package-release script, and reading back what they leave. Work flows through
 * runCommand: makeReleaseKey uses it to write a key pair, packageRelease passes that key's file to
 * the script, and the JSON the script prints becomes the catalog entry. PackagedRelease::release
 * then turns that entry into the record a test can publish. A failed key or packaging step throws,
 * so a test stops there rather than going on with half a release.
 */
#include "release_fixture.h"

#include "platform/crypto/crypto.h"
#include "spawn_process.h"
#include "temp_home.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace nimbar::test {

namespace fs = std::filesystem;

int runCommand(const std::vector<std::string>& args, std::string* output) {
  int pipes[2];
  if (::pipe(pipes) != 0) return -1;
  std::map<std::string, std::string> env;
  // The child gets these four variables and nothing else, so other settings of the developer's
  // shell cannot change a result.
  for (const char* name : {"PATH", "HOME", "TMPDIR", "XDG_RUNTIME_DIR"})
    if (const char* value = std::getenv(name)) env[name] = value;
  SpawnStreams streams;
  streams.stdoutFd = pipes[1];
  const char* tmp = std::getenv("TMPDIR");
  // The process id in the name keeps test programs that run side by side from writing to one file.
  streams.stderrFile = fs::path(tmp && *tmp ? tmp : "/tmp") /
                       ("nimbar-run-" + std::to_string(::getpid()) + ".err");
  const pid_t pid = spawnProcess(args, env, streams);
  ::close(pipes[1]);
  std::string text;
  char buffer[4096];
  // Reads to end of file before waiting for the child. Waiting first could hang, since a child
  // that fills the pipe blocks until someone reads it. The write end is closed above because read
  // would otherwise not report the end.
  for (ssize_t n; (n = ::read(pipes[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(pipes[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  if (output) *output = text;
  // A child ended by a signal has no exit status and counts as -1. The output has been handed over
  // by now, even for a failing command.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code != 0) std::fprintf(stderr, "%s failed: %s\n", args[0].c_str(), readText(streams.stderrFile).c_str());
  fs::remove(streams.stderrFile);
  return code;
}

ReleaseKey makeReleaseKey(const fs::path& folder, const std::string& name) {
  ReleaseKey key;
  key.pem = folder / (name + ".pem");
  fs::create_directories(folder);
  if (runCommand({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.pem.string()}) != 0)
    throw std::runtime_error("openssl genpkey failed");
  const fs::path der = folder / (name + ".pub.der");
  if (runCommand({"openssl", "pkey", "-in", key.pem.string(), "-pubout", "-outform", "DER", "-out",
                  der.string()}) != 0)
    throw std::runtime_error("openssl pkey failed");
  const std::string bytes = readText(der);
  // The DER form of an Ed25519 public key is 44 bytes, a 12-byte header and then the raw key, so
  // the last 32 bytes are the key. With fewer than 32 bytes the subtraction wraps and substr
  // throws.
  key.publicKey = bytes.substr(bytes.size() - 32);
  key.publicBase64 = base64Encode(key.publicKey);
  return key;
}

NimbarReleaseSettings testSettings(const ReleaseKey& key, const std::string& baseUrl,
                                   std::vector<std::string> hosts) {
  return {baseUrl, std::move(hosts), key.publicKey};
}

NimbarRelease PackagedRelease::release() const {
  NimbarRelease r;
  r.schemaVersion = 1;
  r.version = version;
  r.bridgeProtocol = 1;
  r.minimumSystemVersion = "2.0";
  for (const auto& [platform, asset] : entry.items())
    r.platforms[platform] = {asset["url"].get<std::string>(), asset["sha256"].get<std::string>(),
                             asset["size"].get<int64_t>(), asset["signature"].get<std::string>()};
  return r;
}

PackagedRelease packageRelease(const fs::path& from, const std::string& version,
                               const ReleaseKey& key, const fs::path& out,
                               const std::string& baseUrl, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {fs::path(NIMBAR_SOURCE_DIR) / "scripts" / "package-release",
                                   "--all", "--from", from.string(), "--version", version,
                                   "--key", key.pem.string(), "--out", out.string(),
                                   "--base-url", baseUrl};
  args.insert(args.end(), extra.begin(), extra.end());
  std::string output;
  if (runCommand(args, &output) != 0) throw std::runtime_error("package-release failed");
  PackagedRelease packaged;
  packaged.tree = out / "ZarnNimbar";
  packaged.archive = out / ("Zarn.Nimbar_" + version + "_" + nimbarArchitecture() + ".tar.zst");
  // Standard output must be the JSON entry alone, as parse throws on any other text around it.
  packaged.entry = nlohmann::json::parse(output);
  packaged.version = version;
  return packaged;
}

void makeReleaseFiles(const fs::path& folder, const std::string& marker) {
  writeText(folder / "ZarnNimbar", "#!/bin/sh\necho " + marker + "\n");
  ::chmod((folder / "ZarnNimbar").c_str(), 0755);
  writeText(folder / "lib" / "libzarn_core.so", "library " + marker);
  // The target is relative to the link, so the link still resolves after the folder is moved or
  // packed. Creating it throws if the name exists, so each call needs a fresh folder.
  fs::create_symlink("lib/libzarn_core.so", folder / "libzarn_core.so");
}

}  // namespace nimbar::test
