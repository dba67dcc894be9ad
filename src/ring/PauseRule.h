// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a take begins when it should begin after the last pause: a plain
// rule over the levels of the ring's blocks, oldest first, so it runs in tests
// without sound.
//
// A block is quiet when its level (the RMS of its samples, in dB below full
// scale) stays under a fixed floor. A pause is a run of at least `pauseBlocks`
// quiet blocks that sound follows. The take begins one block before the sound
// after the latest pause; quiet after the last sound is no pause (nothing
// follows it) and stays in the take. Without a pause the take begins at the
// oldest block.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ring {

// The quiet floor. A fixed level rather than one taken from the ring's own
// levels: a relative floor has nothing to stand on when the ring holds one
// steady tone or only silence, and it would move with whatever the ring held
// a minute ago. -45 dBFS lies well above the hiss of a line or microphone
// input at a usable gain (-60 dBFS and below) and well below speech, music
// or a radio transmission at a level the meter calls good (-30 dBFS and up).
constexpr float kQuietFloorDb = -45.0f;
// The level of a block of digital silence.
constexpr float kSilenceDb = -120.0f;

// The level of interleaved 16-bit samples: RMS in dBFS (a full-scale square
// wave is 0), kSilenceDb for silence or no samples.
float BlockLevelDb(const std::int16_t* samples, std::size_t count);

// The whole blocks a pause of `seconds` spans, rounded up, at least one.
std::uint32_t PauseBlocks(double seconds);

// The offset from the oldest block at which the take begins.
std::uint32_t StartAfterLastPause(std::span<const float> levelsDb, std::uint32_t pauseBlocks,
                                  float floorDb = kQuietFloorDb);

// Every pause the rule would find, oldest first, as [first, end) offsets
// from the oldest block: runs of at least `pauseBlocks` quiet blocks that
// sound follows (the quiet after the last sound is none).
std::vector<std::pair<std::uint32_t, std::uint32_t>> Pauses(std::span<const float> levelsDb, std::uint32_t pauseBlocks,
                                                            float floorDb = kQuietFloorDb);

}  // namespace ring
