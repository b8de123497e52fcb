/*
 * Decompresses a zstd stream chunk by chunk and feeds the decoded bytes to a tar parser that
 * writes files, folders and links as it goes. TarWriter::consume is a small state machine: it is
 * inside a body, inside padding or at a header, and it keeps bytes it cannot use yet for the next
 * call. Pax records read from one body are held for the header that follows. After the last chunk,
 * finish must accept the stream before applyFolderModes sets the final folder modes. An error
 * throws and leaves what was already written in the destination.
 */
#include "update/archive.h"

#include "core/fd/unique_fd.h"
#include "update/release_error.h"
#include "update/throw_errno.h"
#include "update/tree_files.h"

#include <zstd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse() { throwRelease(NimbarReleaseError::signature); }

std::string field(const char* block, std::size_t offset, std::size_t length) {
  const char* start = block + offset;
  return std::string(start, strnlen(start, length));
}

// Skips leading spaces, then reads octal digits up to a space or the end of the field, so
// "0000644" gives 420. A field without digits gives 0; other characters refuse, which includes the
// binary size form some tar programs write.
int64_t octal(const char* block, std::size_t offset, std::size_t length) {
  const std::string text = field(block, offset, length);
  int64_t value = 0;
  bool digits = false;
  for (char c : text) {
    if (c == ' ' && !digits) continue;
    if (c == ' ') break;
    if (c < '0' || c > '7') refuse();
    // Up to this limit value * 8 + 7 is at most INT64_MAX, so the next line cannot overflow.
    if (value > (INT64_MAX >> 3)) refuse();
    value = value * 8 + (c - '0');
    digits = true;
  }
  return value;
}

// Records "<length> <key>=<value>\n" of a pax extended header.
std::map<std::string, std::string> paxRecords(const std::string& data) {
  std::map<std::string, std::string> records;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t space = data.find(' ', at);
    if (space == std::string::npos) refuse();
    std::size_t length = 0;
    for (std::size_t i = at; i < space; ++i) {
      if (data[i] < '0' || data[i] > '9' || length > data.size()) refuse();
      length = length * 10 + std::size_t(data[i] - '0');
    }
    // The length counts the whole record with its own digits, the space and the newline: "12
    // path=a/b\n" is 12 bytes. A length that ends at or before the space fails here, so the count
    // in the substr below cannot wrap under zero.
    if (length <= space - at || at + length > data.size() || data[at + length - 1] != '\n')
      refuse();
    const std::string record = data.substr(space + 1, at + length - space - 2);
    const std::size_t equals = record.find('=');
    if (equals == std::string::npos) refuse();
    records[record.substr(0, equals)] = record.substr(equals + 1);
    at += length;
  }
  return records;
}

struct Entry {
  char type = 0;
  std::string path;
  std::string link;
  int64_t size = 0;
  mode_t mode = 0;
};

// Reads the archive's tar stream and writes what it holds.
class TarWriter {
 public:
  explicit TarWriter(fs::path root) : root_(std::move(root)) {}

  void consume(const char* data, std::size_t size) {
    pending_.append(data, size);
    std::size_t at = 0;
    while (!ended_) {
      if (remaining_ > 0) {
        // A body may span many calls. With no bytes left the loop stops, and the next call goes on
        // with the same remaining_.
        const std::size_t take = std::min<std::size_t>(remaining_, pending_.size() - at);
        if (take == 0) break;
        body(pending_.data() + at, take);
        at += take;
        remaining_ -= int64_t(take);
        if (remaining_ == 0) finishBody();
        continue;
      }
      if (padding_ > 0) {
        const std::size_t take = std::min<std::size_t>(padding_, pending_.size() - at);
        if (take == 0) break;
        at += take;
        padding_ -= take;
        continue;
      }
      if (pending_.size() - at < 512) break;
      header(pending_.data() + at);
      at += 512;
    }
    pending_.erase(0, at);
  }

  // Refuses a stream that stopped before the zero end block or in the middle of a file, which a
  // complete zstd frame does not rule out.
  void finish() {
    if (!ended_ || remaining_ > 0 || fd_) refuse();
  }

 private:
  void header(const char* block) {
    static const char zeros[512] = {};
    if (std::memcmp(block, zeros, 512) == 0) {
      ended_ = true;
      return;
    }
    unsigned sum = 0;
    // The checksum adds up the block's bytes with its own eight bytes, 148 to 155, counted as
    // spaces. The cast matters because char may be signed.
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : (unsigned char)block[i];
    if (int64_t(sum) != octal(block, 148, 8)) refuse();
    if (std::memcmp(block + 257, "ustar", 5) != 0) refuse();
    Entry entry;
    entry.type = block[156] ? block[156] : '0';
    const std::string prefix = field(block, 345, 155);
    entry.path = prefix.empty() ? field(block, 0, 100) : prefix + "/" + field(block, 0, 100);
    entry.link = field(block, 157, 100);
    entry.size = octal(block, 124, 12);
    // The mask keeps the nine permission bits and drops set-user-id, set-group-id and sticky.
    entry.mode = mode_t(octal(block, 100, 8)) & 0777;
    applyPax(entry);
    start(entry);
  }

  void applyPax(Entry& entry) {
    if (pax_.count("path")) entry.path = pax_["path"];
    if (pax_.count("linkpath")) entry.link = pax_["linkpath"];
    if (pax_.count("size")) {
      const std::string& s = pax_["size"];
      // Eighteen digits stay below INT64_MAX, so stoll cannot go out of range.
      if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
        refuse();
      entry.size = std::stoll(s);
    }
    // The records describe one entry, so they are dropped once a header that is not a pax one has
    // used them.
    if (entry.type != 'x' && entry.type != 'g') pax_.clear();
  }

  void start(Entry entry) {
    current_ = entry;
    if (entry.type == 'x' || entry.type == 'g') {
      if (entry.size > (1 << 20)) refuse();
      paxData_.clear();
      beginBody(entry.size);
      return;
    }
    while (entry.path.size() > 1 && entry.path.back() == '/') entry.path.pop_back();
    if (!nimbarSafeRelativePath(entry.path) || !names_.insert(entry.path).second) refuse();
    // An entry below an earlier link would be written wherever that link points. The added slash
    // keeps a link "lib" from blocking "lib2/x".
    for (const auto& link : links_)
      if (entry.path.starts_with(link + "/")) refuse();
    const fs::path target = root_ / entry.path;
    makeParents(entry.path);
    current_.path = entry.path;
    switch (entry.type) {
      case '0':
        fd_.reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_) throwErrno();
        beginBody(entry.size);
        // consume calls finishBody when a body runs out; an empty file has no body, so its mode is
        // set and it is closed here.
        if (entry.size == 0) finishBody();
        return;
      case '5':
        if (entry.size != 0) refuse();
        // makeParents may have made this folder for an earlier entry, so EEXIST is accepted. The
        // archive's mode waits in dirModes_, because a read-only folder could not be filled.
        if (::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) throwErrno();
        dirModes_[entry.path] = entry.mode;
        return;
      case '2':
        if (entry.size != 0 || !nimbarLinkStaysInside(entry.path, entry.link)) refuse();
        if (::symlink(entry.link.c_str(), target.c_str()) != 0) throwErrno();
        links_.insert(entry.path);
        return;
      default:
        refuse();
    }
  }

  void makeParents(const std::string& path) {
    std::size_t slash = 0;
    while ((slash = path.find('/', slash)) != std::string::npos) {
      const fs::path folder = root_ / path.substr(0, slash);
      struct stat st {};
      // lstat does not follow links, so a link in the place of a parent folder is refused. For
      // "a/b/c" the loop handles "a" and then "a/b".
      if (lstat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) refuse();
      } else if (::mkdir(folder.c_str(), 0700) != 0) {
        throwErrno();
      }
      ++slash;
    }
  }

  void beginBody(int64_t size) {
    if (size < 0) refuse();
    remaining_ = size;
    // Bodies fill whole 512-byte blocks: 1000 bytes leave 24 of padding, and the outer % 512 turns
    // 512 into 0 for a size such as 1024.
    padding_ = std::size_t((512 - size % 512) % 512);
  }

  void body(const char* data, std::size_t size) {
    if (current_.type == 'x' || current_.type == 'g') {
      paxData_.append(data, size);
      return;
    }
    if (!nimbarWriteAll(fd_.get(), data, size)) throwErrno();
  }

  void finishBody() {
    if (current_.type == 'x') {
      pax_ = paxRecords(paxData_);
      return;
    }
    if (current_.type == 'g') return;  // global records carry nothing we use
    // A failed close is a failed write.
    if (::fchmod(fd_.get(), current_.mode) != 0 || fd_.close() != 0) throwErrno();
  }

 public:
  void applyFolderModes() {
    // Reverse name order reaches "a/b" before "a". The owner's bits stay set so that the folders
    // can still be entered and changed: 0555 becomes 0755.
    for (auto it = dirModes_.rbegin(); it != dirModes_.rend(); ++it)
      if (::chmod((root_ / it->first).c_str(), it->second | 0700) != 0) throwErrno();
  }

 private:
  fs::path root_;
  std::string pending_;
  int64_t remaining_ = 0;
  std::size_t padding_ = 0;
  bool ended_ = false;
  UniqueFd fd_;  // the file whose body is being written
  Entry current_;
  std::string paxData_;
  std::map<std::string, std::string> pax_;
  std::set<std::string> names_;
  std::set<std::string> links_;
  std::map<std::string, mode_t> dirModes_;
};

struct ZstdFree {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

}  // namespace

void nimbarExtractArchive(const fs::path& archive, const fs::path& destination) {
  const UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throwErrno();
  std::unique_ptr<ZSTD_DCtx, ZstdFree> context(ZSTD_createDCtx());
  if (!context) throw std::system_error(ENOMEM, std::generic_category());
  TarWriter tar(destination);
  std::vector<char> in(ZSTD_DStreamInSize()), out(ZSTD_DStreamOutSize());
  // Zstd's latest answer: 0 means a frame was fully decoded and flushed, another value that more
  // is expected. An empty archive leaves it 0 and is refused by tar.finish instead.
  std::size_t lastResult = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), in.data(), in.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throwErrno();
    if (n == 0) break;
    ZSTD_inBuffer input{in.data(), std::size_t(n), 0};
    ZSTD_outBuffer output{};
    // A full output buffer may leave decoded bytes in the context, unless
    // that call finished the frame: asking again then would begin another
    // frame and forget that this one was complete.
    do {
      output = {out.data(), out.size(), 0};
      lastResult = ZSTD_decompressStream(context.get(), &output, &input);
      if (ZSTD_isError(lastResult)) refuse();
      tar.consume(out.data(), output.pos);
    } while (input.pos < input.size || (output.pos == output.size && lastResult != 0));
  }
  if (lastResult != 0) refuse();  // the last frame is incomplete
  tar.finish();
  tar.applyFolderModes();
}

}  // namespace nimbar
