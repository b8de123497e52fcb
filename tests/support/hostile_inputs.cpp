/*
 * Produces awkward inputs and process states for tests: nested JSON, odd file types, a zstd frame
 * and a GIF written byte by byte, exhausted descriptors and a leased file. The input builders are
 * plain functions, while the two states are objects that undo themselves in their destructors. The
 * descriptor holder depends on the pool helpers here: it brings the pool's threads up before
 * taking descriptors and waits for the pool to rest before giving them back.
 */
#include "hostile_inputs.h"

#include "core/background.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <system_error>
#include <thread>

namespace nimbar::test {

std::string deepJsonArray(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

std::string deepJsonMember(const std::string& key, int depth) {
  return "{\"" + key + "\": " + deepJsonArray(depth) + "}";
}

void placeNotAFile(const std::filesystem::path& path, NotAFile kind) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // A symbolic link is removed itself, not its target. Errors here are not checked, because the
  // creation below fails if something still stands at the path.
  std::filesystem::remove_all(path, ec);
  switch (kind) {
    case NotAFile::fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      break;
    case NotAFile::deviceLink:
      std::filesystem::create_symlink("/dev/zero", path, ec);
      ASSERT_FALSE(ec) << path;
      break;
    case NotAFile::folder:
      ASSERT_TRUE(std::filesystem::create_directory(path, ec)) << path;
      break;
  }
}

const char* notAFileName(NotAFile kind) {
  switch (kind) {
    case NotAFile::fifo: return "a FIFO";
    case NotAFile::deviceLink: return "a link to /dev/zero";
    case NotAFile::folder: return "a folder";
  }
  return "?";
}

bool returnsAtAll(std::function<void()> call) {
  // The promise is shared with the detached thread, so it outlives this function when the wait
  // times out.
  auto done = std::make_shared<std::promise<void>>();
  auto returned = done->get_future();
  std::thread([done, call = std::move(call)] {
    call();
    done->set_value();
  }).detach();
  return returned.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
}

std::string zstdZeroBomb(std::uint64_t decodedBytes) {
  constexpr std::uint32_t kBlock = 128 * 1024;
  // Magic number, then a frame header without content size, checksum or
  // dictionary, and a window of 128 KiB (exponent 7, mantissa 0).
  std::string frame("\x28\xB5\x2F\xFD\x00\x38", 6);
  const std::uint64_t blocks = (decodedBytes + kBlock - 1) / kBlock;
  for (std::uint64_t i = 0; i < blocks; ++i) {
    const bool last = i + 1 == blocks;
    // The three header bytes go out lowest first: a middle block is 0x100002, written 02 00 10,
    // and the last one is 0x100003, written 03 00 10.
    const std::uint32_t header = (kBlock << 3) | (1u << 1) | (last ? 1u : 0u);  // size, type 1 (RLE), last flag
    frame.push_back(char(header & 0xFF));
    frame.push_back(char((header >> 8) & 0xFF));
    frame.push_back(char((header >> 16) & 0xFF));
    frame.push_back('\0');  // the byte repeated
  }
  return frame;
}

std::string animatedGif(int frames, int delay, int screen) {
  std::string out = "GIF89a";
  // Low byte first: 300 becomes 2C 01.
  const auto word = [&](int value) { out += char(value & 0xff), out += char(value >> 8); };
  word(screen), word(screen);
  out += {char(0xf1), 0, 0};  // a global table of four colours
  // The length is given because the bytes contain zeros, at which a plain C string would end.
  out += std::string("\xff\0\0" "\0\xff\0" "\0\0\xff" "\xff\xff\0", 12);
  out += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\0\0\0", 19);
  for (int i = 0; i < frames; ++i) {
    out += {0x21, char(0xf9), 4, 3 << 2};
    word(delay);
    out += {0, 0};
    out += ',';
    word(0), word(0), word(8), word(8);
    out += char(0);
    // 3-bit codes, a clear code before every pair of pixels so the table
    // never grows past them: 32 x (clear, colour, colour), then the end.
    std::string data;
    unsigned bits = 0, count = 0;
    const auto code = [&](unsigned value) {
      // Codes fill each byte from its lowest bit. For frame 1 the codes 4, 1, 1 give 4 + 8 + 64 =
      // 0x4C, and the ninth bit carries over into the next byte.
      bits |= value << count, count += 3;
      for (; count >= 8; bits >>= 8, count -= 8) data += char(bits & 0xff);
    };
    for (int pair = 0; pair < 32; ++pair) code(4), code(unsigned(i % 4)), code(unsigned(i % 4));
    code(5);
    if (count) data += char(bits & 0xff);
    // 97 codes of 3 bits are 291 bits, so 37 bytes, which fits one sub-block of at most 255.
    out += {2, char(data.size())};
    out += data;
    out += char(0);
  }
  out += ';';
  return out;
}

bool waitForIdlePool() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (background::poolBusy() > 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

namespace {

// Starts every thread the helper pool may run and waits until all stand
// idle again.
void standUpPool() {
  const int threads = background::poolSize();
  auto started = std::make_shared<std::latch>(threads);
  // Each job blocks until all have arrived, so no thread can take two and the pool has to start
  // every one.
  for (int i = 0; i < threads; ++i) background::run([started] { started->arrive_and_wait(); });
  started->wait();
  EXPECT_TRUE(waitForIdlePool());
}

}  // namespace

DescriptorsTaken::DescriptorsTaken() {
  standUpPool();
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  softLimit_ = limit.rlim_cur;
  // A low limit a little above the descriptors open now, then every free
  // one below it taken.
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  rlimit low = limit;
  // With 9 as the highest open descriptor and a soft limit of 1024, the limit becomes 25, so the
  // loop below needs few opens. The minimum keeps the limit from being raised.
  low.rlim_cur = std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(highest) + 16);
  EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
  EXPECT_EQ(errno, EMFILE);
}

DescriptorsTaken::~DescriptorsTaken() {
  // This wait comes before the closing, or queued work could find descriptors free again.
  EXPECT_TRUE(waitForIdlePool()) << "work queued without descriptors still runs";
  for (int fd : held_) ::close(fd);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // Only the soft limit is put back; the hard one is written as just read.
  limit.rlim_cur = static_cast<rlim_t>(softLimit_);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

FileLease::FileLease(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
  ::signal(SIGIO, SIG_IGN);  // the lease-break notice
  // The kernel refuses a write lease while the file is open elsewhere, so a test should check
  // held() first.
  held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
}

FileLease::~FileLease() {
  release();
  if (fd_ >= 0) ::close(fd_);
}

// Clearing the flag makes a second call harmless, such as the destructor's after an explicit
// release.
void FileLease::release() {
  if (held_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
  held_ = false;
}

}  // namespace nimbar::test
