// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arithmetic of the level meter: the peak of a block, the level formula and
// the choice of advice. Plain functions over integers and a sample buffer, so
// the rule runs and is tested without any window.

#include <cstdint>

namespace level {

constexpr std::uint32_t kLevels = 20;          // highest level, and the clipping level
constexpr std::uint32_t kFullScale = 32767;    // divisor of the level formula
constexpr std::uint32_t kHoldBlocks = 120;     // 30 s before the held peak may fall
constexpr std::uint32_t kAdviceInterval = 20;  // 5 s between two pieces of advice
constexpr double kClipRatio = 0.05;            // a larger share of clipped blocks: turn down
constexpr std::uint32_t kLoudLevel = 16;       // this loud without clipping: leave it

// Largest magnitude among count 16-bit samples, -32768 counting as 32768;
// 0 for an empty block. One pass, no allocation.
std::uint32_t BlockPeak(const std::int16_t* samples, std::uint32_t count);

// Level 0..20 of a peak: peak * 20 / 32767, truncated (a peak of 32768 is 20 too).
constexpr std::uint32_t LevelFromPeak(std::uint32_t peak) {
  const std::uint32_t level = peak * kLevels / kFullScale;
  return level > kLevels ? kLevels : level;
}

}  // namespace level

// Advice codes, the wParam of WM_VOLUME_ADVICE.
constexpr std::uint32_t ADVICE_UP = 32;
constexpr std::uint32_t ADVICE_DOWN = 33;
constexpr std::uint32_t ADVICE_NONE = 34;

namespace level {

// The advice at the end of an interval: nothing to say about silence; turn
// down when more than 5 % of the blocks since the peak clipped; leave a loud
// enough peak alone; otherwise turn up. blocksSincePeak is at least 20 here.
inline std::uint32_t ChooseAdvice(std::uint32_t peakHold, std::uint32_t clipBlocks, std::uint32_t blocksSincePeak) {
  if (peakHold == 0) return ADVICE_NONE;
  if (static_cast<double>(clipBlocks) / static_cast<double>(blocksSincePeak) > kClipRatio) return ADVICE_DOWN;
  if (peakHold >= kLoudLevel) return ADVICE_NONE;
  return ADVICE_UP;
}

}  // namespace level
