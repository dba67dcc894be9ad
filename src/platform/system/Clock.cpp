// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/Clock.h"

#include <chrono>

namespace {

int FromTm(const std::tm& tm, CCalendarTime* out) {
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  // A leap second reads as the last second of its minute.
  out->second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  out->utcOffsetSeconds = tm.tm_gmtoff;
  return 1;
}

}  // namespace

std::int64_t WallClockMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int LocalCalendarTime(std::int64_t unixSeconds, CCalendarTime* out) {
  if (out == nullptr) return 0;
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // A zone changed while the program runs (TZ) counts from the next time on.
  ::tzset();
  if (::localtime_r(&t, &tm) == nullptr) return 0;
  return FromTm(tm, out);
}

int UtcCalendarTime(std::int64_t unixSeconds, CCalendarTime* out) {
  if (out == nullptr) return 0;
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (::gmtime_r(&t, &tm) == nullptr) return 0;
  return FromTm(tm, out);
}
