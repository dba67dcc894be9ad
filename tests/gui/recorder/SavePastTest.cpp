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

constexpr char kPastSecond[] = "Tollisk Monday January 05 14_30_20 1.wav";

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
  std::string Saved(const char* name = kPastName) const { return recDir.File(name); }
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
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), std::string("Saved the last 5.00 s as ") + kPastName);
  EXPECT_TRUE(TempFiles().isEmpty());

  // The ring keeps its past: a second save in the same second holds it all
  // again and more, under the next number, never over the first.
  Arrive(200);
  SendMessage(dlg.get(), WM_COMMAND, ID_TRAY_SAVE_PAST, 0);  // the tray's item
  ExpectBlocks(Saved(), 1, 20);
  ExpectBlocks(Saved(kPastSecond), 220 - 112 + 1, 112);
  SendMessage(dlg.get(), WM_SYSCOMMAND, ID_SYSTEM_SAVE_PAST, 0);  // the window menu's
  ExpectBlocks(recDir.File("Tollisk Monday January 05 14_30_20 2.wav"), 220 - 112 + 1, 112);
  EXPECT_EQ(Files().size(), 3);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The past is saved at a key press, many times a minute: each press gets a
// name of its second, and a burst within one second numbers on past four.
TEST_F(SavePast, TenPressesInAMinuteGiveTenFilesAndNoBox) {
  Open();
  Arrive(12);
  const std::pair<int, const char*> presses[] = {
      {20, "14_30_20"},   {20, "14_30_20 1"}, {20, "14_30_20 2"}, {20, "14_30_20 3"}, {20, "14_30_20 4"},
      {20, "14_30_20 5"}, {20, "14_30_20 6"}, {31, "14_30_31"},   {45, "14_30_45"},   {59, "14_30_59"},
  };
  QStringList expected;
  for (const auto& [second, stem] : presses) {
    clock.now = kMonday1430 - 20 + second;
    RequestSave();
    expected << QString("Tollisk Monday January 05 %1.wav").arg(stem);
  }
  expected.sort();
  EXPECT_EQ(Files().join(", ").toStdString(), expected.join(", ").toStdString());
  for (const QString& name : expected) ExpectBlocks(recDir.File(name.toStdString()), 1, 12);
  EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
  // The take keeps its names of the minute.
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  PressRecord();
  Pump();
  EXPECT_TRUE(Files().contains(kAutoName));
}

// When the folder holds every name of that second, the box says so rather
// than blaming the disk; what was saved goes the way of any unnamed take.
TEST_F(SavePast, WhenEveryNameOfTheSecondIsTakenTheBoxSaysSo) {
  std::vector<std::string> trashed;
  services.moveToTrash = [&](const std::string& path) {
    trashed.push_back(path);
    return 0;  // refused: the file stays as its temporary one
  };
  Open();
  Arrive(4);
  for (int i = 0; i < 100; ++i) {
    QFile taken(QString::fromStdString(recDir.File(i == 0 ? kPastName : "Tollisk Monday January 05 14_30_20 " +
                                                                         std::to_string(i) + ".wav")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  }
  RequestSave();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "The last seconds were not saved: the folder '" + recDir.Path() +
                                       "' already holds every automatic name of this second, '" + kPastName +
                                       "' and its numbered names.");
  EXPECT_EQ(trashed.size(), 1u);
  EXPECT_EQ(TempFiles().size(), 1) << "kept for the next start to find";
  for (const QString& name : Files()) {
    if (name.startsWith("Tollisk")) {
      EXPECT_EQ(QFileInfo(QString::fromStdString(recDir.File(name.toStdString()))).size(), 0) << "not replaced";
    }
  }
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
  EXPECT_EQ(Files().filter("Tollisk"), QStringList{kPastName}) << "the past is saved";
  EXPECT_EQ(TempFiles().size(), 1) << "the recording's file is still its temporary one";
  ExpectBlocks(Saved(), 1, 20);
  Arrive(10);
  PressRecord();  // stop
  Pump();
  // The recording holds everything from the ring's start on, none missing.
  ExpectBlocks(Saved(kAutoName), 1, 30);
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
  ExpectFills(Saved(kAutoName), expected);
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
