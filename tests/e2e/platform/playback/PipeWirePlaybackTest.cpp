// SPDX-License-Identifier: GPL-3.0-or-later
// Playing through PipeWire's pulse server (the pipewire_server fixture) into a
// null sink the test loads for itself, since the server's own tone plays into
// "nullsink": the sound arrives whole and unbroken, playing ends once it was
// heard, and Stop silences at once.

#include "PlaybackHarness.h"
#include "platform/playback/CPulsePlayback.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Tests run a real player against a PipeWire server and judge it by two witnesses: the play head
// the player reports and a recording of the sink's monitor. The fixture loads a null sink, waits
// until the server lists it and starts the recording; each test then plays a sound, watches the
// head, waits for quiet after the tone and compares the two. The server's directory, taken from
// its client configuration's path, yields both the socket to play through and the configuration to
// record with.
std::string ServerDir() {
  return QFileInfo(qEnvironmentVariable("TOLLISK_PIPEWIRE_CLIENTCONFIG")).absolutePath().toStdString();
}

constexpr char kSink[] = "tollisk_listen";

class PipeWirePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("TOLLISK_PIPEWIRE_CLIENTCONFIG")) << "run by ctest, with its fixture";
    // libpulse reads its client configuration from this variable, so it is set before a test body
    // creates its player.
    qputenv("PULSE_CLIENTCONFIG", qgetenv("TOLLISK_PIPEWIRE_CLIENTCONFIG"));
    module = Pactl(ServerDir(), {"load-module", "module-null-sink", QStringLiteral("sink_name=%1").arg(kSink),
                                 "rate=44100", "channels=2"})
                 .trimmed();
    ASSERT_FALSE(module.isEmpty()) << "the server did not load a null sink";
    ASSERT_TRUE(PollUntil([] { return Pactl(ServerDir(), {"list", "short", "sinks"}).contains(kSink); }, 10000));
    recording = std::make_unique<CMonitorRecording>(dir.File("monitor.raw"), ServerDir() + "/client.conf",
                                                    QStringLiteral("%1.monitor").arg(kSink));
    // Start returns once the file holds data, so recording is under way before the tone and cannot
    // miss its beginning.
    ASSERT_TRUE(recording->Start()) << "parec recorded nothing of " << kSink << ".monitor";
  }
  // Runs even when an assertion in SetUp failed, so the recording may be null and the module
  // empty. parec is stopped before the sink it records is unloaded.
  void TearDown() override {
    recording.reset();
    if (!module.isEmpty()) (void)Pactl(ServerDir(), {"unload-module", module});
  }
  CPulsePlayback::Options Sink() const { return {"unix:" + ServerDir() + "/run/pulse/native", kSink, 1000}; }
  CTempDir dir;
  QString module;
  std::unique_ptr<CMonitorRecording> recording;
};

TEST_F(PipeWirePlayback, TwoSecondsOfToneArriveWholeThenPlayingEndsWithTheHeadAtTheEnd) {
  CPulsePlayback playback(Sink());
  const auto played = std::chrono::steady_clock::now();
  ASSERT_EQ(playback.Play(Sound(440, 2.0), kToneRate), 1);
  const HeadTrack head = WatchHead(playback, 10000);
  const double endedMs = MsSince(played);
  ASSERT_FALSE(playback.Playing()) << "still playing after 10 s";
  EXPECT_TRUE(head.monotonic);
  // 8820 frames of silence and 88200 of tone make 97020, which is 2200 ms.
  EXPECT_EQ(playback.PlayedFrames(), kLeadFrames + 2 * kToneRate);
  const double rate = head.MiddleRate(500, 2000);
  ASSERT_TRUE(recording->WaitForQuietAfterSound(300, 5000)) << "no end of the tone in the recording";
  // Read gives the samples the wait above last loaded, so the wait has to come first.
  const Loud loud = FindLoud(recording->Read());
  const std::size_t jumps = JumpsWithin(recording->Read(), loud.first, loud.end, 440);
  E2E_FIGURE("pipewire playback: playing ended %.0f ms after Play for a 2200 ms sound; the head moved at %.0f "
                  "frames/s in the middle; the monitor holds %.1f ms of tone with %zu breaks",
                  endedMs, rate, FramesMs(loud.Frames()), jumps);
  EXPECT_GE(endedMs, 2200.0);
  EXPECT_LT(endedMs, 3200.0);
  EXPECT_NEAR(rate, double(kToneRate), kToneRate * 0.05);
  // One percent of a second's frames is 441, so the tone may be 10 ms short or long.
  EXPECT_NEAR(double(loud.Frames()), 2.0 * kToneRate, kToneRate * 0.01);
  EXPECT_EQ(jumps, 0u);
}

TEST_F(PipeWirePlayback, StopInTheMiddleSilencesAtOnce) {
  CPulsePlayback playback(Sink());
  ASSERT_EQ(playback.Play(Sound(440, 5.0), kToneRate), 1);
  (void)WatchHead(playback, 10000, [](std::uint64_t frames) { return frames >= kToneRate; });
  // The watch also returns when playing ends, which this rules out.
  ASSERT_TRUE(playback.Playing());
  playback.Stop();
  EXPECT_FALSE(playback.Playing());
  const std::uint64_t atStop = playback.PlayedFrames();
  ASSERT_TRUE(recording->WaitForQuietAfterSound(300, 5000));
  const Loud loud = FindLoud(recording->Read());
  // The recording's loud stretch starts after the opening silence, so that is taken off the head:
  // a head at 44100 frames is 800 ms into the tone, and 850 ms recorded would leave a 50 ms tail.
  const double tailMs = FramesMs(loud.Frames()) - FramesMs(atStop - kLeadFrames);
  E2E_FIGURE("pipewire stop: head at Stop %.1f ms into the tone, the monitor holds %.1f ms of it: %.1f ms "
                  "heard after the head",
                  FramesMs(atStop - kLeadFrames), FramesMs(loud.Frames()), tailMs);
  EXPECT_GT(tailMs, -20.0);
  EXPECT_LT(tailMs, 150.0);
}

}  // namespace
