// SPDX-License-Identifier: GPL-3.0-or-later
// The play head from the server's timing reports: what the sink still holds
// is not yet heard, time since a report counts only while the stream plays,
// and the head never passes what was handed over or the sound's end.

#include "platform/playback/PlaybackTiming.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint64_t kTotal = 2 * kRate;

struct Case {
  const char* what;
  PlaybackReport report;
  std::int64_t nowUs;
  std::uint64_t heard;
};

// Reports received at 10 s on the steady clock.
constexpr std::int64_t kAt = 10'000'000;

TEST(PlaybackTiming, TheHeadIsWhatTheServerTookLessWhatTheSinkHoldsCarriedForwardWhilePlaying) {
  const Case cases[] = {
      {"nothing taken yet", {0, 8820, 50'000, 0, false, kAt}, kAt, 0},
      {"the sink holds more than was taken", {2205, 8820, 100'000, 0, true, kAt}, kAt, 0},
      {"taken 1 s, 100 ms of it in the sink", {kRate, kRate + 4410, 100'000, 0, false, kAt}, kAt, kRate - 4410},
      {"a stalled stream does not move with time", {kRate, kRate + 4410, 100'000, 2'000, false, kAt}, kAt + 500'000,
       kRate - 4410},
      {"a playing stream moves on by the transport time and the time since",
       {kRate, 2 * kRate, 100'000, 2'000, true, kAt}, kAt + 48'000, kRate - 2205},
      {"a clock read before the report's arrival adds nothing", {kRate, 2 * kRate, 0, 0, true, kAt}, kAt - 5'000, kRate},
      {"never past what was handed over, though the server ran dry", {kRate, kRate + 4410, 50'000, 0, true, kAt},
       kAt + 1'000'000, kRate + 4410},
      {"never past the sound's end", {kTotal, kTotal, 0, 0, true, kAt}, kAt + 3'000'000, kTotal},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HeardFrames(c.report, c.nowUs, kRate, kTotal), c.heard) << c.what;
}

// The frames between reports follow the clock at the sound's own rate, and a
// long sound at 48 kHz neither overflows nor drifts by rounding.
TEST(PlaybackTiming, BetweenReportsTheHeadFollowsTheClockAtTheSoundsRate) {
  for (const std::uint32_t rate : {44100u, 48000u}) {
    const std::uint64_t total = std::uint64_t{rate} * 3600;  // an hour of the disk tier
    const PlaybackReport report{std::uint64_t{rate} * 1800, total, 80'000, 1'000, true, kAt};
    std::uint64_t last = 0;
    for (int ms = 0; ms <= 1500; ms += 100) {
      const std::uint64_t heard = HeardFrames(report, kAt + ms * 1000, rate, total);
      const std::int64_t expected = std::int64_t{rate} * 1800 + (std::int64_t{ms} - 80 + 1) * rate / 1000;
      EXPECT_NEAR(double(heard), double(expected), 1.0) << rate << " Hz, " << ms << " ms";
      EXPECT_GE(heard, last);
      last = heard;
    }
  }
}

}  // namespace
