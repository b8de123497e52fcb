#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace nimbar {

// A set of keys that holds at most `limit` of them: adding one more forgets
// the key left unchanged the longest, so a table that grows with senders
// stays bounded. Not thread-safe: its owner guards it.
class RecentKeys {
 public:
  explicit RecentKeys(std::size_t limit);

  // Holds `key` as the most recent one; true when it was not held before.
  bool touch(const std::string& key);
  // Marks a key already held as the most recent one; adds nothing. True
  // when it was held.
  bool refresh(const std::string& key);
  bool contains(const std::string& key) const { return where_.contains(key); }
  std::size_t size() const { return where_.size(); }

 private:
  std::size_t limit_;
  std::list<std::string> order_;  // the most recent first
  std::unordered_map<std::string, std::list<std::string>::iterator> where_;
};

}  // namespace nimbar
