// SPDX-License-Identifier: GPL-3.0-or-later
// Playing through the tests' shared servers, PulseAudio and PipeWire's pulse
// server, into a null sink each case loads for itself (so no other test's
// sound mixes in, and the server's own tone on PipeWire stays apart), whose
// monitor parec records: the sound arrives whole and unbroken, playing ends
// once it was heard, the play head follows what was heard, Stop silences at
// once, and a new sound replaces the one playing.

#include "PlaybackHarness.h"
#include "platform/playback/CPulsePlayback.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

std::string ClientConfig(SoundServer server) {
  return server == SoundServer::kPulseAudio ? TOLLISK_PULSE_CLIENTCONFIG : TOLLISK_PIPEWIRE_CLIENTCONFIG;
}
std::string ServerDir(SoundServer server) {
  return QFileInfo(QString::fromStdString(ClientConfig(server))).absolutePath().toStdString();
}

class Playback : public ::testing::TestWithParam<SoundServer> {
 protected:
  void SetUp() override {
    qputenv("PULSE_CLIENTCONFIG", ClientConfig(server).c_str());
    module = Pactl(dir(), {"load-module", "module-null-sink", QStringLiteral("sink_name=%1").arg(sink), "rate=44100",
                           "channels=2"})
                 .trimmed();
    ASSERT_FALSE(module.isEmpty()) << "the server did not load a null sink";
    ASSERT_TRUE(PollUntil([&] { return Pactl(dir(), {"list", "short", "sinks"}).contains(sink); }, 10000));
    recording = std::make_unique<CMonitorRecording>(scratch.File("monitor.raw"), ClientConfig(server), sink + ".monitor");
    ASSERT_TRUE(recording->Start()) << "parec recorded nothing of " << sink.toStdString() << ".monitor";
  }
  void TearDown() override {
    recording.reset();
    if (!module.isEmpty()) (void)Pactl(dir(), {"unload-module", module});
  }
  std::string dir() const { return ServerDir(server); }
  CPulsePlayback::Options Options() const {
    return {"unix:" + dir() + "/run/pulse/native", sink.toStdString(), 1000};
  }
  QString SinkInputs() const { return Pactl(dir(), {"list", "sink-inputs"}); }
  // The program's stream, on the sink.
  bool OursOnTheSink() const {
    const QString index = SinkIndex(dir(), sink);
    const QString inputs = SinkInputs();
    return !index.isEmpty() && inputs.contains(QStringLiteral("Sink: ") + index) &&
           inputs.contains(QStringLiteral("application.name = \"Tollisk\""));
  }
  bool NoneOnTheSink() const { return StreamsOnSink(dir(), sink) == 0; }

  const SoundServer server = GetParam();
  const QString sink = QStringLiteral("tollisk_listen_%1").arg(getpid());
  CTempDir scratch;
  QString module;
  std::unique_ptr<CMonitorRecording> recording;
};

TEST_P(Playback, TwoSecondsOfToneArriveWholeThenPlayingEndsWithTheHeadAtTheEnd) {
  CPulsePlayback playback(Options());
  const auto played = std::chrono::steady_clock::now();
  ASSERT_EQ(playback.Play(Sound(440, 2.0), kToneRate), 1);
  const double playMs = MsSince(played);
  EXPECT_TRUE(playback.Playing());
  EXPECT_TRUE(OursOnTheSink()) << SinkInputs().toStdString();
  const HeadTrack head = WatchHead(playback, 10000);
  const double endedMs = MsSince(played);
  ASSERT_FALSE(playback.Playing()) << "still playing after 10 s";
  EXPECT_TRUE(head.monotonic);
  EXPECT_EQ(playback.PlayedFrames(), kLeadFrames + 2 * kToneRate);
  const double rate = head.MiddleRate(500, 2000);
  ASSERT_TRUE(recording->WaitForQuietAfterSound(300, 5000)) << "no end of the tone in the recording";
  const std::vector<std::int16_t>& samples = recording->Read();
  const Loud loud = FindLoud(samples);
  const std::size_t jumps = JumpsWithin(samples, loud.first, loud.end, 440);
  E2E_FIGURE("%s playback: Play took %.1f ms; playing ended %.0f ms after it for a 2200 ms sound; the head moved at "
             "%.0f frames/s in the middle; the monitor holds %.1f ms of tone with %zu breaks",
             ServerName(server), playMs, endedMs, rate, FramesMs(loud.Frames()), jumps);
  EXPECT_LT(playMs, 1000.0);
  // Playing lasts as long as the sound at the least: it ends when it was heard.
  EXPECT_GE(endedMs, 2200.0);
  EXPECT_LT(endedMs, 3200.0);
  EXPECT_NEAR(rate, double(kToneRate), kToneRate * 0.05);
  EXPECT_NEAR(double(loud.Frames()), 2.0 * kToneRate, kToneRate * 0.01);
  EXPECT_EQ(jumps, 0u);
  EXPECT_TRUE(PollUntil([&] { return NoneOnTheSink(); }, 5000)) << "the stream outlived its sound";
}

// The head at Stop against what the monitor holds: what reached the sink
// beyond the head is the tail a listener hears after pressing Stop.
TEST_P(Playback, StopInTheMiddleSilencesAtOnceAndHoldsTheHeadWhereTheSoundStopped) {
  CPulsePlayback playback(Options());
  ASSERT_EQ(playback.Play(Sound(440, 5.0), kToneRate), 1);
  const HeadTrack head = WatchHead(playback, 10000, [](std::uint64_t frames) { return frames >= kToneRate; });
  ASSERT_TRUE(playback.Playing()) << "the 5 s sound ended before its first second was heard";
  const auto stopped = std::chrono::steady_clock::now();
  playback.Stop();
  const double stopMs = MsSince(stopped);
  EXPECT_FALSE(playback.Playing());
  const std::uint64_t atStop = playback.PlayedFrames();
  EXPECT_TRUE(PollUntil([&] { return NoneOnTheSink(); }, 5000)) << "the stream outlived Stop";
  const double goneMs = MsSince(stopped);
  ASSERT_TRUE(recording->WaitForQuietAfterSound(300, 5000)) << "no end of the tone in the recording";
  EXPECT_EQ(playback.PlayedFrames(), atStop) << "the head moved after Stop";
  const Loud loud = FindLoud(recording->Read());
  const double tailMs = FramesMs(loud.Frames()) - FramesMs(atStop - kLeadFrames);
  E2E_FIGURE("%s stop: Stop took %.2f ms, the stream was gone from the server %.1f ms after it; head at Stop %.1f ms "
             "into the tone, the monitor holds %.1f ms of it: %.1f ms heard after the head",
             ServerName(server), stopMs, goneMs, FramesMs(atStop - kLeadFrames), FramesMs(loud.Frames()), tailMs);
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
TEST_P(Playback, PlayWhilePlayingReplacesTheSound) {
  CPulsePlayback playback(Options());
  ASSERT_EQ(playback.Play(Sound(440, 5.0), kToneRate), 1);
  (void)WatchHead(playback, 10000, [](std::uint64_t frames) { return frames >= kToneRate; });
  ASSERT_TRUE(playback.Playing());
  const std::uint64_t atReplace = playback.PlayedFrames();
  ASSERT_EQ(playback.Play(Sound(880, 1.0), kToneRate), 1);
  EXPECT_LT(playback.PlayedFrames(), std::uint64_t{kToneRate} / 4) << "the head did not start over";
  const HeadTrack head = WatchHead(playback, 10000);
  ASSERT_FALSE(playback.Playing());
  EXPECT_TRUE(head.monotonic);
  EXPECT_EQ(playback.PlayedFrames(), kLeadFrames + kToneRate);
  ASSERT_TRUE(recording->WaitForQuietAfterSound(300, 5000));
  const std::vector<std::int16_t>& samples = recording->Read();
  const Loud loud = FindLoud(samples);
  ASSERT_GT(loud.Frames(), std::size_t{kToneRate});
  // The last second is the new sound alone, unbroken; before it, the old
  // sound ended where the head was at the new Play, as at Stop, and the new
  // sound's opening silence came.
  const std::size_t newFirst = loud.end - kToneRate;
  const std::size_t jumps = JumpsWithin(samples, newFirst, loud.end, 880);
  const Loud old = FindLoud({samples.begin(), samples.begin() + 2 * newFirst});
  const double tailMs = FramesMs(old.Frames()) - FramesMs(atReplace - kLeadFrames);
  E2E_FIGURE("%s replace: the old sound heard %.1f ms past the head at the new Play, %.0f ms of quiet, then the new "
             "one with %zu breaks",
             ServerName(server), tailMs, FramesMs(newFirst - old.end), jumps);
  EXPECT_EQ(jumps, 0u);
  EXPECT_GT(tailMs, -20.0);
  EXPECT_LT(tailMs, 100.0) << "the old sound ran on";
  EXPECT_GT(newFirst - old.end, kLeadFrames * 3 / 4) << "the old sound ran on into the new";
}

INSTANTIATE_TEST_SUITE_P(Servers, Playback, ::testing::Values(SoundServer::kPulseAudio, SoundServer::kPipeWire),
                         [](const auto& c) { return std::string(ServerName(c.param)); });

}  // namespace
