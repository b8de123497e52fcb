#include "companion/link/line_reader.h"

#include <QString>

namespace nimbar {

namespace {

// Length of the well-formed sequence at `i`, 0 when it is ill-formed.
size_t sequenceLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
  }
  return n;
}

}  // namespace

bool utf8Valid(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = sequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8Repaired(std::string_view bytes) {
  if (utf8Valid(bytes)) return std::string(bytes);
  return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

bool LineReader::feed(std::string_view bytes, const std::function<void(std::string_view)>& line) {
  pending_.append(bytes);
  size_t start = 0;
  for (;;) {
    const size_t lf = pending_.find('\n', std::max(start, scanned_));
    if (lf == std::string::npos) break;
    const std::string_view raw(pending_.data() + start, lf - start);
    if (utf8Valid(raw)) line(raw);
    else line(utf8Repaired(raw));
    start = lf + 1;
  }
  if (start > 0) pending_.erase(0, start);
  scanned_ = pending_.size();
  return pending_.size() <= limit_;
}

}  // namespace nimbar
