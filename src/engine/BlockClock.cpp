// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/BlockClock.h"

#include <algorithm>
#include <cstdint>

namespace blockclock {

namespace {

// The run's block `index` begins a whole number of blocks after the run's
// start, counted in microseconds so that no rounding adds up.
std::int64_t StartOf(const CBlockClock& clock, std::uint64_t index, std::int64_t blockUs) {
  return clock.runStartMs + static_cast<std::int64_t>(index) * blockUs / 1000;
}

void BeginRun(CBlockClock* clock, std::int64_t startMs) {
  clock->runStartMs = startMs;
  clock->runBlocks = 0;
  clock->windowBlocks = 0;
  clock->leastLateMs = 0;
}

}  // namespace

CBlockStamp Stamp(CBlockClock* clock, std::int64_t handedMs, std::int64_t blockUs, bool broken) {
  CBlockStamp stamp;
  // The latest the block can have begun: it ended as it was handed over.
  const std::int64_t latest = handedMs - blockUs / 1000;
  if (broken || clock->runBlocks == 0) BeginRun(clock, latest);
  std::int64_t reckoned = StartOf(*clock, clock->runBlocks, blockUs);
  if (reckoned > latest) {
    // It cannot have ended after it was handed over: the run began earlier,
    // and the blocks of it just stamped move back with it.
    stamp.movedBackMs = reckoned - latest;
    stamp.movedBlocks = static_cast<std::uint32_t>(std::min<std::uint64_t>(clock->runBlocks, UINT32_MAX));
    clock->runStartMs -= stamp.movedBackMs;
    reckoned = latest;
  }
  const std::int64_t late = latest - reckoned;
  clock->leastLateMs = clock->windowBlocks == 0 ? late : std::min(clock->leastLateMs, late);
  if (++clock->windowBlocks >= kDriftWindowBlocks) {
    if (clock->leastLateMs > kDriftBoundMs) {
      // Every block of the window came late: the capture clock is slow
      // against the wall clock. From this block on, the run goes by it again.
      BeginRun(clock, reckoned + clock->leastLateMs);
      reckoned = clock->runStartMs;
    }
    clock->windowBlocks = 0;
  }
  stamp.startMs = reckoned;
  ++clock->runBlocks;
  return stamp;
}

}  // namespace blockclock
