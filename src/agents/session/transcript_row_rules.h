#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace nimbar {

// The rules of an opened session's transcript rows that need no widgets:
// the text keys of the two layout caches and the cache itself, the bubble's
// width limit, the one-line tool text and the hidden-sessions note's text.

// The shortest decimal text of a number that reads back as the same
// number, with ".0" added to whole numbers ("126.0", "80.8", "12.5").
std::string agentDecimalText(double value);

// Key of a laid-out user bubble: "<maxWidth>|<colour>|<text>".
std::string agentUserBubbleKey(double maxWidth, const std::string& colour, const std::string& text);
// Key of a rendered reply: "<fontSize>|true|<width>|<text>" (or "false").
std::string agentReplyKey(double fontSize, bool light, double width, const std::string& text);

// The widest a user bubble's text may be in a row `rowWidth` wide: 80 %
// of the row less the bubble's 20 points of padding.
double agentUserBubbleMaxWidth(double rowWidth);

// The line of a single tool call: "› " and the call's text.
std::string agentToolLineText(const std::string& text);

// The footer under an opened session: how many other sessions are hidden
// (none below 1) and how to collapse.
std::string agentHiddenSessionsText(int count);

// Bubbles and replies each keep one cache; a miss that finds more than the
// limit empties it whole before storing, so it holds at most limit + 1.
inline constexpr std::size_t agentUserBubbleCacheLimit = 200;
inline constexpr std::size_t agentReplyCacheLimit = 400;

// A text-keyed cache emptied whole by the rule above. Main thread only.
template <typename Value>
class AgentTextCache {
 public:
  explicit AgentTextCache(std::size_t limit) : limit_(limit) {}

  const Value* find(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  // Stores the value of a key that missed.
  const Value& store(const std::string& key, Value value) {
    if (entries_.size() > limit_) entries_.clear();
    return entries_.insert_or_assign(key, std::move(value)).first->second;
  }
  std::size_t size() const { return entries_.size(); }
  bool contains(const std::string& key) const { return entries_.count(key) > 0; }
  void clear() { entries_.clear(); }

 private:
  std::size_t limit_;
  std::unordered_map<std::string, Value> entries_;
};

}  // namespace nimbar
