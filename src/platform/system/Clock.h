// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clock, replaceable in tests, and the calendar the files state their
// times in.

#include <cstdint>
#include <ctime>

// Microseconds since 1970 (UTC) by the system's wall clock.
std::int64_t WallClockMicroseconds();

class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::time_t Now() const = 0;
  // The same moment to the microsecond (a test clock's whole second unless it says more).
  virtual std::int64_t NowMicroseconds() const { return static_cast<std::int64_t>(Now()) * 1000000; }
};

class CSystemClock : public IClock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
  std::int64_t NowMicroseconds() const override { return WallClockMicroseconds(); }
};

// A moment as a calendar shows it: month 1-12, day 1-31, hour 0-23, and how
// far that calendar's time is ahead of UTC.
struct CCalendarTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  long utcOffsetSeconds = 0;
};

// The whole second unixSeconds in the local time zone (TZ, else the
// system's), or in UTC. 1 on success.
int LocalCalendarTime(std::int64_t unixSeconds, CCalendarTime* out);
int UtcCalendarTime(std::int64_t unixSeconds, CCalendarTime* out);
