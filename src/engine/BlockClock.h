// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wall-clock time of each captured block's first sample: the one rule
// the ring's stamps follow, and so the picture of the past, the timeline's
// saves and the disk tier, which all read those stamps.
//
// The time a block is handed over says little on its own: a device hands
// blocks back several at a time while nobody watches, a sound server delivers
// its fragments seconds apart, and a start hands over what was waiting in a
// burst. Sound that goes on without a break is reckoned instead: each block
// begins where the one before it ended, at the capture rate. The hand-over
// still bounds it, as no block can end later than it was handed over: a run
// reckoned later than that moves back (the blocks of a batch after a break
// find their place once the batch's newest block has been handed over).

#include <cstdint>

namespace blockclock {

// Every block of a window is handed over later than reckoned by at least this
// much only when the capture clock runs slower than the wall clock (or sound
// went missing unreported): then the run is anchored anew. A card's clock is
// off by tens of ppm, a few milliseconds a minute, and a block handed over
// at once is late by the few milliseconds of a wake-up: 100 ms stays clear of
// both and keeps a stamp well within a block of the truth.
constexpr std::int64_t kDriftBoundMs = 100;
// The blocks over which the least lateness is taken: longer than any batch
// handed back together (the idle batch, a server's two-second fragment), so
// every window holds at least one block handed over as it ended.
constexpr std::uint32_t kDriftWindowBlocks = 16;

struct CBlockClock {
  std::int64_t runStartMs = 0;  // the first sample of the run's first block
  std::uint64_t runBlocks = 0;  // the run's blocks so far; 0 before the first one
  std::int64_t leastLateMs = 0;  // the least lateness in the window so far
  std::uint32_t windowBlocks = 0;
};

struct CBlockStamp {
  std::int64_t startMs = 0;  // the block's first sample
  // The blocks just before it, of the same run, move this much earlier...
  std::int64_t movedBackMs = 0;
  // ... this many of them: the whole run, as a backlog handed over at once
  // (a start's burst) began as long before as it lasts. A capture clock that
  // runs fast moves a run back by its drift over the ring's length at most,
  // as only the blocks the ring still holds move.
  std::uint32_t movedBlocks = 0;
};

// The block handed over at handedMs, lasting blockUs; broken when it does not
// go on from the block before it (capture started again, sound was lost, the
// ring was replaced).
CBlockStamp Stamp(CBlockClock* clock, std::int64_t handedMs, std::int64_t blockUs, bool broken);

}  // namespace blockclock
