#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace nimbar {

// Whether `list` holds `item`.
template <class T, class U>
bool contains(const std::vector<T>& list, const U& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Drops the oldest entries of `list` (its front) beyond the last `count`.
template <class T>
void keepLast(std::vector<T>& list, size_t count) {
  if (list.size() > count) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(count));
}

}  // namespace nimbar
