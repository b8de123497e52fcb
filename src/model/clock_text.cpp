/*
 * Formats a moment's local time, dropping the seconds instead of rounding, so 09:59:59 gives
 * "09:59".
 */
#include "model/clock_text.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>

namespace nimbar {

std::string nimbarClockText(NimbarMoment moment) {
  const QTime t = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(moment.ms))).time();
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour(), t.minute());
  return buf;
}

}  // namespace nimbar
