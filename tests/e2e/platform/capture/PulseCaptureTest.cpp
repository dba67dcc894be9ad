// SPDX-License-Identifier: GPL-3.0-or-later
// Capture through the tests' own PulseAudio server (the pulse_server fixture):
// a tone played into the null sink and read back from its monitor, the sine
// source, the stream's identity, held and dropped sound, and prompt shutdown.

#include "CaptureHarness.h"
#include "E2eSupport.h"
#include "StreamIdentity.h"
#include "platform/capture/CPulseWaveIn.h"
#include "support/SineCheck.h"
#include "support/TempDir.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono;

CPulseWaveIn::Options Monitor() { return {"", "nullsink.monitor", 1500}; }

// A player that runs dry leaves the sink rendering silence, which the monitor
// then holds faithfully: a block with a stretch of it reads as a lower tone
// (fewer crossings), never as a capture fault, which would lose or reorder
// sound but keep the tone's pitch. Such a take, and only such, is taken again.
TEST(PulseCapture, ToneThroughTheNullSinkArrivesInWholeOrderedBlocksAtASteadyCadence) {
  CTempDir dir;
  const std::string wav = dir.File("tone.wav");
  // Longer than the capture: when a tone ends, the sink's last short chunk
  // brings one block early, which is no fault of the capture.
  ASSERT_TRUE(CTonePlayer::Make(wav, 1000, 10.0)) << "sox could not write the tone";
  constexpr int kTakes = 4;
  for (int take = 1; take <= kTakes; ++take) {
    CPulseWaveIn device(Monitor());
    CCaptureHarness capture(device);
    ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
    const std::string playerLog = dir.File("player-" + std::to_string(take) + ".log");
    int ranDry = 0;
    {
      CTonePlayer player;
      ASSERT_TRUE(player.PlayLogged(wav, 50, playerLog)) << "paplay did not start";
      ASSERT_TRUE(capture.PumpBlocks(28, 12000)) << capture.blocks.size() << " blocks in 12 s";
      ranDry = PlayerUnderruns(playerLog);
    }
    if (ranDry > 0 && take < kTakes) {
      CAPTURE_FIGURE("pulse tone: the player ran dry %d times in take %d; taken again", ranDry, take);
      (void)capture.End();
      continue;
    }
    EXPECT_TRUE(capture.InOrderAndWhole(28));

    const Cadence cadence = SettledCadence(capture.blocks);
    CAPTURE_FIGURE("pulse cadence over %zu blocks: mean %.2f ms, max deviation %.2f ms", cadence.gaps,
                   cadence.meanMs, cadence.worstMs);
    EXPECT_TRUE(IsSteady(cadence, 20));

    // Every block wholly inside the tone holds 1000 Hz.
    int toneBlocks = 0;
    double lo = 1e9, hi = 0;
    for (const auto& b : capture.blocks) {
      if (QuietestTenth(b.samples) < 1000) continue;
      ++toneBlocks;
      const double f = ToneFrequency(b.samples);
      lo = std::min(lo, f);
      hi = std::max(hi, f);
      EXPECT_NEAR(f, 1000.0, 5.0) << "block " << b.sequence << "; the player ran dry " << ranDry << " times";
    }
    CAPTURE_FIGURE("pulse tone: %d blocks of 1000 Hz, measured %.1f..%.1f Hz (take %d)", toneBlocks, lo, hi, take);
    EXPECT_GE(toneBlocks, 18);
    EXPECT_EQ(device.DroppedBytes(), 0u);
    const auto end = capture.End();
    EXPECT_EQ(end.close, MMSYSERR_NOERROR);
    EXPECT_EQ(end.outstandingAfterReset, 0);
    break;
  }
}

// The sine source hands over two seconds at once, more than the eight queued
// buffers hold: across three of its bursts the tone runs on unbroken.
TEST(PulseCapture, TheDefaultSineSourceDeliversBlocksOf440HzWithoutABreak) {
  CPulseWaveIn device;  // the server's default source: sine440
  CCaptureHarness capture(device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  ASSERT_TRUE(capture.PumpBlocks(24, 10000)) << capture.blocks.size() << " blocks in 10 s";
  EXPECT_TRUE(capture.InOrderAndWhole(24));
  for (std::size_t i = 0; i < 24; ++i) EXPECT_NEAR(ToneFrequency(capture.blocks[i].samples), 440.0, 3.0) << i;
  const tone::PhaseReport phase = tone::CheckPhase(capture.Samples(), 2, 0, 440);
  CAPTURE_FIGURE("pulse sine source: %.2f s in %zu blocks, %zu phase jumps, %llu bytes dropped", phase.Seconds(),
                 capture.blocks.size(), phase.jumps.size(), static_cast<unsigned long long>(device.DroppedBytes()));
  EXPECT_TRUE(phase.jumps.empty());
  EXPECT_EQ(device.DroppedBytes(), 0u);
  EXPECT_EQ(capture.lostFrames, 0u);
  EXPECT_EQ(capture.End().outstandingAfterReset, 0);
}

TEST(PulseCapture, TheStreamNamesTheProgramItsIconAndItsRole) {
  CPulseWaveIn device(Monitor());
  CCaptureHarness capture(device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  QProcess pactl;
  pactl.start(QStringLiteral("pactl"), {"list", "source-outputs"});
  ASSERT_TRUE(pactl.waitForFinished(5000));
  const QString listing = QString::fromUtf8(pactl.readAllStandardOutput());
  EXPECT_EQ(MissingStreamProperties(listing, Listing::kPactl), "") << listing.toStdString();
  capture.End();
}

// Without a buffer queued the sound is held for the next ones, up to the
// holding area's four seconds; only what comes after that is counted as lost.
TEST(PulseCapture, SoundWithNoBufferQueuedIsHeldAndOnlyWhatOverflowsIsCounted) {
  CPulseWaveIn device(Monitor());
  CCaptureHarness capture(device);
  capture.SetRequeue(false);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  ASSERT_TRUE(capture.PumpBlocks(8, 5000));
  const auto dry = steady_clock::now();
  capture.PumpUntil([] { return false; }, 5500);
  const double dryMs = duration<double, std::milli>(steady_clock::now() - dry).count();
  EXPECT_EQ(capture.blocks.size(), 8u);
  const double droppedMs = double(device.DroppedBytes()) / kCaptureFormat.nAvgBytesPerSec * 1000;
  const double holdMs = double(CCaptureQueue::kHoldBytes) / kCaptureFormat.nAvgBytesPerSec * 1000;
  CAPTURE_FIGURE("pulse without buffers for %.0f ms: %.0f ms held, %.0f ms counted as dropped", dryMs, holdMs,
                 droppedMs);
  EXPECT_GT(droppedMs, dryMs - holdMs - 300);
  EXPECT_LT(droppedMs, dryMs - holdMs + 300);
  // The held sound comes at once with the buffers handed back: sixteen blocks.
  capture.QueueReturned();
  ASSERT_TRUE(capture.PumpBlocks(8 + 16, 1000)) << capture.blocks.size() << " blocks";
  EXPECT_TRUE(capture.InOrderAndWhole(8 + 16));
  capture.End();
}

// Records where each WM_BEHIND_CAPTURE came among the blocks.
class CBehindHarness : public CCaptureHarness {
 public:
  using CCaptureHarness::CCaptureHarness;
  struct Behind {
    std::uintptr_t wParam;
    std::size_t blocksBefore;
  };
  std::vector<Behind> behind;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == CMessageEvent::EventType()) {
      const auto* m = static_cast<CMessageEvent*>(e);
      if (m->message == WM_BEHIND_CAPTURE) {
        behind.push_back({m->wParam, blocks.size()});
        return true;
      }
    }
    return CCaptureHarness::event(e);
  }
};

// In long fragments a message asked behind the heard sound comes behind the
// blocks that came before it was asked, within the wait's bound; one still
// waiting when capture stops is posted by the stop, never lost; a stopped
// stream keeps nothing back.
TEST(PulseCapture, AMessageAskedBehindTheHeardSoundComesBehindItsBlocksAndTheStopPostsOneThatWaits) {
  CPulseWaveIn device;  // the sine source
  device.SetPromptDelivery(0);
  CBehindHarness capture(device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  ASSERT_TRUE(capture.PumpBlocks(4, 10000)) << capture.blocks.size() << " blocks in 10 s";
  const std::size_t before = capture.blocks.size();
  const auto asked = steady_clock::now();
  ASSERT_EQ(device.PostBehindHeard(WM_BEHIND_CAPTURE, 1), 1);
  ASSERT_TRUE(capture.PumpUntil([&] { return !capture.behind.empty(); }, 5000));
  CAPTURE_FIGURE("pulse: the message asked behind the heard sound came after %.0f ms",
                 duration<double, std::milli>(steady_clock::now() - asked).count());
  EXPECT_EQ(capture.behind[0].wParam, 1u);
  EXPECT_GE(capture.behind[0].blocksBefore, before);

  ASSERT_EQ(device.PostBehindHeard(WM_BEHIND_CAPTURE, 2), 1);
  ASSERT_EQ(device.Stop(), MMSYSERR_NOERROR);
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(capture.behind.size(), 2u) << "the stop posts what waits";
  EXPECT_EQ(capture.behind[1].wParam, 2u);
  EXPECT_EQ(device.PostBehindHeard(WM_BEHIND_CAPTURE, 3), 0);
  EXPECT_EQ(capture.End().outstandingAfterReset, 0);
  EXPECT_EQ(capture.behind.size(), 2u);
}

TEST(PulseCapture, StopResetAndCloseArePromptAndResetHandsEveryBufferBack) {
  constexpr int kRounds = 10;
  double stopMax = 0, resetMax = 0, closeMax = 0, openMax = 0, sum[4] = {};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    CPulseWaveIn device(Monitor());
    CCaptureHarness capture(device);
    const auto t = steady_clock::now();
    ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
    const double openMs = duration<double, std::milli>(steady_clock::now() - t).count();
    ASSERT_TRUE(capture.PumpBlocks(2, 3000));
    capture.PumpUntil([] { return false; }, 100 + 13 * round);  // a partly filled buffer
    const std::size_t full = capture.blocks.size();
    const auto end = capture.End();
    EXPECT_EQ(end.close, MMSYSERR_NOERROR);
    EXPECT_EQ(end.outstandingAfterReset, 0);
    // Stop hands back the partly filled buffer, reset the empty rest. The
    // server hands sound over a block at a time, so the front buffer is
    // often still empty; the queue's own tests cover a partial one.
    ASSERT_EQ(capture.blocks.size(), full + 8);
    EXPECT_LT(capture.blocks[full].bytes, kCaptureBlockBytes);
    EXPECT_EQ(capture.blocks[full].bytes % 4, 0u);
    for (std::size_t i = full + 1; i < capture.blocks.size(); ++i) EXPECT_EQ(capture.blocks[i].bytes, 0u);
    for (std::size_t i = 0; i < capture.blocks.size(); ++i) EXPECT_EQ(capture.blocks[i].sequence, i);
    // A guard against a hang, not a speed target: the figures are printed below.
    EXPECT_LT(end.stopMs + end.resetMs + end.closeMs, 1000.0);
    stopMax = std::max(stopMax, end.stopMs);
    resetMax = std::max(resetMax, end.resetMs);
    closeMax = std::max(closeMax, end.closeMs);
    openMax = std::max(openMax, openMs);
    sum[0] += end.stopMs;
    sum[1] += end.resetMs;
    sum[2] += end.closeMs;
    sum[3] += openMs;
  }
  CAPTURE_FIGURE(
      "pulse over %d rounds (mean / max ms): stop %.3f / %.3f, reset %.3f / %.3f, close %.3f / %.3f, open %.2f / %.2f",
      kRounds, sum[0] / kRounds, stopMax, sum[1] / kRounds, resetMax, sum[2] / kRounds, closeMax, sum[3] / kRounds,
      openMax);
}

}  // namespace
