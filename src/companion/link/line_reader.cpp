/*
 * Buffers incoming bytes, hands on each finished line and keeps the unfinished tail for the next
 * call.
 */
#include "companion/link/line_reader.h"

#include "core/text.h"

#include <algorithm>

namespace nimbar {

bool LineReader::feed(std::string_view bytes, const std::function<void(std::string_view)>& line) {
  pending_.append(bytes);
  size_t start = 0;
  for (;;) {
    const size_t lf = pending_.find('\n', std::max(start, scanned_));
    if (lf == std::string::npos) break;
    const std::string_view raw(pending_.data() + start, lf - start);
    if (utf8Valid(raw)) line(raw);
    else line(utf8Repaired(raw));
    start = lf + 1;
  }
  if (start > 0) pending_.erase(0, start);
  // The whole tail has been searched, so the next call looks only at new bytes.
  scanned_ = pending_.size();
  return pending_.size() <= limit_;
}

}  // namespace nimbar
