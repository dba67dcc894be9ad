// Losing the sound server while capturing: it is killed outright and started
// again. Capture must neither crash nor hang, must come back by itself, and
// must count the time without sound. Runs its own server, so the shared one
// stays untouched.

#include "CaptureHarness.h"
#include "E2eSupport.h"
#include "platform/capture/CPulseWaveIn.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

namespace {

using namespace std::chrono;

bool KillServer(const std::string& dir) {
  const pid_t pid = PulseServerPid(dir);
  if (pid <= 0 || kill(pid, SIGKILL) != 0) return false;
  for (int i = 0; i < 100 && !ProcessGone(pid); ++i) std::this_thread::sleep_for(milliseconds(20));
  return ProcessGone(pid);
}

TEST(ServerLoss, CaptureComesBackAfterTheServerIsKilledAndStartedAgain) {
  const std::string dir = TOLLISK_BINARY_DIR "/pulse-loss";
  ASSERT_EQ(PulseServerScript("start", dir), 0) << "the test's own sound server did not start; see " << dir
                                                << "/pulse.log";
  // The server's own client settings: its cookie, and no spawning.
  qputenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str());
  CPulseWaveIn device({"unix:" + dir + "/run/pulse/native", "nullsink.monitor", 1500});
  CCaptureHarness capture(device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  ASSERT_TRUE(capture.PumpBlocks(4, 3000));

  ASSERT_TRUE(KillServer(dir));
  const std::size_t before = capture.blocks.size();
  capture.PumpUntil([] { return false; }, 1500);  // no server: nothing arrives, nothing breaks
  EXPECT_LE(capture.blocks.size(), before + 1);
  ASSERT_EQ(PulseServerScript("start", dir), 0);
  const auto restarted = steady_clock::now();
  const std::size_t waiting = capture.blocks.size();
  ASSERT_TRUE(capture.PumpBlocks(waiting + 3, 8000)) << "capture did not come back";
  const double resumeMs = duration<double, std::milli>(capture.blocks[waiting].at - restarted).count();
  const double lostMs = double(device.DroppedBytes()) / kCaptureFormat.nAvgBytesPerSec * 1000;
  CAPTURE_FIGURE("server loss: first block %.0f ms after the restart, %.0f ms counted as lost, %u reconnect(s)",
                 resumeMs, lostMs, device.ReconnectCount());
  EXPECT_LT(resumeMs, 5000.0);
  EXPECT_EQ(device.ReconnectCount(), 1u);
  EXPECT_GE(lostMs, 1500.0);  // at least the time the test waited without a server
  EXPECT_TRUE(capture.InOrderAndWhole(capture.blocks.size()));

  // Gone again: shutting down does not wait for it.
  ASSERT_TRUE(KillServer(dir));
  capture.PumpUntil([] { return false; }, 300);
  const auto end = capture.End();
  CAPTURE_FIGURE("shutdown with the server gone: stop %.3f ms, reset %.3f ms, close %.3f ms", end.stopMs,
                 end.resetMs, end.closeMs);
  EXPECT_EQ(end.close, MMSYSERR_NOERROR);
  EXPECT_EQ(end.outstandingAfterReset, 0);
  EXPECT_LT(end.stopMs + end.resetMs + end.closeMs, 1000.0);
  EXPECT_EQ(PulseServerScript("stop", dir), 0);
}

}  // namespace
