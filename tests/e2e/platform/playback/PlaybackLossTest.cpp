// SPDX-License-Identifier: GPL-3.0-or-later
// Playing without a sound server, with one that never answers, and with one
// killed while it plays: Play says 0 without a long wait, playing ends, the
// caller is never held, and the next Play after the server is back plays.
// Each case that needs a server runs one of its own.

#include "PlaybackHarness.h"
#include "platform/playback/CPulsePlayback.h"
#include "support/TempDir.h"

#include <QLocalServer>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

using namespace std::chrono;

struct PlaybackNoServer : ::testing::Test {
  CTempDir home;
  void SetUp() override {
    qputenv("HOME", home.Path().c_str());  // the library may write a cookie there
    qunsetenv("PULSE_CLIENTCONFIG");
    qputenv("PULSE_SERVER", home.File("no-server").c_str());
  }
};

TEST_F(PlaybackNoServer, PlayFailsAtOnceWhenNothingListensAndAgainAtTheNextPlay) {
  const std::unique_ptr<IPlayback> playback = CreatePlayback();
  ASSERT_NE(playback, nullptr);
  for (int round = 0; round < 2; ++round) {
    const auto t = steady_clock::now();
    EXPECT_EQ(playback->Play(Sine(440, 1.0), kToneRate), 0) << round;
    const double ms = MsSince(t);
    E2E_FIGURE("no server: Play fails in %.2f ms (round %d)", ms, round + 1);
    EXPECT_LT(ms, 500.0);  // a guard against waiting on a server that is not there
    EXPECT_FALSE(playback->Playing());
    EXPECT_EQ(playback->PlayedFrames(), 0u);
  }
  playback->Stop();  // nothing to stop: no harm
  EXPECT_FALSE(playback->Playing());
}

TEST_F(PlaybackNoServer, AServerThatNeverAnswersTimesOut) {
  QLocalServer silent;
  ASSERT_TRUE(silent.listen(QString::fromStdString(home.File("silent"))));
  CPulsePlayback playback({"unix:" + home.File("silent"), "", 300});
  const auto t = steady_clock::now();
  EXPECT_EQ(playback.Play(Sine(440, 1.0), kToneRate), 0);
  const double ms = MsSince(t);
  E2E_FIGURE("silent server: Play gives up after %.0f ms (timeout 300 ms)", ms);
  EXPECT_GE(ms, 250.0);
  EXPECT_LT(ms, 2000.0);
  EXPECT_FALSE(playback.Playing());
}

// What no server is needed for: an empty sound is played at once and is
// over; a rate no stream takes is refused.
TEST_F(PlaybackNoServer, AnEmptySoundIsOverAtOnceAndARateOfNoneIsRefused) {
  CPulsePlayback playback;
  EXPECT_EQ(playback.Play({}, kToneRate), 1);
  EXPECT_FALSE(playback.Playing());
  EXPECT_EQ(playback.Play({1}, kToneRate), 1) << "half a frame is no frame";
  EXPECT_FALSE(playback.Playing());
  EXPECT_EQ(playback.Play(Sine(440, 0.1), 0), 0);
  EXPECT_FALSE(playback.Playing());
  EXPECT_EQ(playback.PlayedFrames(), 0u);
}

class PlaybackServerLoss : public ::testing::TestWithParam<SoundServer> {};

// Stops the case's own server by its PIDs whatever the case's outcome.
struct OwnServer {
  SoundServer server;
  std::string dir;
  ~OwnServer() { (void)ServerScript(server, "stop", dir); }
};

TEST_P(PlaybackServerLoss, PlayingEndsWhenTheServerIsKilledAndPlaysAgainOnceItIsBack) {
  const SoundServer server = GetParam();
  const std::string dir = std::string(TOLLISK_BINARY_DIR "/playback-loss-") + ServerName(server);
  const OwnServer own{server, dir};
  ASSERT_EQ(ServerScript(server, "start", dir), 0) << "the test's own sound server did not start; see " << dir;
  qputenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str());
  CPulsePlayback playback({"unix:" + dir + "/run/pulse/native", "", 1000});
  ASSERT_EQ(playback.Play(Sine(440, 10.0), kToneRate), 1);
  (void)WatchHead(playback, 10000, [](std::uint64_t frames) { return frames >= kToneRate / 5; });
  ASSERT_TRUE(playback.Playing());

  const pid_t pid = ServingPid(server, dir);
  ASSERT_GT(pid, 0);
  const auto killed = steady_clock::now();
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // The caller is never held while the server goes: the head answers at once.
  double slowestMs = 0;
  const bool ended = PollUntil(
      [&] {
        const auto t = steady_clock::now();
        (void)playback.PlayedFrames();
        slowestMs = std::max(slowestMs, MsSince(t));
        return !playback.Playing();
      },
      5000);
  const double endMs = MsSince(killed);
  ASSERT_TRUE(ended) << "still playing 5 s after the server was killed";
  const std::uint64_t held = playback.PlayedFrames();
  E2E_FIGURE("%s killed while playing: playing ended %.1f ms after, the head held at %.0f ms, the slowest "
                  "look at the head took %.3f ms",
                  ServerName(server), endMs, FramesMs(held), slowestMs);
  EXPECT_GE(held, std::uint64_t{kToneRate} / 5);
  EXPECT_LT(held, 5u * kToneRate);
  EXPECT_LT(slowestMs, 50.0);
  EXPECT_TRUE(PollUntil([&] { return ProcessGone(pid); }, 5000));

  // Without the server the next Play is refused, without a wait.
  auto t = steady_clock::now();
  EXPECT_EQ(playback.Play(Sine(440, 1.0), kToneRate), 0);
  const double refusedMs = MsSince(t);
  EXPECT_LT(refusedMs, 1500.0);
  EXPECT_FALSE(playback.Playing());

  // With the server back, the next Play connects again and plays.
  ASSERT_EQ(ServerScript(server, "start", dir), 0);
  t = steady_clock::now();
  EXPECT_EQ(playback.Play(Sine(440, 0.5), kToneRate), 1);
  const double againMs = MsSince(t);
  const HeadTrack head = WatchHead(playback, 10000);
  E2E_FIGURE("%s gone: Play refused in %.1f ms; back: Play began in %.1f ms and played to the end",
                  ServerName(server), refusedMs, againMs);
  EXPECT_FALSE(playback.Playing());
  EXPECT_EQ(playback.PlayedFrames(), std::uint64_t{kToneRate} / 2);
  EXPECT_TRUE(head.monotonic);
  playback.Stop();
}

INSTANTIATE_TEST_SUITE_P(Servers, PlaybackServerLoss, ::testing::Values(SoundServer::kPulseAudio, SoundServer::kPipeWire),
                         [](const auto& c) { return std::string(ServerName(c.param)); });

}  // namespace
