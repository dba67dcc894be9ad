// SPDX-License-Identifier: GPL-3.0-or-later
// The window before its sound server answers: a start that finds no server
// opens the window on "Waiting for the sound server…", tries again with the
// growing waits a lost server gets, and captures once one answers, the ring's
// past beginning there; a take asked for meanwhile records from that moment.

#include "RecorderWindowFixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>

namespace rec {
namespace {

using ServerWait = RecorderWindow;

constexpr char kWaitingMessage[] = "Waiting for the sound server\u2026";

// Handles events until `done` holds; the limit lies far beyond any wait here.
template <class Done>
bool PumpUntil(Done done) {
  const QDeadlineTimer limit(10000);
  while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return done();
}

TEST_F(ServerWait, TheWindowOpensAndTriesAgainWithGrowingWaitsUntilTheServerAnswers) {
  device.FailStep(CSimulatedWaveIn::kOpen, WAVERR_NOSERVER, 4);
  Create();
  ASSERT_EQ(dlg->OnInitDialog(), 1);
  EXPECT_FALSE(dlg->IsEnded());
  EXPECT_TRUE(dialogs.boxes.empty()) << "no box: the program does not end";
  // Each try that finds no server waits twice as long for the next.
  for (int tries = 1, wait = 100; tries <= 4; ++tries, wait *= 2) {
    SCOPED_TRACE(tries);
    EXPECT_EQ(device.Calls(CSimulatedWaveIn::kOpen), tries);
    EXPECT_TRUE(dlg->Engine().WaitingForServer());
    EXPECT_EQ(dlg->Engine().ServerRetryMs(), static_cast<std::uint32_t>(wait));
    EXPECT_EQ(dlg->Engine().Capturing(), 0);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), kWaitingMessage);
    ASSERT_TRUE(PumpUntil([&] { return device.Calls(CSimulatedWaveIn::kOpen) > tries; }));
  }
  ASSERT_TRUE(PumpUntil([&] { return dlg->Engine().Capturing() == 1; }));
  EXPECT_FALSE(dlg->Engine().WaitingForServer());
  EXPECT_EQ(device.Calls(CSimulatedWaveIn::kOpen), 5);
  EXPECT_EQ(device.QueuedCount(), 8u);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), kIdleMessage);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(dlg->Engine().BufferedBlocks(), 0u) << "the past begins when the server answers";
  Arrive(3);
  EXPECT_EQ(dlg->Engine().BufferedBlocks(), 3u);
}

TEST_F(ServerWait, AnAutoRecordingAskedForWhileWaitingHoldsTheMinuteFromTheServersFirstBlock) {
  device.FailStep(CSimulatedWaveIn::kOpen, WAVERR_NOSERVER, 1);
  Create();
  ASSERT_EQ(dlg->OnInitDialog(), 1);
  ASSERT_TRUE(dlg->Engine().WaitingForServer());
  // A second start's `/a 1`, before any sound: the take is open and waits with the ring.
  SendMessage(dlg.get(), WM_REMOTE_COMMAND, 1, 0);
  ASSERT_TRUE(Recording());
  ASSERT_TRUE(PumpUntil([&] { return dlg->Engine().Capturing() == 1; }));
  EXPECT_TRUE(Recording()) << "the take goes on as capture starts";
  for (int i = 0; i < 250 && dlg->Engine().TakeFile(); ++i) Arrive(1);
  ASSERT_FALSE(dlg->Engine().TakeFile());
  // The minute's automatic stop leaves out the block that completed it.
  ExpectBlocks(recDir.File(kAutoName), 1, 239);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ServerWait, TheWindowThatEndsWhileWaitingStopsTrying) {
  device.FailStep(CSimulatedWaveIn::kOpen, WAVERR_NOSERVER, 1000);
  Create();
  ASSERT_EQ(dlg->OnInitDialog(), 1);
  ASSERT_TRUE(PumpUntil([&] { return device.Calls(CSimulatedWaveIn::kOpen) >= 2; }));
  Destroy();
  EXPECT_FALSE(dlg->Engine().WaitingForServer());
  EXPECT_EQ(dlg->Engine().ServerRetryMs(), 0u) << "no try is scheduled";
}

}  // namespace
}  // namespace rec
