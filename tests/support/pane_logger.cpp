/*
 * Supplies the script that logs a pane's input as hex and the encoder that produces the same form
 * for comparison.
 */
#include "pane_logger.h"

namespace nimbar::test {

const char* const kPaneLoggerScript = R"PY(
import os, sys, tty
log = sys.argv[1]
tty.setraw(0)
os.write(1, b"ready\r\n")
while True:
    data = os.read(0, 256)
    if not data:
        break
    with open(log, "ab") as f:
        f.write(data.hex().encode())
)PY";

std::string paneHex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  // Unsigned, so that high bytes index correctly: 0xe9 gives 14 and 9, hence "e9".
  for (const unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace nimbar::test
