// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the listener is in a sound being played: the server's latest report
// on the stream, carried forward on the steady clock to the moment asked.
//
// The server reports how much of the stream it has taken from our buffer and
// how long the sink holds what it took before it is heard. The report was
// true when the server made it; it reached us `transportUs` later, and while
// the stream plays, time runs on from then. Nothing can be heard beyond what
// was handed to the server, so an estimate between reports never runs past
// it, even when the stream ran dry.

#include <cstdint>

struct PlaybackReport {
  std::uint64_t takenFrames = 0;    // frames the server has read from the stream's buffer
  std::uint64_t writtenFrames = 0;  // frames handed to the server so far
  std::int64_t sinkUs = 0;          // what the sink holds of them, not yet heard
  std::int64_t transportUs = 0;     // how long the report took to reach us
  bool advancing = false;           // the server is playing the stream (not corked, not run dry)
  std::int64_t receivedUs = 0;      // when the report arrived, on the steady clock
};

// The frames heard at `nowUs` (same clock as receivedUs) of a sound of
// `totalFrames` at `rate`: never below 0, never past what was written or the
// sound's length.
std::uint64_t HeardFrames(const PlaybackReport& report, std::int64_t nowUs, std::uint32_t rate,
                          std::uint64_t totalFrames);
