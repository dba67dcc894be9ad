// SPDX-License-Identifier: GPL-3.0-or-later
// Saving what the ring holds now (/s, the tray and window menu items): a file
// of its own under the automatic name, capture and any recording going on;
// and where a take begins with "begin after the last pause" on.

#include "BusyDiskFile.h"
#include "RecorderWindowFixture.h"

#include "platform/ipc/RemoteChannel.h"
#include "writers/CWavFile.h"

namespace rec {
namespace {

constexpr char kSecond[] = "Tollisk Monday January 05 14_30 1.wav";

class SavePast : public RecorderWindow {
 protected:
  // Blocks of one level: `fill` in every sample (3000 is about -21 dBFS, 0 silence).
  void ArriveLevel(int count, std::int16_t fill) {
    for (int i = 0; i < count; ++i) {
      ++arrivals;
      ASSERT_NE(device.ReturnNextFilled(fill), nullptr);
      Pump();
    }
  }
  void RequestSave() {
    PostMessage(dlg.get(), WM_REMOTE_COMMAND, kRemoteSavePast, 0);
    Pump();
  }
  std::string Saved(const char* name = kAutoName) const { return recDir.File(name); }
  static void ExpectFills(const std::string& path, const std::vector<std::int16_t>& fills) {
    const std::vector<std::uint8_t> f = ReadBytes(path);
    ASSERT_EQ(f.size(), kWavHeaderBytes + fills.size() * kBlock) << path;
    for (std::size_t b = 0; b < fills.size(); ++b) {
      const std::size_t at = kWavHeaderBytes + b * kBlock;
      const auto fill = static_cast<std::uint16_t>(fills[b]);
      ASSERT_TRUE(f[at] == (fill & 0xFF) && f[at + 1] == (fill >> 8) && f[at + kBlock - 1] == (fill >> 8))
          << "block " << b << " should hold " << fills[b];
    }
  }
};

TEST_F(SavePast, EveryWayInSavesWhatTheRingHoldsUnderTheAutomaticNameAndCaptureGoesOn) {
  Open();  // 30 s: 120 blocks, of which 112 hold sound once full
  Arrive(20);
  RequestSave();  // the hand-over of /s
  ExpectBlocks(Saved(), 1, 20);
  EXPECT_EQ(dlg->m_bCapturing, 1);
  EXPECT_FALSE(dlg->m_pSoundFile) << "no recording was started";
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), std::string("Saved the last 5.00 s as ") + kAutoName);
  EXPECT_TRUE(TempFiles().isEmpty());

  // The ring keeps its past: a second save in the same minute holds it all
  // again and more, under the next number, never over the first.
  Arrive(200);
  SendMessage(dlg.get(), WM_COMMAND, ID_TRAY_SAVE_PAST, 0);  // the tray's item
  ExpectBlocks(Saved(), 1, 20);
  ExpectBlocks(Saved(kSecond), 220 - 112 + 1, 112);
  SendMessage(dlg.get(), WM_SYSCOMMAND, ID_SYSTEM_SAVE_PAST, 0);  // the window menu's
  ExpectBlocks(recDir.File("Tollisk Monday January 05 14_30 2.wav"), 220 - 112 + 1, 112);
  EXPECT_EQ(Files().size(), 3);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SavePast, ARecordingThatRunsIsUntouchedAndTheSavedPastIsAFileOfItsOwn) {
  Open();
  Arrive(10);
  dlg->SetAutoRecordMinutes(5);  // its stop saves under the automatic name with no dialog
  PressRecord();
  ASSERT_TRUE(Recording());
  Arrive(10);
  RequestSave();
  ASSERT_TRUE(Recording());
  EXPECT_EQ(Files().filter("Tollisk"), QStringList{kAutoName}) << "the past is saved";
  EXPECT_EQ(TempFiles().size(), 1) << "the recording's file is still its temporary one";
  ExpectBlocks(Saved(), 1, 20);
  Arrive(10);
  PressRecord();  // stop
  Pump();
  // The recording holds everything from the ring's start on, none missing.
  ExpectBlocks(Saved(kSecond), 1, 30);
  EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(SavePast, BlocksAboutToBeReusedWhileTheSaveRunsAreWrittenFirst) {
  bool saving = false;
  int arrivedWhileSaving = 0;
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    return std::make_unique<CWavFile>(std::make_unique<CBusyDiskFile>([&] {
      if (!saving) return;
      while (device.ReturnNextFilled(static_cast<std::int16_t>(arrivals + 1)) != nullptr) {
        ++arrivals;
        ++arrivedWhileSaving;
      }
    }));
  };
  Open();
  Arrive(230);               // wrapped: the oldest block sits just behind the buffers in flight
  dlg->m_nFlushSliceMs = 0;  // the window handles arrivals after every piece
  saving = true;
  EXPECT_EQ(dlg->SavePast(), 1);
  saving = false;
  EXPECT_GT(arrivedWhileSaving, 16);
  EXPECT_EQ(device.TouchedWhileQueued(), 0);
  // Blocks 119 .. 230 were in the ring at the press: every one, in order.
  ExpectBlocks(Saved(), 119, 112);
}

TEST_F(SavePast, WithTheOptionOnTakesBeginOneBlockBeforeTheSoundAfterTheLastPause) {
  Open({{"StartAtPause", "1"}, {"PauseSecs", "1.5"}});  // 6 blocks
  ArriveLevel(8, 3000);                                 // a first passage
  ArriveLevel(8, 0);                                    // a pause of 2 s
  ArriveLevel(4, 3001);                                 // the passage that counts
  ArriveLevel(3, 0);                                    // a pause too short
  ArriveLevel(4, 3002);                                 // more of it
  ArriveLevel(5, 0);                                    // quiet after the last sound: kept
  RequestSave();
  std::vector<std::int16_t> expected = {0};  // one block of the pause
  for (int i = 0; i < 4; ++i) expected.push_back(3001);
  for (int i = 0; i < 3; ++i) expected.push_back(0);
  for (int i = 0; i < 4; ++i) expected.push_back(3002);
  for (int i = 0; i < 5; ++i) expected.push_back(0);
  ExpectFills(Saved(), expected);

  // Record begins at the same block.
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  EXPECT_EQ(dlg->m_nElapsedBlocks, expected.size());
  PressRecord();
  Pump();
  ExpectFills(Saved(kSecond), expected);
}

TEST_F(SavePast, WithTheOptionOffOrNoPauseTakesBeginAtTheOldestBlock) {
  for (const char* on : {"0", "1"}) {
    SCOPED_TRACE(on);
    Open({{"StartAtPause", on}, {"PauseSecs", "30"}});
    ArriveLevel(8, 3000);
    ArriveLevel(8, 0);
    ArriveLevel(4, 3001);
    RequestSave();
    std::vector<std::int16_t> expected(8, 3000);
    expected.resize(16, 0);
    expected.resize(20, 3001);
    ExpectFills(Saved(), expected);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Saved())));
    dlg->OnDestroy();
    dlg.reset();
    arrivals = 0;
  }
}

}  // namespace
}  // namespace rec
