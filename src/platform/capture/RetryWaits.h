// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The waits between tries while capture cannot reach its input: a lost
// server or device, or no server at all when capture is to start. They grow
// from the first to the longest, so a server that comes back at once is found
// at once, and one that stays away costs a try every few seconds.

#include <algorithm>
#include <cstdint>

inline constexpr std::uint32_t kFirstRetryMs = 100;
inline constexpr std::uint32_t kLongestRetryMs = 3000;

// The wait after one of `ms`.
constexpr std::uint32_t NextRetryMs(std::uint32_t ms) { return std::min(ms * 2, kLongestRetryMs); }
