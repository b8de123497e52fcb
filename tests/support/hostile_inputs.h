#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nimbar::test {

// Inputs a damaged file or a hostile peer can hold, built at run time so
// that no large fixture is kept in the tree.

// `depth` nested arrays: "[[[ ... ]]]".
std::string deepJsonArray(int depth);
// One object whose member `key` is `depth` nested arrays.
std::string deepJsonMember(const std::string& key, int depth);

// What stands at a stored file's path instead of a regular file.
enum class NotAFile { fifo, deviceLink, folder };
// Replaces whatever is at `path` (its folder is created) with `kind`: a
// FIFO nobody writes, a symbolic link to /dev/zero, or an empty folder.
void placeNotAFile(const std::filesystem::path& path, NotAFile kind);
const char* notAFileName(NotAFile kind);

// Runs `call` on a thread of its own and tells whether it returned within
// a guard of a minute, generous enough to stand for "never": a read that
// waits on a FIFO or reads a device without end does not return. Such a
// call is left running (the test has failed; the process ends it), so
// `call` must own everything it touches.
bool returnsAtAll(std::function<void()> call);

// A valid zstd frame that decodes to `decodedBytes` zero bytes (rounded up
// to 128 KiB) from four bytes per 128 KiB: run-length blocks.
std::string zstdZeroBomb(std::uint64_t decodedBytes);

// An animated GIF of `frames` 8 x 8 images in one colour each (red, green,
// blue, yellow in turn), each `delay` hundredths of a second, disposed to
// the previous frame, on a logical screen of `screen` x `screen` pixels:
// every frame decodes to the whole screen, so a file of a few kilobytes can
// decode to gigabytes.
std::string animatedGif(int frames, int delay, int screen = 8);

// Waits (up to 10 s) until no thread of the application's helper pool runs
// work: what was queued there has run. False when it did not come to rest.
bool waitForIdlePool();

// While alive, the process holds every descriptor it may open: an open
// fails with EMFILE, as in a process at its descriptor limit. The limit
// and the descriptors come back when it goes. Every thread of the helper
// pool is started first and stands idle (a thread cannot start without
// descriptors, and GLib ends the process when a new thread's event loop
// finds none), and work queued there meanwhile has run, still without
// descriptors, before they come back. Not under UBSan, which proves
// an object's vtable readable by writing it into a pipe: a test skips when
// descriptorsCanBeTaken is false.
#if defined(NIMBAR_SANITIZE_UNDEFINED)
inline constexpr bool descriptorsCanBeTaken = false;
#else
inline constexpr bool descriptorsCanBeTaken = true;
#endif
class DescriptorsTaken {
 public:
  DescriptorsTaken();
  ~DescriptorsTaken();
  DescriptorsTaken(const DescriptorsTaken&) = delete;
  DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

 private:
  std::vector<int> held_;
  std::uint64_t softLimit_ = 0;
};

// Another program's write lease on a file, held through a descriptor of
// the test's own: while it lasts, an open of the file that must not block
// fails with EWOULDBLOCK. The lease-break notice (SIGIO) is ignored, so the
// kernel ends an unreleased lease only after its break time (45 s by
// default). It ends on release() or when the object goes.
class FileLease {
 public:
  explicit FileLease(const std::filesystem::path& file);
  ~FileLease();
  FileLease(const FileLease&) = delete;
  FileLease& operator=(const FileLease&) = delete;

  bool held() const { return held_; }
  void release();

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace nimbar::test
