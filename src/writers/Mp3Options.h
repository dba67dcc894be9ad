// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// From the stored MP3 settings (indexes into the Recording page's choices) to
// the values the MP3 writer hands to the encoder. An index out of range maps
// to the default value.

#include <cstdint>

// "S&tereo" 1, "Mo&no" 0, then joint, mid/side and dual channel 2 to 4.
std::int32_t Mp3ChannelTypeToMode(std::int32_t index);
// The fourteen MPEG-1 Layer III bitrates in kbps, 32 to 320.
std::int32_t Mp3BitRateToKbps(std::int32_t index);
// "None" 0, "50/15 ms" 1, "CCITT" 3.
std::int32_t Mp3EmphasisToCode(std::int32_t index);
