// The final drain of a stop: written in slices with the window live between
// them, while blocks keep arriving and their buffers are aimed back into the
// ring, onto blocks the drain has not written yet.

#include "BusyDiskFile.h"
#include "RecorderWindowFixture.h"

#include "writers/CWavFile.h"

#include <QTimer>

namespace rec {
namespace {

TEST_F(RecorderWindow, FinalDrainKeepsTheWindowLiveAndWritesEveryBlockBeforeItsBufferReturns) {
  bool draining = false;
  int arrivedWhileDraining = 0;
  bool timerWhileDraining = false;
  bool pressedAgain = false;
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    return std::make_unique<CWavFile>(std::make_unique<CBusyDiskFile>([&] {
      if (!draining) return;
      // Every buffer queued comes back filled before each write of the drain
      // (their arrivals are handled between its slices); the first write also
      // sees Stop pressed once more.
      while (device.ReturnNextFilled(static_cast<std::int16_t>(arrivals + 1)) != nullptr) {
        ++arrivals;
        ++arrivedWhileDraining;
      }
      if (!pressedAgain) {
        pressedAgain = true;
        PostMessage(dlg.get(), WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(IDC_RECORD), BN_CLICKED), 0);
      }
    }));
  };
  Open();
  // The ring has wrapped: its oldest block (118) sits right behind the
  // buffers in flight, two blocks before the ring's end, so the drain's first
  // piece is short and the buffers it lets back land on blocks 0 .. 5 next.
  Arrive(230);
  PressRecord();
  ASSERT_TRUE(Recording());
  ASSERT_EQ(dlg->m_nElapsedBlocks, 112u);
  // The drain lets the window in after every piece it writes.
  dlg->m_nFlushSliceMs = 0;
  QTimer::singleShot(0, dlg.get(), [&] { timerWhileDraining = draining; });

  const std::string chosen = recDir.File("drained.wav");
  dialogs.saveAnswers.push_back(chosen);
  draining = true;
  PressRecord();
  draining = false;
  Pump();

  EXPECT_TRUE(timerWhileDraining) << "a timer waits for no drain";
  EXPECT_GT(arrivedWhileDraining, 16) << "buffers came back and were aimed at blocks still to be written";
  EXPECT_EQ(device.TouchedWhileQueued(), 0);
  ASSERT_EQ(dialogs.saves.size(), 1u) << "a second Stop during the drain changes nothing";
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Files(), QStringList{"drained.wav"});
  // Blocks 119 .. 230 were in the ring at the stop: every one, in order, and
  // none of those that arrived during the drain.
  ExpectBlocks(chosen, 119, 112);
}

}  // namespace
}  // namespace rec
