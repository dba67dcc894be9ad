// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clock, replaceable in tests.

#include <ctime>

class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::time_t Now() const = 0;
};

class CSystemClock : public IClock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
};
