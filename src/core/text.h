#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

// Small text helpers over UTF-8 bytes. Prefixes and suffixes need none:
// std::string_view's starts_with and ends_with serve.

// The ASCII white space, and the blanks of one line.
inline constexpr std::string_view asciiSpace = " \t\r\n\v\f";
inline constexpr std::string_view spacesAndTabs = " \t";

// The text without leading and trailing characters of `blanks`.
std::string_view trimmedView(std::string_view text, std::string_view blanks = asciiSpace);
inline std::string trimmedText(std::string_view text, std::string_view blanks = asciiSpace) {
  return std::string(trimmedView(text, blanks));
}

// The pieces between each `separator`, empty ones included: "a,,b" gives
// "a", "", "b"; "" gives one empty piece.
std::vector<std::string> splitText(std::string_view text, char separator);

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates or
// values past U+10FFFF, no cut-off sequence.
bool utf8Valid(std::string_view bytes);

// The bytes unchanged when they are well-formed UTF-8, else with each
// ill-formed sequence replaced by U+FFFD.
std::string utf8Repaired(std::string_view bytes);

// One POSIX shell word that stands for `text` as it is: single quotes,
// each ' written as '\''. The empty text gives ''.
std::string shellQuoted(std::string_view text);
// The words, each quoted as above, joined with spaces: one command line.
std::string shellCommandLine(const std::vector<std::string>& words);

}  // namespace nimbar
