/*
 * Gives access to transcript files, whether plain or zstd-compressed, and finds and inspects Codex
 * rollout files. Decompression runs in small steps that push their output into a sink:
 * agentOpenTranscript sends it to a temporary file, agentFileHead to a string that stops the
 * decoding early. codexDesktopThread joins the directory search with the head reader.
 */
#include "agents/sources/transcript_files.h"

#include "core/corecall/core_call.h"
#include "core/files.h"
#include "core/fd/regular_file.h"
#include "core/text.h"

#include <QString>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbar {

namespace {

// A multiple of agentZstdStepInput, so only a short chunk can end in a partial step.
constexpr size_t kChunk = 1 << 16;
constexpr double kSince1970To2001 = 978'307'200.0;

// The private temporary folder, joined with "/".
std::string temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

// A nameless temporary file: O_TMPFILE where the file system has it, else
// mkstemp and an unlink at once.
UniqueFd namelessTemporaryFile() {
  const std::string folder = temporaryFolder();
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
  std::string name = folder + "zarn-nimbar-transcript-XXXXXX";
  fd.reset(::mkostemp(name.data(), O_CLOEXEC));
  // mkostemp has written the chosen name into `name`. Once unlinked, the file lives only as long
  // as its descriptor, so nothing is left to clean up.
  if (fd) ::unlink(name.c_str());
  return fd;
}

ssize_t readSome(int fd, char* buffer, size_t size) {
  ssize_t got;
  // A read interrupted by a signal is repeated; end of file (0) and other errors (-1) go to the
  // caller.
  do got = ::read(fd, buffer, size);
  while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

bool agentDecodeZstd(const RegularFile& file, const std::function<bool(std::string_view)>& sink) {
  try {
    ZstdStream stream;
    std::uint64_t decoded = 0;
    for (std::uint64_t offset = 0; offset < file.size; offset += kChunk) {
      const std::string chunk = readRegularSpan(file, offset, kChunk);
      if (chunk.empty()) return false;
      for (std::size_t at = 0; at < chunk.size(); at += agentZstdStepInput) {
        const std::string out = stream.feed(std::string_view(chunk).substr(at, agentZstdStepInput));
        decoded += out.size();
        if (!out.empty() && !sink(out)) return false;
        // Checked after the sink took the piece, so the output handed on can pass the limit by up
        // to one step's yield.
        if (decoded > agentZstdDecodedLimit) return false;
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;  // what was decoded stays
  }
}

UniqueFd agentOpenTranscript(const std::string& path) {
  auto source = openRegularFile(path);
  if (!path.ends_with(".zst")) return source ? std::move(source->fd) : UniqueFd();
  UniqueFd temp = namelessTemporaryFile();
  if (!temp) return {};
  bool written = true;
  // Damaged data and a failed write both make the decoder return false. `written` tells them
  // apart: the first keeps the bytes decoded so far, the second makes the whole result invalid.
  // Without a source the temporary file stays empty.
  if (source) agentDecodeZstd(*source, [&](std::string_view out) { return written = writeAll(temp.get(), out); });
  // Writing left the offset at the end, and callers read from 0.
  if (!written || ::lseek(temp.get(), 0, SEEK_SET) != 0) return {};
  return temp;
}

std::string agentFileHead(const std::filesystem::path& url, int length) {
  const size_t want = length > 0 ? static_cast<size_t>(length) : 0;
  auto regular = openRegularFile(url);
  if (!regular) return {};
  const UniqueFd& file = regular->fd;
  std::string out;
  if (url.extension() == ".zst") {
    agentDecodeZstd(*regular, [&](std::string_view piece) {
      out += piece;
      // Stops decompression as soon as enough bytes are there; the last piece may overshoot and is
      // cut below.
      return out.size() < want;
    });
  } else {
    out.resize(want);
    size_t have = 0;
    while (have < want) {
      const ssize_t got = readSome(file.get(), out.data() + have, want - have);
      // End of file or an error ends the reading, and the bytes read so far are kept.
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    out.resize(have);
  }
  if (out.size() > want) out.resize(want);
  // Repaired after the cut, because cutting at a byte count can split a multi-byte character.
  return utf8Repaired(out);
}

std::string agentTranscriptStamp(const std::optional<std::string>& path) {
  struct stat info {};
  if (!path || ::stat(path->c_str(), &info) != 0) return {};
  const double seconds = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9 - kSince1970To2001;
  char text[64];
  // A file of 2048 bytes changed half a second into 2001 gives "0.5|2048".
  const auto end = std::to_chars(text, text + sizeof text, seconds).ptr;  // shortest round trip
  return std::string(text, end) + "|" + std::to_string(info.st_size);
}

std::optional<std::filesystem::path> codexRolloutFile(const std::string& id, const std::filesystem::path& root) {
  if (id.empty()) return std::nullopt;
  std::error_code error;
  std::filesystem::recursive_directory_iterator walk(root, error);
  if (error) return std::nullopt;
  std::optional<std::filesystem::path> compressed;
  for (auto it = walk; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (!name.starts_with("rollout-")) continue;
    // The "-" before the id keeps "12" from matching a name that ends in "-312.jsonl".
    if (name.ends_with("-" + id + ".jsonl")) return it->path();
    // Only remembered, since the walk may still meet the plain file, which wins. If the walk
    // breaks off, this is what is returned.
    if (name.ends_with("-" + id + ".jsonl.zst")) compressed = it->path();
  }
  return compressed;
}

bool codexDesktopThread(const std::string& id, const std::filesystem::path& sessions) {
  const auto file = codexRolloutFile(id, sessions);
  if (!file) return false;
  static const std::regex originator(R"re("originator"\s*:\s*"Codex Desktop")re");
  return std::regex_search(agentFileHead(*file), originator);
}

}  // namespace nimbar
