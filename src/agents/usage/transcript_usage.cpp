#include "agents/usage/transcript_usage.h"

#include "core/json/json_read.h"
#include "core/fd/unique_fd.h"
#include "core/fd/regular_file.h"
#include "core/text.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sys/mman.h>
#ifdef __SSE2__
#include <immintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

namespace nimbar {

namespace {

// A validating JSON reader over one line that keeps only what the usage
// sum needs: the top-level "message" object's "id" and its "usage" object's
// four counters. Duplicate keys: the last one wins, as in a full parse.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool read(AgentLineUsage& out) {
    // A full parse skips a byte-order mark at the start.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    skipSpace();
    if (p_ == end_ || *p_ != '{') {
      return false;
    }
    if (!object(Level::top)) return false;
    skipSpace();
    if (p_ != end_) return false;
    if (!messageObject_ || !usageObject_) return false;
    out.counters = counters_;
    out.hasId = hasId_;
    out.id = std::move(id_);
    return true;
  }

 private:
  enum class Level { top, message, usage, other };

  const char* p_;
  const char* end_;
  int depth_ = 0;
  bool messageObject_ = false;
  bool usageObject_ = false;
  bool hasId_ = false;
  std::string id_;
  AgentTokenUsage counters_;

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // A string; `raw` gets the text between the quotes, `escaped` whether it
  // holds escapes.
  bool string(std::string_view& raw, bool& escaped) {
    if (p_ == end_ || *p_ != '"') return false;
    const char* start = ++p_;
    escaped = false;
    bool pendingHigh = false;  // a high surrogate escape waits for its low half
    while (p_ != end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (pendingHigh && c != '\\') return false;
      if (c == '"') {
        raw = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        if (++p_ == end_) return false;
        const char e = *p_;
        if (e == 'u') {
          if (!unicodeEscape(pendingHigh)) return false;
          continue;
        }
        if (pendingHigh || e == '\0' || !std::strchr("\"\\/bfnrt", e)) return false;
      }
      ++p_;
    }
    return false;
  }

  // Reads the four hex digits of a \\u escape (p_ on the 'u') and leaves p_
  // after them. Surrogates must pair as a full parse demands.
  bool unicodeEscape(bool& pendingHigh) {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      if (++p_ == end_ || !std::isxdigit(static_cast<unsigned char>(*p_))) return false;
      const char h = *p_;
      value = value * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    ++p_;
    const bool high = value >= 0xD800 && value <= 0xDBFF;
    const bool low = value >= 0xDC00 && value <= 0xDFFF;
    if (pendingHigh != low) return false;
    pendingHigh = high;
    return true;
  }

  // The decoded text of a string token (a full parse for escaped ones).
  static std::optional<std::string> decoded(std::string_view raw, bool escaped) {
    if (!escaped) return std::string(raw);
    std::string quoted;
    quoted.reserve(raw.size() + 2);
    quoted.push_back('"');
    quoted.append(raw);
    quoted.push_back('"');
    const auto value = parseJson(quoted);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }

  static bool keyIs(std::string_view raw, bool escaped, std::string_view name) {
    if (!escaped) return raw == name;
    const auto text = decoded(raw, escaped);
    return text && *text == name;
  }

  // A number token; `integer` gets its value when it holds a whole number
  // that fits 64 bits (the strict integer rule of a full parse).
  bool number(std::optional<int64_t>& integer) {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
    } else {
      return false;
    }
    bool plain = true;
    if (p_ != end_ && *p_ == '.') {
      plain = false;
      ++p_;
      if (p_ == end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return false;
      while (p_ != end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      plain = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return false;
      while (p_ != end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
    }
    const std::string_view text(start, static_cast<size_t>(p_ - start));
    int64_t value = 0;
    if (plain && std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc()) {
      integer = value;
    } else {
      const auto parsed = parseJson(text);
      integer = parsed ? jsonInteger(*parsed) : std::nullopt;
    }
    return true;
  }

  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Any value; `level` says what an object here would be.
  bool value(Level level, bool& wasObject, std::optional<int64_t>* integer = nullptr,
             std::optional<std::string>* text = nullptr) {
    skipSpace();
    wasObject = false;
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        wasObject = true;
        return object(level);
      case '[':
        return array();
      case '"': {
        std::string_view raw;
        bool escaped = false;
        if (!string(raw, escaped)) return false;
        if (text) *text = decoded(raw, escaped);
        return true;
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default: {
        std::optional<int64_t> parsed;
        if (!number(parsed)) return false;
        if (integer) *integer = parsed;
        return true;
      }
    }
  }

  bool enter() { return ++depth_ <= nimbarJsonMaxNesting; }

  bool array() {
    if (!enter()) return false;
    ++p_;
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      --depth_;
      return true;
    }
    while (true) {
      bool wasObject;
      if (!value(Level::other, wasObject)) return false;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ']') break;
      if (*p_ != ',') return false;
      ++p_;
    }
    ++p_;
    --depth_;
    return true;
  }

  // The counter a usage key names, or null.
  int64_t* counter(std::string_view raw, bool escaped) {
    static constexpr std::pair<std::string_view, int64_t AgentTokenUsage::*> keys[] = {
        {"input_tokens", &AgentTokenUsage::input},
        {"output_tokens", &AgentTokenUsage::output},
        {"cache_read_input_tokens", &AgentTokenUsage::cacheRead},
        {"cache_creation_input_tokens", &AgentTokenUsage::cacheWrite}};
    for (const auto& [name, field] : keys)
      if (keyIs(raw, escaped, name)) return &(counters_.*field);
    return nullptr;
  }

  // One member's value, with what it means at this level.
  bool member(Level level, std::string_view key, bool escaped) {
    bool wasObject = false;
    if (level == Level::top && keyIs(key, escaped, "message")) {
      // A later "message" replaces an earlier one entirely.
      messageObject_ = usageObject_ = hasId_ = false;
      id_.clear();
      counters_ = {};
      if (!value(Level::message, wasObject)) return false;
      messageObject_ = wasObject;
      if (!wasObject) usageObject_ = hasId_ = false, counters_ = {};
      return true;
    }
    if (level == Level::message && keyIs(key, escaped, "id")) {
      std::optional<std::string> text;
      if (!value(Level::other, wasObject, nullptr, &text)) return false;
      hasId_ = text.has_value();
      id_ = text.value_or(std::string());
      return true;
    }
    if (level == Level::message && keyIs(key, escaped, "usage")) {
      counters_ = {};
      if (!value(Level::usage, wasObject)) return false;
      usageObject_ = wasObject;
      if (!wasObject) counters_ = {};
      return true;
    }
    if (level == Level::usage) {
      if (int64_t* field = counter(key, escaped)) {
        std::optional<int64_t> integer;
        if (!value(Level::other, wasObject, &integer)) return false;
        *field = integer.value_or(0);
        return true;
      }
    }
    return value(Level::other, wasObject);
  }

  bool object(Level level) {
    if (!enter()) return false;
    ++p_;
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      --depth_;
      return true;
    }
    while (true) {
      skipSpace();
      std::string_view key;
      bool escaped = false;
      if (!string(key, escaped)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      if (!member(level, key, escaped)) return false;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == '}') break;
      if (*p_ != ',') return false;
      ++p_;
    }
    ++p_;
    --depth_;
    return true;
  }
};

// The reading buffer of a thread, kept between files so that a batch of
// transcripts does not fault in fresh memory for each file. It grows in
// powers of two from 2 MiB, in huge pages where the system offers them on
// request; one grown past `keptBytes` is given back after its file.
class ReadBuffer {
 public:
  static constexpr size_t keptBytes = 64u << 20;
  static constexpr size_t hugePage = 2u << 20;

  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ~ReadBuffer() { std::free(data_); }

  char* data() { return data_; }
  // Room for `size` bytes, the first `used` kept.
  char* reserve(size_t size, size_t used = 0) {
    if (size <= capacity_) return data_;
    const size_t capacity = std::bit_ceil(std::max(size, hugePage));
    auto* fresh = static_cast<char*>(std::aligned_alloc(hugePage, capacity));
    if (!fresh) throw std::bad_alloc();
    ::madvise(fresh, capacity, MADV_HUGEPAGE);
    if (used) std::memcpy(fresh, data_, used);
    std::free(data_);
    data_ = fresh;
    capacity_ = capacity;
    return data_;
  }
  void trim() {
    if (capacity_ <= keptBytes) return;
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

 private:
  char* data_ = nullptr;
  size_t capacity_ = 0;
};

// The whole file as it was when opened, by pread(2) straight into
// `buffer`; its size, or none when it is no regular file or cannot be read.
std::optional<size_t> readWhole(const std::string& path, ReadBuffer& buffer) {
  const auto file = openRegularFile(path);
  if (!file) return std::nullopt;
  const size_t size = static_cast<size_t>(file->size);
  char* data = buffer.reserve(size + 1);
  size_t used = 0;
  while (used < size) {
    const ssize_t n = ::pread(file->fd.get(), data + used, size - used, static_cast<off_t>(used));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  return used;
}

}  // namespace

namespace {

// Counters from a file can be anything up to 2^63 - 1: sums stop at the
// ends of the range instead of overflowing.
void addSaturating(int64_t& sum, int64_t value) {
  if (__builtin_add_overflow(sum, value, &sum)) sum = value > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

AgentTokenUsage& AgentTokenUsage::operator+=(const AgentTokenUsage& other) {
  addSaturating(input, other.input);
  addSaturating(output, other.output);
  addSaturating(cacheRead, other.cacheRead);
  addSaturating(cacheWrite, other.cacheWrite);
  return *this;
}

int64_t AgentTokenUsage::total() const {
  AgentTokenUsage sum = *this;
  addSaturating(sum.input, output);
  addSaturating(sum.input, cacheRead);
  addSaturating(sum.input, cacheWrite);
  return sum.input;
}

namespace {

// A line known to hold the text "usage".
bool readCandidateLine(std::string_view line, AgentLineUsage& out) {
  if (line.size() >= agentTranscriptLineLimit) return false;
  if (!utf8Valid(line)) return false;
  return LineReader(line).read(out);
}

#ifdef __SSE2__
// The 32-byte form of the search below, for processors with AVX2: true
// with `from` at the word, or false with `from` where the last stretch,
// left to the search below, begins.
__attribute__((target("avx2"))) bool findUsageWordWide(const char* data, size_t size, size_t& from) {
  static constexpr std::string_view word = "\"usage\"";
  const __m256i u = _mm256_set1_epi8('u');
  const __m256i g = _mm256_set1_epi8('g');
  const __m256i quote = _mm256_set1_epi8('"');
  for (; from + 32 + word.size() <= size; from += 32) {
    const __m256i hits = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from + 1)), u),
                         _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from + 4)), g)),
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from + 6)), quote));
    auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(hits));
    for (; mask; mask &= mask - 1) {
      const size_t candidate = from + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(data + candidate, word.data(), word.size()) == 0) {
        from = candidate;
        return true;
      }
    }
  }
  return false;
}
#endif

// Where the next `"usage"` starts at or after `from`; `size` when there is
// none. Sixteen places are tried at once by the bytes that tell the word
// apart ('u', 'g' and the closing quote); each hit is then checked whole.
size_t findUsageWord(const char* data, size_t size, size_t from) {
  static constexpr std::string_view word = "\"usage\"";
#ifdef __SSE2__
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && findUsageWordWide(data, size, from)) return from;
  const __m128i u = _mm_set1_epi8('u');
  const __m128i g = _mm_set1_epi8('g');
  const __m128i quote = _mm_set1_epi8('"');
  for (; from + 16 + word.size() <= size; from += 16) {
    const auto at = [&](size_t offset) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + offset));
    };
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(at(1), u), _mm_cmpeq_epi8(at(4), g)), _mm_cmpeq_epi8(at(6), quote))));
    for (; mask; mask &= mask - 1) {
      const size_t candidate = from + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(data + candidate, word.data(), word.size()) == 0) return candidate;
    }
  }
#endif
  const auto found = std::string_view(data, size).find(word, from);
  return found == std::string_view::npos ? size : found;
}

}  // namespace

bool agentReadLineUsage(std::string_view line, AgentLineUsage& out) {
  if (line.find("\"usage\"") == std::string_view::npos) return false;
  return readCandidateLine(line, out);
}

// Only lines holding "usage" matter, so the text is searched for that word
// and each line around a find is read once; the rest of the text is never
// split into lines.
AgentTokenUsage agentTranscriptUsageOf(std::string_view text) {
  AgentTokenUsage sum;
  std::unordered_map<std::string, AgentTokenUsage> byId;
  AgentLineUsage line;
  const char* const data = text.data();
  size_t from = 0;  // always the start of a line
  while (from < text.size()) {
    const size_t at = findUsageWord(data, text.size(), from);
    if (at == text.size()) break;
    const void* before = ::memrchr(data + from, '\n', at - from);
    const size_t start = before ? static_cast<size_t>(static_cast<const char*>(before) - data) + 1 : from;
    const void* after = std::memchr(data + at, '\n', text.size() - at);
    const size_t end = after ? static_cast<size_t>(static_cast<const char*>(after) - data) : text.size();
    if (readCandidateLine(text.substr(start, end - start), line)) {
      if (line.hasId)
        byId[line.id] = line.counters;
      else
        sum += line.counters;
    }
    from = end + 1;
  }
  for (const auto& [id, counters] : byId) sum += counters;
  return sum;
}

AgentTokenUsage agentTranscriptUsage(const std::string& path) {
  thread_local ReadBuffer buffer;
  const auto size = readWhole(path, buffer);
  AgentTokenUsage sum;
  if (size) sum = agentTranscriptUsageOf(std::string_view(buffer.data(), *size));
  buffer.trim();
  return sum;
}

}  // namespace nimbar
