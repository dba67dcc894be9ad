// SPDX-License-Identifier: GPL-3.0-or-later
// The final drain of a stop: written in slices with the window live between
// them, while blocks keep arriving and their buffers are aimed back into the
// ring, onto blocks the drain has not written yet.

#include "BusyDiskFile.h"
#include "RecorderWindowFixture.h"

#include "writers/CWavFile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace rec {
namespace {

using FinalDrain = RecorderWindowAtRate;

// A real file whose final sync the test watches, and may fail.
class CWatchedSyncFile final : public CPassThroughFile {
 public:
  explicit CWatchedSyncFile(std::function<int()> onSync) : m_onSync(std::move(onSync)) {}
  int SyncHeld(const std::function<void()>& whileWaiting) override {
    return m_real.SyncHeld(whileWaiting) && m_onSync();
  }

 private:
  std::function<int()> m_onSync;
};

// The finished file is synced before it gets its name, while the window goes
// on handling what comes; a sync that fails leaves it as its temporary file,
// for the next start's recovery, and says so.
TEST_P(FinalDrain, TheFinishedFileIsSyncedBeforeItIsNamedAndAFailedSyncKeepsItsTemporaryFile) {
  struct SyncCase {
    const char* name;
    int syncResult;
    bool automatic;  // the automatic stop of a one-minute recording, not Stop
  };
  for (const SyncCase c :
       {SyncCase{"synced", 1, false}, SyncCase{"sync failed", 0, false},
        SyncCase{"synced at the automatic stop", 1, true}, SyncCase{"sync failed at the automatic stop", 0, true}}) {
    SCOPED_TRACE(c.name);
    int syncs = 0;
    QStringList filesAtSync;
    bool handledWhileSyncing = false;
    services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
      return Wav(std::make_unique<CWatchedSyncFile>([&] {
        ++syncs;
        filesAtSync = Files();
        return c.syncResult;
      }));
    };
    Open();
    Arrive(3);
    if (c.automatic) dlg->SetAutoRecordMinutes(1);
    PressRecord();
    Arrive(2);
    const std::string chosen = c.automatic ? recDir.File(kAutoName) : recDir.File("synced.wav");
    dialogs.saveAnswers.push_back(chosen);
    QTimer::singleShot(0, dlg.get(), [&] { handledWhileSyncing = dlg->Engine().Draining() != 0; });
    // The automatic stop comes with the 240th block of its clock, which it
    // leaves out.
    const std::uint32_t blocks = c.automatic ? 239 : 5;
    if (c.automatic)
      Arrive(235);
    else
      PressRecord();
    EXPECT_EQ(syncs, 1);
    // (The automatic stop syncs inside an arrival's handling, whose order
    // against the timer is Qt's.)
    if (!c.automatic) {
      EXPECT_TRUE(handledWhileSyncing) << "the window handles what comes while the disk syncs";
    }
    ASSERT_EQ(filesAtSync.size(), 1);
    EXPECT_TRUE(filesAtSync[0].startsWith(QStringLiteral("psu"))) << "synced before it is named";
    EXPECT_FALSE(dlg->Engine().TakeFile());
    if (c.syncResult) {
      EXPECT_EQ(Files(), QStringList{QFileInfo(QString::fromStdString(chosen)).fileName()});
      ExpectBlocks(chosen, 1, blocks);
      EXPECT_TRUE(dialogs.boxes.empty());
      ASSERT_TRUE(QFile::remove(QString::fromStdString(chosen)));
    } else {
      EXPECT_EQ(Files(), filesAtSync) << "not named: recovery looks at temporary files";
      EXPECT_TRUE(dialogs.saves.empty());
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].text, kWriteErrorText);
      ExpectBlocks(recDir.File(filesAtSync[0].toStdString()), 1, blocks);
      ASSERT_TRUE(QFile::remove(QString::fromStdString(recDir.File(filesAtSync[0].toStdString()))));
    }
    Destroy();
    dlg.reset();
    destroyed = false;
    arrivals = 0;
    dialogs = COrderedDialogs();
  }
}

TEST_P(FinalDrain, FinalDrainKeepsTheWindowLiveAndWritesEveryBlockBeforeItsBufferReturns) {
  bool draining = false;
  int arrivedWhileDraining = 0;
  bool timerWhileDraining = false;
  bool pressedAgain = false;
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    return Wav(std::make_unique<CBusyDiskFile>([&] {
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
  ASSERT_EQ(dlg->Engine().ElapsedBlocks(), 112u);
  // The drain lets the window in after every piece it writes.
  dlg->Engine().SetFlushSliceMs(0);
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

// A signal or the session manager asks the program to end while a Stop's long
// drain runs: the request waits for the drain, the stop it belongs to saves
// the recording under its automatic name, and only then does the window end.
TEST_P(FinalDrain, AnEndRequestDuringTheFinalDrainWaitsForItAndTheRecordingIsSaved) {
  std::function<void()> endHandler;
  services.watchEndRequests = [&](std::function<void()> onEnd) { endHandler = std::move(onEnd); };
  bool draining = false;
  int requests = 0;
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    return Wav(std::make_unique<CBusyDiskFile>([&] {
      // The request comes as a signal does: handled between two slices.
      if (draining && requests++ == 0) QTimer::singleShot(0, dlg.get(), [&] { endHandler(); });
    }));
  };
  Open();
  Arrive(230);  // the ring has wrapped: the drain takes several pieces
  PressRecord();
  ASSERT_TRUE(Recording());
  dlg->Engine().SetFlushSliceMs(0);
  draining = true;
  PressRecord();  // Stop: the drain, then Save As, which the ending closes
  draining = false;
  QDeadlineTimer deadline(5000);
  while (!dlg->IsEnded() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(dlg->IsEnded());
  EXPECT_FALSE(dlg->Engine().TakeFile());
  EXPECT_EQ(Files(), QStringList{kAutoName});
  ExpectBlocks(recDir.File(kAutoName), 119, 112);
  Destroy();  // hands the handler back while it is still here to take it
}

TOLLISK_AT_BOTH_RATES(FinalDrain);

}  // namespace
}  // namespace rec
