// SPDX-License-Identifier: GPL-3.0-or-later
// Capture through ALSA's library, reaching the tests' PulseAudio server by
// ALSA's pulse plugin (a played tone and the bursts of the sine source), and
// the device chooser against the real server.

#include "CaptureHarness.h"
#include "E2eSupport.h"
#include "platform/capture/CAlsaWaveIn.h"
#include "platform/capture/CWaveInDevice.h"
#include "support/SineCheck.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(AlsaCapture, ThePulsePluginDeviceCapturesTheToneInWholeOrderedBlocks) {
  CTempDir dir;
  const std::string wav = dir.File("tone.wav");
  ASSERT_TRUE(CTonePlayer::Make(wav, 1000, 5.0));
  qputenv("PULSE_SOURCE", "nullsink.monitor");  // the plugin records the server's default source
  CAlsaWaveIn device("pulse");
  CCaptureHarness capture(device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  CTonePlayer player;
  ASSERT_TRUE(player.Play(wav));
  ASSERT_TRUE(capture.PumpBlocks(24, 12000)) << capture.blocks.size() << " blocks in 12 s";
  EXPECT_TRUE(capture.InOrderAndWhole(24));
  int toneBlocks = 0;
  for (const auto& b : capture.blocks) {
    if (QuietestTenth(b.samples) < 1000) continue;
    ++toneBlocks;
    EXPECT_NEAR(ToneFrequency(b.samples), 1000.0, 5.0) << "block " << b.sequence;
  }
  EXPECT_GE(toneBlocks, 14);
  const auto end = capture.End();
  CAPTURE_FIGURE(
      "alsa (pulse plugin): %d tone blocks of 1000 Hz, %u overruns, %llu bytes dropped; stop %.3f ms, "
      "reset %.3f ms, close %.3f ms",
      toneBlocks, device.OverrunCount(), static_cast<unsigned long long>(device.DroppedBytes()), end.stopMs,
      end.resetMs, end.closeMs);
  EXPECT_EQ(end.close, MMSYSERR_NOERROR);
  EXPECT_EQ(end.outstandingAfterReset, 0);
  EXPECT_LT(end.stopMs + end.resetMs + end.closeMs, 1000.0);
}

// The sine source hands over two seconds at once; through ALSA as well the
// tone runs on across its bursts with nothing lost.
TEST(AlsaCapture, TheSineSourceThroughThePulsePluginRunsOnWithoutABreak) {
  qunsetenv("PULSE_SOURCE");  // the server's default: sine440
  CAlsaWaveIn device("pulse");
  CCaptureHarness capture(device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  ASSERT_TRUE(capture.PumpBlocks(24, 12000)) << capture.blocks.size() << " blocks in 12 s";
  EXPECT_TRUE(capture.InOrderAndWhole(24));
  const tone::PhaseReport phase = tone::CheckPhase(capture.Samples(), 2, 0, 440);
  CAPTURE_FIGURE("alsa (pulse plugin), sine source: %.2f s, %zu phase jumps, %u overruns, %llu bytes dropped",
                 phase.Seconds(), phase.jumps.size(), device.OverrunCount(),
                 static_cast<unsigned long long>(device.DroppedBytes()));
  EXPECT_GT(phase.amplitude, 4000);
  EXPECT_TRUE(phase.jumps.empty());
  EXPECT_EQ(device.DroppedBytes(), 0u);
  EXPECT_EQ(capture.End().outstandingAfterReset, 0);
}

TEST(AlsaCapture, ChooserUsesPulseFirstAndAlsaWhenForced) {
  struct Case {
    const char* forced;
    const char* chosen;
  };
  for (const Case c : {Case{"", "pulse"}, Case{"alsa", "alsa"}, Case{"PULSE", "pulse"}}) {
    SCOPED_TRACE(c.forced);
    qputenv("TOLLISK_CAPTURE", c.forced);
    CWaveInDevice device;
    CCaptureHarness capture(device);
    ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
    EXPECT_EQ(device.BackendName(), c.chosen);
    // The default source is the 440 Hz sine, through either backend.
    ASSERT_TRUE(capture.PumpBlocks(10, 8000)) << capture.blocks.size() << " blocks";
    EXPECT_TRUE(capture.InOrderAndWhole(10));
    EXPECT_NEAR(ToneFrequency(capture.blocks[9].samples), 440.0, 3.0);
    EXPECT_EQ(capture.End().close, MMSYSERR_NOERROR);
  }
  qunsetenv("TOLLISK_CAPTURE");
}

}  // namespace
