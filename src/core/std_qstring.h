#pragma once

#include <QString>

#include <string>

namespace nimbar {

// The model's UTF-8 text as the QString a view shows.
inline QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace nimbar
