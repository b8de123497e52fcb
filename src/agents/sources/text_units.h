#pragma once

#include <QStringList>

#include <string>

namespace nimbar {

// Small text primitives shared by the agent text helpers. Texts are UTF-8;
// a "character" is a user-perceived character (grapheme cluster).

// Lines of a text split at every kind of line break (LF, VT, FF, CR, CRLF,
// NEL, LS, PS), empty lines kept.
QStringList splitLines(const QString& text);

// The first `limit` characters.
std::string firstCharacters(const std::string& text, int limit);

// The first `limit` characters followed by "…" when the text is longer.
std::string cutToCharacters(const std::string& text, int limit);

// White space and line breaks removed at both ends.
std::string trimText(const std::string& text);

// The part after the last "/", trailing "/" ignored ("/" stays "/").
std::string lastPathComponent(const std::string& path);

}  // namespace nimbar
