#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

namespace nimbar {

// The number of user-perceived characters (extended grapheme clusters) of
// UTF-8 text, as Qt's text boundary finder splits it.
qsizetype graphemeCount(std::string_view utf8);
qsizetype graphemeCount(const QString& text);
inline qsizetype graphemeCount(const char* utf8) { return graphemeCount(std::string_view(utf8)); }

// Whether UTF-8 text has more than `limit` user-perceived characters. A
// long text is judged by a prefix (of 16 bytes a character allowed), which
// holds as many characters as the whole text at most: its cost does not
// grow with the text.
bool graphemesExceed(std::string_view utf8, qsizetype limit);

// The user-perceived characters of a text, in order.
QStringList graphemes(const QString& text);

}  // namespace nimbar
