/*
 * Trims, splits, checks and quotes byte strings, keeping no state between calls. utf8Repaired asks
 * utf8Valid first, so that Qt decodes only ill-formed text, and shellCommandLine builds its line
 * from shellQuoted words.
 */
#include "core/text.h"

#include <QString>

#include <cstdint>
#include <cstring>

namespace nimbar {

// The result is a view into the caller's bytes, which have to outlive it.
std::string_view trimmedView(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // For "  ab " the first kept index is 2 and the last 3, so the length is 3 - 2 + 1 = 2.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> splitText(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (size_t start = 0;;) {
    const auto at = text.find(separator, start);
    pieces.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    // After a separator at the very end, start equals the size; substr allows that and yields the
    // last, empty piece.
    start = at + 1;
  }
}

bool utf8Valid(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Long transcripts are mostly ASCII: skip it eight bytes at a time.
    if (end - p >= 8) {
      uint64_t block;
      std::memcpy(&block, p, 8);
      // Every byte of a multi-byte sequence has its top bit set, so a zero result means eight
      // ASCII bytes.
      if ((block & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    // The smallest value that needs this many bytes: C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    uint32_t least;
    uint32_t value;
    if ((c & 0xE0) == 0xC0) extra = 1, least = 0x80, value = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) extra = 2, least = 0x800, value = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) extra = 3, least = 0x10000, value = c & 0x07;
    else return false;
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

std::string utf8Repaired(std::string_view bytes) {
  if (utf8Valid(bytes)) return std::string(bytes);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::string shellQuoted(std::string_view text) {
  std::string word = "'";
  for (char c : text) {
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    if (c == '\'') word += "'\\''";
    else word += c;
  }
  return word + "'";
}

std::string shellCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& word : words) {
    // Even an empty word adds '', so the line is empty only before the first word.
    if (!line.empty()) line += ' ';
    line += shellQuoted(word);
  }
  return line;
}

}  // namespace nimbar
