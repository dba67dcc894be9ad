// SPDX-License-Identifier: GPL-3.0-or-later
// Losing the sound server while capturing: it is killed outright and started
// again. Capture must neither crash nor hang, must come back by itself, and
// must report the time without sound as lost. Against PulseAudio, against
// PipeWire's pulse server, and through ALSA's pulse plugin (whose device fails
// with the server, so the ALSA backend opens it again). Each case runs a server
// of its own, so the shared ones stay untouched.

#include "CaptureHarness.h"
#include "E2eSupport.h"
#include "platform/capture/CAlsaWaveIn.h"
#include "platform/capture/CPulseWaveIn.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <thread>

namespace {

using namespace std::chrono;

struct LossCase {
  const char* name;
  SoundServer server;
  bool alsa;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

bool KillServer(SoundServer server, const std::string& dir) {
  const pid_t pid = ServingPid(server, dir);
  if (pid <= 0 || kill(pid, SIGKILL) != 0) return false;
  for (int i = 0; i < 100 && !ProcessGone(pid); ++i) std::this_thread::sleep_for(milliseconds(20));
  return ProcessGone(pid);
}

class ServerLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(ServerLoss, CaptureComesBackAfterTheServerIsKilledAndStartedAgain) {
  const LossCase& c = GetParam();
  const std::string dir = std::string(TOLLISK_BINARY_DIR "/loss-") + c.name;
  ASSERT_EQ(ServerScript(c.server, "start", dir), 0) << "the test's own sound server did not start; see " << dir;
  // The server's own client settings: its cookie, and no spawning.
  qputenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str());
  qputenv("PULSE_SOURCE", "nullsink.monitor");
  std::unique_ptr<IWaveIn> device;
  CPulseWaveIn* pulse = nullptr;
  if (c.alsa) {
    device = std::make_unique<CAlsaWaveIn>("pulse");
  } else {
    auto p = std::make_unique<CPulseWaveIn>(
        CPulseWaveIn::Options{"unix:" + dir + "/run/pulse/native", "nullsink.monitor", 1500});
    pulse = p.get();
    device = std::move(p);
  }
  CCaptureHarness capture(*device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  ASSERT_TRUE(capture.PumpBlocks(4, 5000));
  EXPECT_EQ(capture.lostFrames, 0u);

  const auto killed = steady_clock::now();
  ASSERT_TRUE(KillServer(c.server, dir));
  const std::size_t before = capture.blocks.size();
  capture.PumpUntil([] { return false; }, 1500);  // no server: nothing arrives, nothing breaks
  EXPECT_LE(capture.blocks.size(), before + 1);
  EXPECT_GT(capture.lostFrames, 0u) << "the time without sound is reported as it passes";
  ASSERT_EQ(ServerScript(c.server, "start", dir), 0);
  const auto restarted = steady_clock::now();
  const std::size_t waiting = capture.blocks.size();
  ASSERT_TRUE(capture.PumpBlocks(waiting + 3, 10000)) << "capture did not come back";
  const double resumeMs = duration<double, std::milli>(capture.blocks[waiting].at - restarted).count();
  const double awayMs = duration<double, std::milli>(capture.blocks[waiting].at - killed).count();
  const double lostMs = double(capture.lostFrames) / kCaptureFormat.nSamplesPerSec * 1000;
  const auto* counters = dynamic_cast<const ICaptureCounters*>(device.get());
  ASSERT_NE(counters, nullptr);
  const double countedMs = double(counters->DroppedBytes()) / kCaptureFormat.nAvgBytesPerSec * 1000;
  CAPTURE_FIGURE(
      "%s server loss: first block %.0f ms after the restart, %.0f ms from the kill; %.0f ms reported "
      "lost (%.0f ms counted)",
      c.name, resumeMs, awayMs, lostMs, countedMs);
  EXPECT_LT(resumeMs, 6000.0);
  if (pulse != nullptr) {
    EXPECT_EQ(pulse->ReconnectCount(), 1u);
  }
  EXPECT_NEAR(lostMs, countedMs, 1.0);
  // At least the time with no server at all; at most the whole time until
  // sound came again (a block and its fragment beyond the loss's end).
  EXPECT_GE(lostMs, 1500.0);
  EXPECT_LE(lostMs, awayMs + 300.0);
  EXPECT_TRUE(capture.InOrderAndWhole(capture.blocks.size()));

  // Gone again: shutting down does not wait for it.
  ASSERT_TRUE(KillServer(c.server, dir));
  capture.PumpUntil([] { return false; }, 300);
  const auto end = capture.End();
  CAPTURE_FIGURE("%s shutdown with the server gone: stop %.3f ms, reset %.3f ms, close %.3f ms", c.name, end.stopMs,
                 end.resetMs, end.closeMs);
  EXPECT_EQ(end.close, MMSYSERR_NOERROR);
  EXPECT_EQ(end.outstandingAfterReset, 0);
  EXPECT_LT(end.stopMs + end.resetMs + end.closeMs, 1000.0);
  EXPECT_EQ(ServerScript(c.server, "stop", dir), 0);
  qunsetenv("PULSE_SOURCE");
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerLoss,
                         ::testing::Values(LossCase{"pulse", SoundServer::kPulseAudio, false},
                                           LossCase{"pipewire", SoundServer::kPipeWire, false},
                                           LossCase{"alsa", SoundServer::kPulseAudio, true}),
                         [](const ::testing::TestParamInfo<LossCase>& p) { return std::string(p.param.name); });

}  // namespace
