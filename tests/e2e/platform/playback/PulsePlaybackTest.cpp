// SPDX-License-Identifier: GPL-3.0-or-later
// Playing through the tests' own PulseAudio server (the pulse_server fixture)
// into its default sink, the null sink, whose monitor parec records: the
// sound arrives whole and unbroken, playing ends once it was heard, the play
// head follows what was heard, Stop silences at once, and a new sound
// replaces the one playing.

#include "PlaybackHarness.h"
#include "platform/playback/CPulsePlayback.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

std::string ServerDir() { return TOLLISK_BINARY_DIR "/pulse-server"; }
std::string ClientConfig() { return ServerDir() + "/client.conf"; }

// The stream as the server lists it: its sink input on the null sink.
bool OurSinkInputOnTheNullSink() {
  const QString inputs = Pactl(ServerDir(), {"list", "sink-inputs"});
  const QString sinks = Pactl(ServerDir(), {"list", "short", "sinks"});
  QString nullSinkIndex;
  for (const QString& line : sinks.split('\n'))
    if (line.section('\t', 1, 1) == QStringLiteral("nullsink")) nullSinkIndex = line.section('\t', 0, 0);
  return !nullSinkIndex.isEmpty() && inputs.contains(QStringLiteral("Sink: ") + nullSinkIndex) &&
         inputs.contains(QStringLiteral("application.name = \"Tollisk\""));
}

bool NoSinkInputs() { return Pactl(ServerDir(), {"list", "short", "sink-inputs"}).trimmed().isEmpty(); }

class PulsePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_CLIENTCONFIG")) << "run by ctest, with its fixture";
    ASSERT_TRUE(recording.Start()) << "parec recorded nothing of nullsink.monitor";
  }
  CTempDir dir;
  CMonitorRecording recording{dir.File("monitor.raw"), ClientConfig(), QStringLiteral("nullsink.monitor")};
};

TEST_F(PulsePlayback, TwoSecondsOfToneArriveWholeThenPlayingEndsWithTheHeadAtTheEnd) {
  const std::unique_ptr<IPlayback> playback = CreatePlayback();  // the default sink, as the window plays
  ASSERT_NE(playback, nullptr);
  const auto played = std::chrono::steady_clock::now();
  ASSERT_EQ(playback->Play(Sound(440, 2.0), kToneRate), 1);
  const double playMs = MsSince(played);
  EXPECT_TRUE(playback->Playing());
  EXPECT_TRUE(OurSinkInputOnTheNullSink()) << Pactl(ServerDir(), {"list", "sink-inputs"}).toStdString();
  const HeadTrack head = WatchHead(*playback, 10000);
  const double endedMs = MsSince(played);
  ASSERT_FALSE(playback->Playing()) << "still playing after 10 s";
  EXPECT_TRUE(head.monotonic);
  EXPECT_EQ(playback->PlayedFrames(), kLeadFrames + 2 * kToneRate);
  const double rate = head.MiddleRate(500, 2000);
  ASSERT_TRUE(recording.WaitForQuietAfterSound(300, 5000)) << "no end of the tone in the recording";
  const std::vector<std::int16_t>& samples = recording.Read();
  const Loud loud = FindLoud(samples);
  const std::size_t jumps = JumpsWithin(samples, loud.first, loud.end, 440);
  E2E_FIGURE("pulse playback: Play took %.1f ms; playing ended %.0f ms after it for a 2200 ms sound; the head "
                  "moved at %.0f frames/s in the middle; the monitor holds %.1f ms of tone with %zu breaks",
                  playMs, endedMs, rate, FramesMs(loud.Frames()), jumps);
  EXPECT_LT(playMs, 1000.0);
  // Playing lasts as long as the sound at the least: it ends when it was heard.
  EXPECT_GE(endedMs, 2200.0);
  EXPECT_LT(endedMs, 3200.0);
  EXPECT_NEAR(rate, double(kToneRate), kToneRate * 0.05);
  EXPECT_NEAR(double(loud.Frames()), 2.0 * kToneRate, kToneRate * 0.01);
  EXPECT_EQ(jumps, 0u);
  EXPECT_TRUE(PollUntil(NoSinkInputs, 5000)) << "the stream outlived its sound";
}

// The head at Stop against what the monitor holds: what reached the sink
// beyond the head is the tail a listener hears after pressing Stop.
TEST_F(PulsePlayback, StopInTheMiddleSilencesAtOnceAndHoldsTheHeadWhereTheSoundStopped) {
  CPulsePlayback playback;
  ASSERT_EQ(playback.Play(Sound(440, 5.0), kToneRate), 1);
  const HeadTrack head = WatchHead(playback, 10000, [](std::uint64_t frames) { return frames >= kToneRate; });
  ASSERT_TRUE(playback.Playing()) << "the 5 s sound ended before its first second was heard";
  const auto stopped = std::chrono::steady_clock::now();
  playback.Stop();
  const double stopMs = MsSince(stopped);
  EXPECT_FALSE(playback.Playing());
  const std::uint64_t atStop = playback.PlayedFrames();
  EXPECT_TRUE(PollUntil(NoSinkInputs, 5000)) << "the stream outlived Stop";
  const double goneMs = MsSince(stopped);
  ASSERT_TRUE(recording.WaitForQuietAfterSound(300, 5000)) << "no end of the tone in the recording";
  EXPECT_EQ(playback.PlayedFrames(), atStop) << "the head moved after Stop";
  const Loud loud = FindLoud(recording.Read());
  const double tailMs = FramesMs(loud.Frames()) - FramesMs(atStop - kLeadFrames);
  E2E_FIGURE("pulse stop: Stop took %.2f ms, the stream was gone from the server %.1f ms after it; head at Stop "
                  "%.1f ms into the tone, the monitor holds %.1f ms of it: %.1f ms heard after the head",
                  stopMs, goneMs, FramesMs(atStop - kLeadFrames), FramesMs(loud.Frames()), tailMs);
  EXPECT_TRUE(head.monotonic);
  EXPECT_LT(stopMs, 100.0);
  // The head never lags what reached the sink by more than the stream's
  // latency. It runs on the clock between the server's reports, so a sink
  // that a busy machine holds up a little may be behind it, by a few
  // milliseconds, never by what was written ahead.
  EXPECT_GT(tailMs, -20.0);
  EXPECT_LT(tailMs, 150.0);
  EXPECT_LT(loud.Frames(), 2u * kToneRate) << "the sound went on after Stop";
}

// Play while playing: the new sound replaces the old at once; nothing of the
// old one is mixed into it.
TEST_F(PulsePlayback, PlayWhilePlayingReplacesTheSound) {
  CPulsePlayback playback;
  ASSERT_EQ(playback.Play(Sound(440, 5.0), kToneRate), 1);
  (void)WatchHead(playback, 10000, [](std::uint64_t frames) { return frames >= kToneRate; });
  ASSERT_TRUE(playback.Playing());
  ASSERT_EQ(playback.Play(Sound(880, 1.0), kToneRate), 1);
  EXPECT_LT(playback.PlayedFrames(), std::uint64_t{kToneRate} / 4) << "the head did not start over";
  const HeadTrack head = WatchHead(playback, 10000);
  ASSERT_FALSE(playback.Playing());
  EXPECT_TRUE(head.monotonic);
  EXPECT_EQ(playback.PlayedFrames(), kLeadFrames + kToneRate);
  ASSERT_TRUE(recording.WaitForQuietAfterSound(300, 5000));
  const std::vector<std::int16_t>& samples = recording.Read();
  const Loud loud = FindLoud(samples);
  ASSERT_GT(loud.Frames(), std::size_t{kToneRate});
  // The last second is the new sound alone, unbroken; before it, the old
  // sound ended and its silence came.
  const std::size_t newFirst = loud.end - kToneRate;
  const std::size_t jumps = JumpsWithin(samples, newFirst, loud.end, 880);
  const Loud old = FindLoud({samples.begin(), samples.begin() + 2 * newFirst});
  E2E_FIGURE("pulse replace: %.0f ms of the old sound, %.0f ms of quiet, then the new one with %zu breaks",
                  FramesMs(old.Frames()), FramesMs(newFirst - old.end), jumps);
  EXPECT_EQ(jumps, 0u);
  EXPECT_LT(old.Frames(), 2u * kToneRate);
  EXPECT_GT(newFirst - old.end, kLeadFrames / 2) << "the old sound ran on into the new";
}

}  // namespace
