// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/Mp3Options.h"

#include <array>

namespace {

// Stored settings index these tables by position, so reordering entries changes what a saved
// setting means: here index 0 gives 1 and index 1 gives 0.
constexpr std::array<std::int32_t, 5> kModes = {1, 0, 2, 3, 4};
constexpr std::array<std::int32_t, 14> kBitRates = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// Index 2 gives 3, because MPEG audio reserves emphasis code 2.
constexpr std::array<std::int32_t, 3> kEmphasisCodes = {0, 1, 3};

template <std::size_t N>
std::int32_t Lookup(const std::array<std::int32_t, N>& table, std::int32_t index, std::int32_t fallback) {
  if (index < 0 || static_cast<std::size_t>(index) >= N) return fallback;
  return table[static_cast<std::size_t>(index)];
}

}  // namespace

std::int32_t Mp3ChannelTypeToMode(std::int32_t index) { return Lookup(kModes, index, 1); }
// The fallback is a bitrate, not an index: -1 or 14 gives 128, as index 8 does.
std::int32_t Mp3BitRateToKbps(std::int32_t index) { return Lookup(kBitRates, index, 128); }
std::int32_t Mp3EmphasisToCode(std::int32_t index) { return Lookup(kEmphasisCodes, index, 0); }
