#include "meter/LevelRule.h"

namespace level {

// A running maximum and minimum in 16 bits with no branch: the compiler turns
// the loop into packed max/min instructions (this file is built with the full
// vectoriser cost model, see CMakeLists.txt). The magnitude of the minimum is
// taken once, in 32 bits, where -32768 fits. The AVX2 clone is picked at load
// time on processors that have it.
__attribute__((target_clones("avx2", "default"))) std::uint32_t BlockPeak(const std::int16_t* samples,
                                                                          std::uint32_t count) {
  std::int16_t hi = 0;
  std::int16_t lo = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int16_t s = samples[i];
    hi = s > hi ? s : hi;
    lo = s < lo ? s : lo;
  }
  const auto up = static_cast<std::uint32_t>(hi);
  const auto down = static_cast<std::uint32_t>(-static_cast<std::int32_t>(lo));
  return up > down ? up : down;
}

}  // namespace level
