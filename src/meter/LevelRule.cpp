// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/LevelRule.h"

#include <cstddef>
#include <cstring>

namespace level {

namespace {

// Thirty-two samples: one 512-bit register, two 256-bit ones with AVX2, four
// 128-bit ones without.
typedef std::int16_t Lanes __attribute__((vector_size(64)));
constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(std::int16_t);

}  // namespace

// A running maximum and minimum in 16 bits with no branch. Each stretch of
// samples is loaded once and feeds both; two pairs of accumulators take
// turns, so a maximum does not wait for the one before it. The magnitude of
// the minimum is taken once, in 32 bits, where -32768 fits. The AVX-512 or
// AVX2 clone is picked at load time on processors that have it.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) std::uint32_t BlockPeak(const std::int16_t* samples,
                                                                                            std::uint32_t count) {
  Lanes hi0 = {}, lo0 = {}, hi1 = {}, lo1 = {};
  std::size_t i = 0;
  for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
    const std::int16_t* p = samples + i;
    Lanes a, b;
    std::memcpy(&a, p, sizeof a);  // the block need not be aligned
    std::memcpy(&b, p + kLanes, sizeof b);
    hi0 = a > hi0 ? a : hi0;
    lo0 = a < lo0 ? a : lo0;
    hi1 = b > hi1 ? b : hi1;
    lo1 = b < lo1 ? b : lo1;
  }
  hi0 = hi1 > hi0 ? hi1 : hi0;
  lo0 = lo1 < lo0 ? lo1 : lo0;
  std::int16_t hi = 0;
  std::int16_t lo = 0;
  for (std::size_t k = 0; k < kLanes; ++k) {
    hi = hi0[k] > hi ? hi0[k] : hi;
    lo = lo0[k] < lo ? lo0[k] : lo;
  }
  for (; i < count; ++i) {
    const std::int16_t s = samples[i];
    hi = s > hi ? s : hi;
    lo = s < lo ? s : lo;
  }
  const auto up = static_cast<std::uint32_t>(hi);
  const auto down = static_cast<std::uint32_t>(-static_cast<std::int32_t>(lo));
  return up > down ? up : down;
}

}  // namespace level
