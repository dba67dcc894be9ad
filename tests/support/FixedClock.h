// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "platform/system/Clock.h"

// A clock that stands still: Now() returns the public field, which tests may reassign.
class CFixedClock : public IClock {
 public:
  explicit CFixedClock(std::time_t t = 0) : now(t) {}
  std::time_t Now() const override { return now; }
  std::time_t now;
};
