// SPDX-License-Identifier: GPL-3.0-or-later
// While nothing is recorded the device hands blocks back a few at a time, so
// the window wakes once for several; the meter's repaint takes them sooner.
// Whatever waits in the device is sound heard before a Record or a save of
// the past, and the file gets it; while a recording runs nothing waits.

#include "RecorderWindowFixture.h"

#include "meter/CLevelMeter.h"
#include "platform/capture/SimulatedWaveIn.h"
#include "platform/ipc/RemoteChannel.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QTimerEvent>
#include <array>

namespace rec {
namespace {

// The simulated device on the real backends' batching, fed block by block as a capture thread would.
// With `holds`, the sound source behind it keeps sound back as a server does
// while it may: a message asked behind the heard sound waits for HandOn.
class CBlockByBlockWaveIn : public CBatchingSimulatedWaveIn {
 public:
  void DeliverBlock(std::int16_t fill) {
    const std::uint32_t bytes = CaptureBlockBytesAt(Format().nSamplesPerSec);
    const std::vector<std::int16_t> block(bytes / 2, fill);
    Deliver(block.data(), bytes);
  }
  void SetPromptDelivery(int on) override { prompt = on; }
  int PostBehindHeard(std::uint32_t message, std::uintptr_t wParam) override {
    if (!holds) return 0;
    ++asked;
    behind.emplace_back(message, wParam);
    return 1;
  }
  // The source hands on the blocks it held (filled firstFill, firstFill + 1, ...),
  // and the messages asked behind them come.
  void HandOn(int count, std::int16_t firstFill) {
    for (int i = 0; i < count; ++i) DeliverBlock(static_cast<std::int16_t>(firstFill + i));
    for (const auto& [message, wParam] : behind) m_queue.PostInOrder(message, wParam);
    behind.clear();
  }
  bool holds = false;
  int prompt = -1;
  int asked = 0;
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> behind;
};

class BatchedCaptureWindow : public RecorderWindow {
 protected:
  void SetUp() override {
    RecorderWindow::SetUp();
    services.waveIn = &queued;
  }
  // `count` blocks from the device, each filled with its arrival number.
  void Deliver(int count) {
    for (int i = 0; i < count; ++i) queued.DeliverBlock(static_cast<std::int16_t>(++arrivals));
    Pump();
  }
  // Open, with twenty blocks heard: the last two still wait in the device.
  void OpenWithTwoWaiting() {
    Open();
    Deliver(20);
    ASSERT_EQ(queued.WaitingBuffers(), 2u);
  }
  std::uint32_t Handled() const { return dlg->Engine().WriteIndex(); }
  CBlockByBlockWaveIn queued;
};

using BatchedCapture = AtBothRates<BatchedCaptureWindow>;

TEST_P(BatchedCapture, IdleBlocksComeInBatchesAndTheMetersRepaintTakesThemSooner) {
  Open();
  Deliver(5);
  EXPECT_EQ(Handled(), 0u) << "five blocks wait for the sixth";
  EXPECT_EQ(queued.WaitingBuffers(), 5u);
  Deliver(1);
  EXPECT_EQ(Handled(), 6u);
  for (int i = 0; i < 2; ++i) queued.DeliverBlock(20000);  // loud enough to light the meter
  Pump();
  ASSERT_EQ(Handled(), 6u);
  // A repaint tick of the meter hands back what waits, and the meter measures it.
  QTimerEvent tick(1);
  QCoreApplication::sendEvent(dlg->m_pMeter, &tick);
  Pump();
  EXPECT_EQ(Handled(), 8u);
  EXPECT_EQ(queued.WaitingBuffers(), 0u);
  EXPECT_GT(dlg->m_pMeter->GetLevel(), 0u);
}

TEST_P(BatchedCapture, TheBlocksThatWaitBelongToTheSavedPast) {
  ASSERT_NO_FATAL_FAILURE(OpenWithTwoWaiting());
  PostMessage(dlg.get(), WM_REMOTE_COMMAND, kRemoteSavePast, 0);
  Pump();
  ExpectBlocks(recDir.File(kPastName), 1, 20);
  Deliver(5);
  EXPECT_EQ(queued.WaitingBuffers(), 5u) << "idle again: blocks wait again";
}

TEST_P(BatchedCapture, ARecordingGetsTheBlocksThatWaitedAndNothingWaitsWhileItRuns) {
  ASSERT_NO_FATAL_FAILURE(OpenWithTwoWaiting());
  dlg->SetAutoRecordMinutes(5);  // its stop saves under the automatic name
  PressRecord();
  Pump();
  ASSERT_TRUE(Recording());
  EXPECT_EQ(Handled(), 20u);
  for (int i = 0; i < 3; ++i) {
    Deliver(1);
    EXPECT_EQ(queued.WaitingBuffers(), 0u);
    EXPECT_EQ(Handled(), 21u + static_cast<std::uint32_t>(i));
  }
  PressRecord();  // stop
  Pump();
  ExpectBlocks(recDir.File(kAutoName), 1, 23);
  Deliver(1);
  EXPECT_EQ(queued.WaitingBuffers(), 1u) << "after the stop, blocks wait again";
}

// A Record pressed just before the program is asked to end waits behind the
// blocks in the device; it runs before the end, so the end saves the take
// (the whole ring, under the automatic name) as it saves any other.
TEST_P(BatchedCapture, ARecordWaitingBehindTheBlocksRunsBeforeTheProgramEnds) {
  ASSERT_NO_FATAL_FAILURE(OpenWithTwoWaiting());
  PressRecord();  // runs behind the two blocks
  SendMessage(dlg.get(), WM_END_REQUESTED, 0, 0);
  Pump();
  EXPECT_TRUE(dlg->IsEnded());
  EXPECT_FALSE(dlg->Engine().TakeFile());
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(", ").toStdString();
  ExpectBlocks(recDir.File(kAutoName), 1, 20);
}

// The tray's Close in the same moment ends the window at once: the Record
// waiting behind the blocks then starts nothing on the closed window.
TEST_P(BatchedCapture, ARecordWaitingBehindTheBlocksStartsNothingAfterTheWindowClosed) {
  ASSERT_NO_FATAL_FAILURE(OpenWithTwoWaiting());
  PressRecord();
  SendMessage(dlg.get(), WM_COMMAND, ID_TRAY_CLOSE, 0);
  Pump();
  EXPECT_TRUE(dlg->IsEnded());
  EXPECT_FALSE(dlg->Engine().TakeFile());
  Destroy();
  EXPECT_TRUE(Files().isEmpty()) << Files().join(", ").toStdString();
}

// With the take's start after the last pause, the blocks that wait decide
// where the take begins: sound after a pause that is still in the device
// makes the pause the last one.
TEST_P(BatchedCapture, TheBlocksThatWaitCountForWhereATakeBeginsAfterThePause) {
  Open({{"StartAtPause", "1"}, {"PauseSecs", "2"}});  // 8 blocks
  const auto deliver = [&](int count, std::int16_t fill) {
    for (int i = 0; i < count; ++i) queued.DeliverBlock(fill);
    Pump();
  };
  deliver(6, 3000);  // sound (about -21 dBFS)
  deliver(12, 0);    // a pause of three seconds
  deliver(2, 3000);  // sound again, still waiting in the device
  ASSERT_EQ(queued.WaitingBuffers(), 2u);
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  Pump();
  ASSERT_TRUE(Recording());
  PressRecord();  // stop at once
  Pump();
  // One block of the pause, then the two of sound; not the whole ring.
  const std::vector<std::uint8_t> f = ReadBytes(recDir.File(kAutoName));
  ASSERT_EQ(f.size(), WavHeaderOf(f) + 3 * Block());
  EXPECT_EQ(f[WavHeaderOf(f)], 0);
  EXPECT_EQ(f[WavHeaderOf(f) + Block()], 3000 & 0xFF);
}

// While a recording runs and the meter can be seen, each block that arrives
// brings the meter's repaint along and puts its timer behind the next block,
// so the window's thread wakes once a block, not once a block and once a tick.
TEST_P(BatchedCapture, WhileARecordingRunsEachBlockBringsTheMetersRepaintAlong) {
  Open();
  CLevelMeter* meter = dlg->m_pMeter;
  ASSERT_NE(meter, nullptr);
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  meter->installEventFilter(&counter);
  // Every look at the clock is a second later, so no two ticks are ever close.
  std::int64_t now = 0;
  meter->SetClock([&now] { return now += 1000; });
  auto* dispatcher = QAbstractEventDispatcher::instance();
  dlg->show();
  const QDeadlineTimer shown(5000);
  while (dispatcher->registeredTimers(meter).isEmpty() && !shown.hasExpired()) Pump();
  ASSERT_EQ(dispatcher->registeredTimers(meter).size(), 1) << "the meter's timer runs";
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  Pump();
  ASSERT_TRUE(Recording());
  for (const std::int16_t fill : std::array<std::int16_t, 3>{20000, 300, 20000}) {
    SCOPED_TRACE(fill);
    const int paints = counter.paints;
    const std::uint32_t level = meter->GetLevel();
    queued.DeliverBlock(fill);
    Pump();
    EXPECT_NE(meter->GetLevel(), level);
    EXPECT_GT(counter.paints, paints) << "the block's level is painted with it";
    const auto timers = dispatcher->registeredTimers(meter);
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0].interval, static_cast<int>(CLevelMeter::kRepaintMs + CLevelMeter::kArrivalMarginMs));
  }
  meter->removeEventFilter(&counter);
}

// The source may keep its sound back (the machine wakes less) only while
// nothing wants the blocks as they come: no take, the meter out of sight.
TEST_P(BatchedCapture, TheSourceKeepsSoundBackOnlyWhileNoTakeRunsAndTheMeterCannotBeSeen) {
  Open();
  EXPECT_EQ(queued.prompt, 0) << "started hidden";
  const auto expectPrompt = [&](int prompt, const char* state) {
    Pump();
    EXPECT_EQ(queued.prompt, prompt) << state;
  };
  dlg->show();
  expectPrompt(1, "shown");
  dlg->showMinimized();
  expectPrompt(0, "minimized");
  dlg->showNormal();
  expectPrompt(1, "shown again");
  dlg->hide();
  expectPrompt(0, "hidden");
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  Pump();
  ASSERT_TRUE(Recording());
  expectPrompt(1, "recording");
  PressRecord();  // stop
  expectPrompt(0, "stopped");
}

// A save pressed while the source still holds sound heard before the press
// waits for that sound, and the file ends with it; the save asks once.
TEST_P(BatchedCapture, ASaveWaitsForTheSoundTheSourceStillHeldAndEndsWithIt) {
  ASSERT_NO_FATAL_FAILURE(OpenWithTwoWaiting());
  queued.holds = true;
  PostMessage(dlg.get(), WM_REMOTE_COMMAND, kRemoteSavePast, 0);
  Pump();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(recDir.File(kPastName)))) << "saved before the sound came";
  EXPECT_EQ(queued.prompt, 1) << "the press has the source hand its sound on";
  queued.HandOn(3, 21);
  Pump();
  ExpectBlocks(recDir.File(kPastName), 1, 23);
  EXPECT_EQ(queued.asked, 1);
  EXPECT_EQ(queued.prompt, 0) << "idle again";
}

// Record the same way: the take starts once the held sound came, and a Record
// run from there does not wait again.
TEST_P(BatchedCapture, ARecordPressedWhileTheSourceHoldsSoundStartsOnceItCame) {
  ASSERT_NO_FATAL_FAILURE(OpenWithTwoWaiting());
  queued.holds = true;
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  Pump();
  EXPECT_FALSE(dlg->Engine().TakeFile());
  queued.HandOn(3, 21);
  Pump();
  ASSERT_TRUE(Recording());
  EXPECT_EQ(queued.asked, 1);
  PressRecord();  // stop
  Pump();
  ExpectBlocks(recDir.File(kAutoName), 1, 23);
}

TOLLISK_AT_BOTH_RATES(BatchedCapture);

}  // namespace
}  // namespace rec
