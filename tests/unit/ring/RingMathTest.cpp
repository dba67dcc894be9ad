// SPDX-License-Identifier: GPL-3.0-or-later
// The ring's index arithmetic and its rule for usable sizes.

#include "ring/RingMath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(RingMath, CountsWrapAroundTheRing) {
  struct Case {
    std::uint32_t write, other, n, count;
  } cases[] = {
      {0, 0, 120, 0},   {5, 0, 120, 5},  {112, 0, 120, 112}, {3, 115, 120, 8},
      {0, 1, 120, 119}, {59, 0, 60, 59}, {0, 59, 60, 1},     {11, 0, 12, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "write " << c.write << " other " << c.other << " n " << c.n);
    EXPECT_EQ(ring::BufferedCount(c.write, c.other, c.n), c.count);
    EXPECT_EQ(ring::PendingCount(c.write, c.other, c.n), c.count);
  }
}

TEST(RingMath, AdvanceMovesWriteAndPushesOldestOnlyWhenTheTargetReachesIt) {
  struct Case {
    std::uint32_t write, oldest, n;
    std::uint32_t target, newWrite, newOldest;
  } cases[] = {
      {0, 0, 120, 8, 1, 0},                              // filling: the target is far ahead of the oldest
      {111, 0, 120, 119, 112, 0},                        // last block before the ring is full
      {112, 0, 120, 0, 113, 1},                          // full: the buffer is queued on the oldest block
      {119, 7, 120, 7, 0, 8},                            // write wraps
      {52, 0, 60, 0, 53, 1},                             // 60 blocks: target wraps modulo N, not modulo 8
      {59, 7, 60, 7, 0, 8},       {3, 0, 12, 11, 4, 0},  // the smallest ring, 9 blocks would be the least
      {4, 0, 12, 0, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "write " << c.write << " oldest " << c.oldest << " n " << c.n);
    std::uint32_t write = c.write, oldest = c.oldest;
    EXPECT_EQ(ring::Advance(&write, &oldest, c.n), c.target);
    EXPECT_EQ(write, c.newWrite);
    EXPECT_EQ(oldest, c.newOldest);
  }
}

TEST(RingMath, BufferedCountSettlesAtNMinusEightForAnyN) {
  for (std::uint32_t n : {9u, 12u, 60u, 120u, 2400u}) {
    std::uint32_t write = 0, oldest = 0;
    for (std::uint32_t k = 1; k <= 3 * n; ++k) {
      ring::Advance(&write, &oldest, n);
      ASSERT_EQ(ring::BufferedCount(write, oldest, n), std::min(k, n - 8)) << "n " << n << " k " << k;
    }
  }
}

TEST(RingMath, AttachReaderStartsAtTheOldestWithEverythingBuffered) {
  std::uint32_t read = 77;
  EXPECT_EQ(ring::AttachReader(&read, 3, 115, 120), 8u);
  EXPECT_EQ(read, 115u);
  EXPECT_EQ(ring::PendingCount(3, read, 120), 8u);
}

TEST(RingMath, UsableSizesLeaveRoomForTheQueuedBuffersAndFitThirtyTwoBits) {
  struct Case {
    std::uint32_t seconds;
    bool usable;
  } cases[] = {
      {0, false},
      {1, false},
      {2, false},  // 8 blocks: all queued, nothing left
      {3, true},
      {10, true},
      {30, true},
      {600, true},
      {24347, true},  // 97388 blocks, 4294810800 bytes
      {24348, false},
      {0x40000000u, false},  // seconds * 4 wraps to 0 in 32 bits
      {0xFFFFFFFFu, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ring::IsValidRingSeconds(c.seconds), c.usable) << c.seconds;
  }
}

TEST(RingMath, AllocateRingRefusesUnusableSizes) {
  EXPECT_EQ(AllocateRing(2), nullptr);
  EXPECT_EQ(AllocateRing(0x40000000u), nullptr);
  char* memory = AllocateRing(3);
  ASSERT_NE(memory, nullptr);
  memory[ring::RingBytes(3) - 1] = 1;  // the whole size is there
  FreeRing(memory);
}

TEST(RingMath, AllocateRingIsSilentEvenWhereAFreedRingWasNoisy) {
  // Capture's first start relies on it: it does not clear a new ring.
  for (const std::uint32_t seconds : {3u, 30u, 120u}) {
    char* noisy = AllocateRing(seconds);
    ASSERT_NE(noisy, nullptr);
    std::memset(noisy, 0x55, ring::RingBytes(seconds));
    FreeRing(noisy);
    char* memory = AllocateRing(seconds);
    ASSERT_NE(memory, nullptr);
    const std::size_t bytes = ring::RingBytes(seconds);
    EXPECT_EQ(std::count(memory, memory + bytes, 0), static_cast<std::ptrdiff_t>(bytes)) << seconds << " s";
    FreeRing(memory);
  }
}

}  // namespace
