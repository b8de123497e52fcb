/*
 * Real files in a temporary home drive the transcript openers, head readers, stamp and rollout
 * lookups, with compressed input made by the zstd command line tool or by a generator of highly
 * packed frames. A compressed transcript comes back as a plain readable descriptor, so the tests
 * read it to the end and compare it with the text that was packed. The failure cases matter as
 * much: cut streams, missing files, a full temporary file and output that grows without end each
 * have a fixed result.
 */
#include "agents/sources/transcript_files.h"
#include "agents/sources/transcript_read.h"

#include "core/fd/regular_file.h"
#include "heap_in_use.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>


using namespace nimbar;
using nimbar::test::heapInUse;
using nimbar::test::TempHome;
using nimbar::test::writeText;

namespace {

// The plain file stays beside the new one, since zstd keeps its source by default. The path
// reaches the shell unquoted, so it must hold no spaces or shell characters. A failed command is
// reported with EXPECT because ASSERT cannot be used in a function that returns a value.
std::filesystem::path compressed(const std::filesystem::path& plain) {
  const std::string command = "zstd -q -f " + plain.string() + " -o " + plain.string() + ".zst";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return plain.string() + ".zst";
}

// Reading starts at the descriptor's current offset, so a descriptor handed over at its end would
// give an empty string here. A read error ends the loop just as end of file does.
std::string readAll(int fd) {
  std::string out;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
  return out;
}

bool transcriptTempLeft(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("zarn-nimbar-transcript-")) return true;
  return false;
}

// The running number makes each line different, so lost or reordered output cannot compare equal
// by chance.
std::string lines(int count) {
  std::string data;
  for (int i = 0; i < count; ++i) data += "{\"type\":\"assistant\",\"n\":" + std::to_string(i) + "}\n";
  return data;
}

}  // namespace

TEST(TranscriptFiles, CompressedTranscripts) {
  TempHome home;
  const auto tmp = home / "tmp";
  std::filesystem::create_directories(tmp);
  // TMPDIR has to be set before the first open; the later search for leftovers then sees a folder
  // that belongs to this test alone.
  setenv("TMPDIR", tmp.c_str(), 1);
  const std::string plain = lines(20'000);
  writeText(home / "r.jsonl", plain);
  const auto zst = compressed(home / "r.jsonl");
  UniqueFd whole = agentOpenTranscript(zst.string());
  ASSERT_TRUE(whole);
  EXPECT_EQ(readAll(whole.get()), plain);
  // A stream cut part-way gives a prefix of what it holds.
  const std::string bytes = test::readText(zst);
  writeText(home / "cut.jsonl.zst", bytes.substr(0, bytes.size() / 2));
  UniqueFd cut = agentOpenTranscript((home / "cut.jsonl.zst").string());
  ASSERT_TRUE(cut);
  const std::string prefix = readAll(cut.get());
  EXPECT_LT(prefix.size(), plain.size());
  EXPECT_EQ(plain.compare(0, prefix.size(), prefix), 0);
  // Unreadable or missing compressed files open as empty files.
  UniqueFd missing = agentOpenTranscript((home / "none.jsonl.zst").string());
  ASSERT_TRUE(missing);
  EXPECT_EQ(readAll(missing.get()), "");
  // A missing plain file fails to open, unlike the missing compressed one above.
  EXPECT_FALSE(agentOpenTranscript((home / "none.jsonl").string()));
  // The descriptors from above are still open at this point, so the temporary name must be gone
  // while its content is in use, not just after closing.
  EXPECT_FALSE(transcriptTempLeft(tmp));
  // The head of a compressed file is exactly the length asked, or the whole file.
  EXPECT_EQ(agentFileHead(zst, 100), plain.substr(0, 100));
  writeText(home / "short.txt", "short");
  EXPECT_EQ(agentFileHead(compressed(home / "short.txt")), "short");
  EXPECT_EQ(agentFileHead(home / "short.txt", 3), "sho");
  EXPECT_EQ(agentFileHead(home / "missing"), "");
  unsetenv("TMPDIR");
}

TEST(TranscriptFiles, FailedTemporaryWriteGivesNothing) {
  TempHome home;
  writeText(home / "big.jsonl", lines(50'000));
  const auto zst = compressed(home / "big.jsonl");
  // The file size limit is set in a child process because the parent could not raise a lowered
  // hard limit again without privileges.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ would kill the child; ignored, it lets the write past 4096
    // bytes fail with an error that the opener must handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Exit status 0 means no descriptor came back. _exit skips the cleanup handlers and buffers
    // inherited from the parent.
    _exit(agentOpenTranscript(zst.string()) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A compressed transcript that decodes to 1 GiB of zeros from 32 KiB: every
// step's output stays bounded, decoding stops past the decoded limit, and
// the process never holds more than a few steps of it.
TEST(TranscriptFiles, CompressedBombsAreDecodedInBoundedSteps) {
  TempHome home;
  const auto small = home / "small.jsonl.zst";
  writeText(small, test::zstdZeroBomb(1 << 20));
  std::string whole;
  ASSERT_TRUE(agentDecodeZstd(*openRegularFile(small), [&](std::string_view piece) {
    whole += piece;
    return true;
  }));
  EXPECT_EQ(whole, std::string(1 << 20, '\0')) << "the stand-in bomb is a valid frame";

  const auto bomb = home / "bomb.jsonl.zst";
  writeText(bomb, test::zstdZeroBomb(1ull << 30));
  // Measured after the file is written, so the buffer used to build it is not counted.
  const std::size_t before = heapInUse();
  std::size_t peak = before;
  std::uint64_t decoded = 0;
  std::size_t largest = 0;
  EXPECT_FALSE(agentDecodeZstd(*openRegularFile(bomb), [&](std::string_view piece) {
    decoded += piece.size();
    largest = std::max(largest, piece.size());
    peak = std::max(peak, heapInUse());
    return true;
  }));
  // 1 GiB from 32 KiB is a ratio of 32768, so one step's input can give at most that many times
  // its own size.
  EXPECT_LE(largest, agentZstdStepInput * 32768);
  EXPECT_GT(decoded, agentZstdDecodedLimit);
  // The limit may be overshot by the output of a single step.
  EXPECT_LE(decoded, agentZstdDecodedLimit + agentZstdStepInput * 32768);
  EXPECT_EQ(agentFileHead(bomb, 100), std::string(100, '\0'));
  EXPECT_LT(peak - before, std::size_t(64) << 20) << "bytes more held at the peak";
}

TEST(TranscriptFiles, StampsRolloutsAndDesktopThreads) {
  TempHome home;
  EXPECT_EQ(agentTranscriptStamp(std::nullopt), "");
  EXPECT_EQ(agentTranscriptStamp((home / "later.jsonl").string()), "");
  writeText(home / "later.jsonl", "12345");
  const std::string stamp = agentTranscriptStamp((home / "later.jsonl").string());
  EXPECT_TRUE(stamp.ends_with("|5")) << stamp;
  EXPECT_GT(std::stod(stamp), 7e8);  // seconds since 2001, not 1970
  const auto sessions = home / "sessions";
  writeText(sessions / "2026/01/rollout-2026-01-01-abc.jsonl.zst", "x");
  writeText(sessions / "2026/02/rollout-2026-02-01-abc.jsonl", R"({"payload":{"originator": "Codex Desktop"}})");
  writeText(sessions / "2026/02/rollout-2026-02-01-xabc2.jsonl", "");
  writeText(sessions / "z/rollout-1-zz.jsonl", R"({"payload":{"originator":"codex_cli_rs"}})");
  EXPECT_EQ(codexRolloutFile("abc", sessions), sessions / "2026/02/rollout-2026-02-01-abc.jsonl");
  // "bc" is the tail of "abc", and a partial id must not match.
  EXPECT_EQ(codexRolloutFile("bc", sessions), std::nullopt);
  EXPECT_EQ(codexRolloutFile("", sessions), std::nullopt);
  EXPECT_TRUE(codexDesktopThread("abc", sessions));
  EXPECT_FALSE(codexDesktopThread("zz", sessions));
  EXPECT_FALSE(codexDesktopThread("none", home / "absent"));
  // A compressed rollout is read through its head.
  writeText(home / "c/rollout-9-q1.jsonl", R"({"originator":"Codex Desktop"})");
  compressed(home / "c/rollout-9-q1.jsonl");
  // With the plain file removed, only the .zst can supply the originator.
  std::filesystem::remove(home / "c/rollout-9-q1.jsonl");
  EXPECT_TRUE(codexDesktopThread("q1", home / "c"));
}
