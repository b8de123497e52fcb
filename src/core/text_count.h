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

// The user-perceived characters of a text, in order.
QStringList graphemes(const QString& text);

}  // namespace nimbar
