/*
 * Orders keys by last use in a list, with a map from each key to its list node.
 */
#include "core/recent_keys.h"

#include <algorithm>

namespace nimbar {

RecentKeys::RecentKeys(std::size_t limit) : limit_(std::max<std::size_t>(1, limit)) {}

bool RecentKeys::refresh(const std::string& key) {
  const auto found = where_.find(key);
  if (found == where_.end()) return false;
  order_.splice(order_.begin(), order_, found->second);
  return true;
}

bool RecentKeys::touch(const std::string& key) {
  if (refresh(key)) return false;
  if (where_.size() >= limit_) {
    // Goes first: the key is read from the node that pop_back destroys.
    where_.erase(order_.back());
    order_.pop_back();
  }
  order_.push_front(key);
  where_.emplace(key, order_.begin());
  return true;
}

}  // namespace nimbar
