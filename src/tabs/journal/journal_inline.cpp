/*
 * Turns a text with Markdown-like inline marks into styled runs. One pass over the characters
 * collects nodes: literal text, code spans, link parts and runs of `*`, `_` or `~`, of which those
 * that can open or close also enter a linked list of delimiters. After the whole text is read,
 * that list is walked to pair closers with openers, and each pair becomes a range of node indexes.
 * A last pass sums the ranges and joins neighbours of equal style. Nodes must not be added or
 * removed once pairing starts, since links, delimiters and ranges all refer to them by index.
 */
#include "tabs/journal/journal_inline.h"

#include <algorithm>
#include <map>

namespace nimbar {

namespace {

// A piece of text as the reader found it: literal text, a code span, or a
// run of emphasis marks that may still pair up.
struct Node {
  QString text;
  bool code = false;
  QString link;
  int head = 0;  // marks used up at the start of a delimiter run
};

// An entry of a doubly linked list kept in a vector: `prev` and `next` are indexes, with -1 for
// none. `count` is the number of marks not yet used by a pair.
struct Delimiter {
  int node = 0;
  QChar mark;
  int count = 0;
  bool canOpen = false;
  bool canClose = false;
  int prev = -1;
  int next = -1;
};

bool isSpace(QChar c) { return c.isSpace(); }
bool isPunct(QChar c) { return c.isPunct() || c.isSymbol(); }
bool asciiPunct(QChar c) {
  const ushort u = c.unicode();
  return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
}

enum Style { kEmphasis, kStrong, kStrike, kStyles };

class Reader {
 public:
  explicit Reader(const QString& text) : s_(text), n_(int(text.size())) { findBacktickRuns(); }

  std::vector<JournalRun> read() {
    int i = 0;
    while (i < n_) i = step(i);
    // The trailing literal text must become a node before pairing, which sizes its tables by the
    // number of nodes.
    flush();
    pairDelimiters();
    return runs();
  }

 private:
  int step(int i) {
    const QChar c = s_[i];
    if (c == '\\' && i + 1 < n_ && asciiPunct(s_[i + 1])) {
      literal_ += s_[i + 1];
      return i + 2;
    }
    if (c == '`') return codeSpan(i);
    if (c == '*' || c == '_' || c == '~') return delimiterRun(i);
    if (c == '[') {
      flush();
      brackets_.push_back(int(nodes_.size()));
      nodes_.push_back({QStringLiteral("["), false, {}, 0});
      return i + 1;
    }
    if (c == ']') return closeBracket(i);
    if (c == '<') return autolink(i);
    literal_ += c;
    return i + 1;
  }

  // Every run of backticks, by length, so a code span finds its closer at once.
  void findBacktickRuns() {
    for (int i = 0; i < n_;) {
      if (s_[i] != '`') {
        ++i;
        continue;
      }
      int j = i;
      while (j < n_ && s_[j] == '`') ++j;
      runsByLength_[j - i].push_back(i);
      i = j;
    }
  }

  int codeSpan(int i) {
    int j = i;
    while (j < n_ && s_[j] == '`') ++j;
    const int length = j - i;
    const auto found = runsByLength_.find(length);
    if (found != runsByLength_.end()) {
      const auto& starts = found->second;
      // Starts are stored in rising order, so this finds the first run of equal length after the
      // opening one. For "`a`" the starts are 0 and 2 and j is 1, so the search past 0 gives 2 and
      // the span holds "a".
      const auto close = std::upper_bound(starts.begin(), starts.end(), j - 1);
      if (close != starts.end()) {
        flush();
        nodes_.push_back({s_.mid(j, *close - j), true, {}, 0});
        return *close + length;
      }
    }
    // Without a closer the whole run is literal; it is not tried again as a shorter one.
    literal_ += s_.mid(i, length);
    return j;
  }

  int delimiterRun(int i) {
    const QChar mark = s_[i];
    int j = i;
    while (j < n_ && s_[j] == mark) ++j;
    const int count = j - i;
    if (mark == '~' && count > 2) {
      literal_ += s_.mid(i, count);
      return j;
    }
    // The ends of the text count as spaces, so a run at the very start can open and one at the
    // very end can close.
    const QChar before = i > 0 ? s_[i - 1] : QChar(' ');
    const QChar after = j < n_ ? s_[j] : QChar(' ');
    const bool left = !isSpace(after) && (!isPunct(after) || isSpace(before) || isPunct(before));
    const bool right = !isSpace(before) && (!isPunct(before) || isSpace(after) || isPunct(after));
    flush();
    Delimiter d;
    d.node = int(nodes_.size());
    d.mark = mark;
    d.count = count;
    // An underscore inside a word does neither: in "snake_case" it touches letters on both sides,
    // so `left` and `right` are both true and both tests fail. A `*` in the same place could do
    // both.
    if (mark == '_') {
      d.canOpen = left && (!right || isPunct(before));
      d.canClose = right && (!left || isPunct(after));
    } else {
      d.canOpen = left;
      d.canClose = right;
    }
    nodes_.push_back({s_.mid(i, count), false, {}, 0});
    if (d.canOpen || d.canClose) {
      d.prev = delimiters_.empty() ? -1 : int(delimiters_.size()) - 1;
      if (d.prev >= 0) delimiters_[size_t(d.prev)].next = int(delimiters_.size());
      delimiters_.push_back(d);
    }
    return j;
  }

  // "](destination)" after an open "[" makes a link of what lies between.
  int closeBracket(int i) {
    if (brackets_.empty()) {
      literal_ += ']';
      return i + 1;
    }
    const int opener = brackets_.back();
    brackets_.pop_back();
    if (i + 1 < n_ && s_[i + 1] == '(') {
      int j = i + 2;
      while (j < n_ && s_[j] != ')' && !isSpace(s_[j]) && s_[j] != '(' && s_[j] != '[' && s_[j] != ']' &&
             s_[j] != '<' && s_[j] != '>')
        ++j;
      if (j < n_ && s_[j] == ')') {
        flush();
        nodes_[size_t(opener)].text.clear();
        // The range is half-open and starts after the bracket's own node. In "[a](u)" the bracket
        // is node 0 and "a" is node 1, so the link covers 1 up to, but not including, 2. The flush
        // above is what makes "a" a node in time.
        links_.push_back({opener + 1, int(nodes_.size()), s_.mid(i + 2, j - i - 2)});
        brackets_.clear();  // no link inside a link
        return j + 1;
      }
    }
    // The bracket's opener is already taken off the stack, so its "[" stays as literal text too.
    literal_ += ']';
    return i + 1;
  }

  // "<scheme:rest>" is a link showing its address.
  int autolink(int i) {
    int j = i + 1;
    while (j < n_ && (s_[j].isLetterOrNumber() || s_[j] == '+' || s_[j] == '.' || s_[j] == '-') && s_[j].unicode() < 128)
      ++j;
    const int scheme = j - i - 1;
    if (scheme >= 2 && scheme <= 32 && s_[i + 1].isLetter() && j < n_ && s_[j] == ':') {
      int k = j + 1;
      while (k < n_ && !isSpace(s_[k]) && s_[k] != '<' && s_[k] != '>' && s_[k].unicode() >= 32) ++k;
      if (k < n_ && s_[k] == '>') {
        flush();
        const QString address = s_.mid(i + 1, k - i - 1);
        nodes_.push_back({address, false, address, 0});
        return k + 1;
      }
    }
    literal_ += '<';
    return i + 1;
  }

  void flush() {
    if (literal_.isEmpty()) return;
    nodes_.push_back({literal_, false, {}, 0});
    literal_.clear();
  }

  // Takes an entry out of the list but leaves its own `prev` and `next` as they were, which lets a
  // loop that is unlinking entries still step on from it.
  void unlink(int d) {
    auto& x = delimiters_[size_t(d)];
    if (x.prev >= 0) delimiters_[size_t(x.prev)].next = x.next;
    if (x.next >= 0) delimiters_[size_t(x.next)].prev = x.prev;
    if (first_ == d) first_ = x.next;
  }

  // Records a style over nodes `from` up to, but not including, `to` as +1 and -1; `runs()` gets
  // the nesting depth from the running sum. The tables have one slot more than there are nodes, so
  // `to` may lie just past the last.
  void mark(Style style, int from, int to) {
    diff_[style][size_t(from)] += 1;
    diff_[style][size_t(to)] -= 1;
  }

  // Pairs closing runs with the nearest fitting opener before them.
  void pairDelimiters() {
    for (auto& d : diff_) d.assign(nodes_.size() + 1, 0);
    first_ = delimiters_.empty() ? -1 : 0;
    std::map<ushort, int> bottom;
    int cur = first_;
    while (cur >= 0) {
      Delimiter& closer = delimiters_[size_t(cur)];
      if (!closer.canClose) {
        cur = closer.next;
        continue;
      }
      const ushort key = closer.mark.unicode();
      // How far back the search for this mark has already failed; later closers of the same mark
      // stop there instead of walking the same entries again.
      const int floor = bottom.count(key) ? bottom[key] : -1;
      int o = closer.prev;
      while (o >= 0 && o > floor) {
        const Delimiter& x = delimiters_[size_t(o)];
        if (x.mark == closer.mark && x.canOpen && (closer.mark != '~' || x.count == closer.count)) break;
        o = x.prev;
      }
      if (o < 0 || o <= floor) {
        bottom[key] = closer.prev;
        const int next = closer.next;
        // A run that can also open stays in the list as a possible opener for a later closer.
        if (!closer.canOpen) unlink(cur);
        cur = next;
        continue;
      }
      Delimiter& opener = delimiters_[size_t(o)];
      int use = 1;
      Style style = kEmphasis;
      if (closer.mark == '~') {
        use = closer.count;
        style = kStrike;
      } else if (opener.count >= 2 && closer.count >= 2) {
        use = 2;
        style = kStrong;
      }
      mark(style, opener.node + 1, closer.node);
      opener.count -= use;
      // The marks nearest the enclosed text are used first: the opener loses them from its end,
      // the closer from its start through `head`.
      nodes_[size_t(opener.node)].text.chop(use);
      closer.count -= use;
      nodes_[size_t(closer.node)].head += use;
      // Runs between the pair can no longer match anything, which keeps pairs from overlapping;
      // their unused marks remain as literal text, like the underscore in "*a _b*".
      for (int between = opener.next; between >= 0 && between != cur; between = delimiters_[size_t(between)].next)
        unlink(between);
      opener.next = cur;
      closer.prev = o;
      if (opener.count == 0) unlink(o);
      if (closer.count == 0) {
        const int next = closer.next;
        unlink(cur);
        cur = next;
      }
    }
  }

  std::vector<JournalRun> runs() {
    for (const auto& link : links_)
      for (int k = link.from; k < link.to; ++k) nodes_[size_t(k)].link = link.url;
    std::vector<JournalRun> out;
    int level[kStyles] = {0, 0, 0};
    for (size_t k = 0; k < nodes_.size(); ++k) {
      for (int style = 0; style < kStyles; ++style) level[style] += diff_[style][k];
      const Node& node = nodes_[k];
      const QString text = node.text.mid(node.head);
      // Fully used delimiters and the "[" of a link have no text left and produce no run.
      if (text.isEmpty()) continue;
      JournalRun run{text, level[kEmphasis] > 0, level[kStrong] > 0, node.code, level[kStrike] > 0, node.link};
      if (!out.empty()) {
        JournalRun& last = out.back();
        // Joins pieces that were split only by the reading: "a*b" makes three nodes but comes out
        // as one run.
        if (last.emphasis == run.emphasis && last.strong == run.strong && last.code == run.code &&
            last.strike == run.strike && last.link == run.link) {
          last.text += run.text;
          continue;
        }
      }
      out.push_back(std::move(run));
    }
    return out;
  }

  struct Link {
    int from;
    int to;
    QString url;
  };

  // A reference, not a copy: the text must outlive the reader.
  const QString& s_;
  const int n_;
  QString literal_;
  std::vector<Node> nodes_;
  std::vector<Delimiter> delimiters_;
  std::vector<int> brackets_;
  std::vector<Link> links_;
  std::map<int, std::vector<int>> runsByLength_;
  std::vector<int> diff_[kStyles];
  int first_ = -1;
};

}  // namespace

// The reader lives only within this expression, while `text` is still valid. An empty text gives
// an empty list.
std::vector<JournalRun> journalInlineRuns(const QString& text) { return Reader(text).read(); }

}  // namespace nimbar
