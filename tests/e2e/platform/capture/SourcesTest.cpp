// SPDX-License-Identifier: GPL-3.0-or-later
// The capture sources of a PulseAudio server: the list with the monitors, a
// switch while capturing that keeps the buffers in order, and a chosen source
// that goes away (capture falls back to the default and says so) and comes
// back (capture returns to it). On a server of its own, as it unloads a source.

#include "CaptureHarness.h"
#include "E2eSupport.h"
#include "platform/capture/CPulseWaveIn.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string kDir = TOLLISK_BINARY_DIR "/pulse-sources";

// The tone of the last block that arrived.
double LastTone(const CCaptureHarness& capture) {
  return capture.blocks.empty() ? 0 : ToneFrequency(capture.blocks.back().samples);
}

TEST(CaptureSources, ListSwitchFallBackAndReturn) {
  ASSERT_EQ(PulseServerScript("start", kDir), 0);
  qputenv("PULSE_CLIENTCONFIG", (kDir + "/client.conf").c_str());
  CPulseWaveIn device({"unix:" + kDir + "/run/pulse/native", "", 1500});
  CCaptureHarness capture(device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);

  const std::vector<CaptureSource> sources = device.ListSources();
  const auto has = [&](const char* name) {
    return std::any_of(sources.begin(), sources.end(), [&](const CaptureSource& s) { return s.name == name; });
  };
  EXPECT_TRUE(has("sine440") && has("sine880") && has("nullsink.monitor")) << sources.size() << " sources";

  ASSERT_TRUE(capture.PumpBlocks(8, 8000));
  EXPECT_NEAR(LastTone(capture), 440.0, 3.0);
  ASSERT_EQ(device.SetSource("sine880"), 1);
  std::size_t at = capture.blocks.size();
  ASSERT_TRUE(
      capture.PumpUntil([&] { return capture.blocks.size() > at + 2 && std::abs(LastTone(capture) - 880) < 3; }, 8000))
      << "the switch did not reach the chosen source";
  EXPECT_TRUE(capture.sourceNotices.empty());

  // The chosen source goes away: the default, and a notice.
  QString module;
  for (const QString& line : Pactl(kDir, {"list", "short", "modules"}).split('\n'))
    if (line.contains(QStringLiteral("source_name=sine880"))) module = line.section('\t', 0, 0);
  ASSERT_FALSE(module.isEmpty());
  Pactl(kDir, {"unload-module", module});
  at = capture.blocks.size();
  ASSERT_TRUE(
      capture.PumpUntil([&] { return capture.blocks.size() > at + 2 && std::abs(LastTone(capture) - 440) < 3; }, 8000))
      << "capture did not fall back to the default";
  EXPECT_EQ(capture.sourceNotices, std::vector<bool>{true});

  // It comes back: capture returns to it.
  Pactl(kDir, {"load-module", "module-sine-source", "source_name=sine880", "frequency=880", "rate=44100"});
  at = capture.blocks.size();
  ASSERT_TRUE(
      capture.PumpUntil([&] { return capture.blocks.size() > at + 2 && std::abs(LastTone(capture) - 880) < 3; }, 8000))
      << "capture did not return to the chosen source";
  EXPECT_EQ(capture.sourceNotices, (std::vector<bool>{true, false}));
  EXPECT_TRUE(capture.InOrderAndWhole(capture.blocks.size()));
  CAPTURE_FIGURE("sources: %zu listed; switching and falling back lost %.0f ms in all", sources.size(),
                 double(capture.lostFrames) * 1000 / kCaptureFormat.nSamplesPerSec);
  EXPECT_EQ(capture.End().outstandingAfterReset, 0);
  EXPECT_EQ(PulseServerScript("stop", kDir), 0);
}

}  // namespace
