// SPDX-License-Identifier: GPL-3.0-or-later
// Saves since the last save, splits of a take and marks: the files of a row
// of such saves, and of one take split any number of times, hold every block
// heard exactly once and in order; a mark lands at the block it was set at.

#include "RecorderWindowFixture.h"

#include "platform/ipc/RemoteChannel.h"
#include "writers/CWavFile.h"

#include <QKeyEvent>
#include <utility>

namespace rec {
namespace {

std::string Name(const char* stem) { return std::string("Tollisk Monday January 05 ") + stem + ".wav"; }

// A WAV writer that keeps the marks it is handed.
class CMarkedWav final : public CWavFile {
 public:
  explicit CMarkedWav(std::vector<std::pair<std::uint64_t, std::string>>* log) : m_log(log) {}
  void AddMark(std::uint64_t sampleFrame, const std::string& label) override { m_log->emplace_back(sampleFrame, label); }

 private:
  std::vector<std::pair<std::uint64_t, std::string>>* m_log;
};

class Splits : public RecorderWindow {
 protected:
  void Remote(std::uint32_t request) {
    PostMessage(dlg.get(), WM_REMOTE_COMMAND, request, 0);
    Pump();
  }
  // Frames of `blocks` capture blocks at the fixture's rate.
  std::uint64_t Frames(std::uint64_t blocks) const { return blocks * (Block() / 4); }
};

using SplitsAtRate = AtBothRates<Splits>;

// Every way in: the hand-over of /s new, the tray's item, the window menu's.
// Each save begins where the one before ended, an ordinary save of the past
// included, so the files join into blocks 1, 2, 3 ... with none twice.
TEST_P(SplitsAtRate, SavesSinceTheLastSaveJoinIntoTheStreamWithNoBlockTwiceAndNoneMissing) {
  Open();  // 30 s: the ring holds 112 blocks of sound
  Arrive(20);
  Remote(kRemoteSaveNew);  // the first: everything buffered
  ExpectBlocks(recDir.File(kPastName), 1, 20);
  Arrive(7);
  SendMessage(dlg.get(), WM_COMMAND, ID_TRAY_SAVE_NEW, 0);
  ExpectBlocks(recDir.File(Name("14_30_20 1")), 21, 7);
  Arrive(1);
  SendMessage(dlg.get(), WM_SYSCOMMAND, ID_SYSTEM_SAVE_NEW, 0);
  ExpectBlocks(recDir.File(Name("14_30_20 2")), 28, 1);

  // An ordinary save holds the whole ring again; the next since-save starts behind it.
  Arrive(12);
  SendMessage(dlg.get(), WM_COMMAND, ID_TRAY_SAVE_PAST, 0);
  ExpectBlocks(recDir.File(Name("14_30_20 3")), 1, 40);
  Arrive(3);
  Remote(kRemoteSaveNew);
  ExpectBlocks(recDir.File(Name("14_30_20 4")), 41, 3);

  // Nothing heard since: no file, and whoever asked hears so.
  CRecorderDlg::PastResult told = CRecorderDlg::PastResult::kSaved;
  EXPECT_EQ(dlg->SavePast([&](CRecorderDlg::PastResult r) { told = r; }, true), 0);
  EXPECT_EQ(told, CRecorderDlg::PastResult::kNothingHeld);
  EXPECT_EQ(Files().size(), 5);

  // The ring has let the last end go: the save begins at the oldest block it holds.
  Arrive(150);
  Remote(kRemoteSaveNew);
  ExpectBlocks(recDir.File(Name("14_30_20 5")), 193 - 112 + 1, 112);
  EXPECT_TRUE(TempFiles().isEmpty());
  EXPECT_TRUE(dialogs.boxes.empty());
}

// Split from the window menu and from a second start, then stop: three files
// under the take's automatic names, together blocks 1 .. 40 in order.
TEST_P(SplitsAtRate, ATakeSplitTwiceGivesThreeFilesThatJoinIntoTheExactStream) {
  Open();
  Arrive(10);
  dlg->SetAutoRecordMinutes(5);  // its stop names the last file with no dialog
  PressRecord();
  Arrive(10);
  SendMessage(dlg.get(), WM_SYSCOMMAND, ID_SYSTEM_SPLIT, 0);
  ASSERT_TRUE(Recording()) << "the take goes on";
  ExpectBlocks(recDir.File(kAutoName), 1, 20);
  Arrive(15);
  Remote(kRemoteSplit);
  ExpectBlocks(recDir.File(Name("14_30 1")), 21, 15);
  Arrive(5);
  PressRecord();  // stop
  Pump();
  ExpectBlocks(recDir.File(Name("14_30 2")), 36, 5);
  EXPECT_EQ(Files().size(), 3);
  EXPECT_TRUE(TempFiles().isEmpty());
  EXPECT_TRUE(dialogs.boxes.empty());
  // Without a take there is nothing to split.
  EXPECT_EQ(dlg->Split(), 0);
}

// "Start a new file every 1 minute": each file holds 240 blocks, the first
// counting the past the take began with; the last holds the rest.
TEST_P(SplitsAtRate, ANewFileEveryMinuteHoldsAMinuteEachAndTheFilesJoinExactly) {
  Open({{"SplitMins", "1"}});
  Arrive(40);
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  Arrive(560);  // 600 blocks in the take: 240 + 240 + 120
  ExpectBlocks(recDir.File(kAutoName), 1, 240);
  ExpectBlocks(recDir.File(Name("14_30 1")), 241, 240);
  PressRecord();
  Pump();
  ExpectBlocks(recDir.File(Name("14_30 2")), 481, 120);
  EXPECT_TRUE(TempFiles().isEmpty());
}

// A stop that comes while the next file is being made (the encoder's warning
// box is up): the split is not made, the take's one file holds every block,
// and the file made for nothing leaves nothing behind.
TEST_F(Splits, AStopWhileTheNextFileIsMadeLeavesOneFileWithEveryBlock) {
  int made = 0;
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    if (++made == 2) {
      Arrive(3);      // capture goes on meanwhile
      PressRecord();  // stop, from inside the nested loop
    }
    return Wav(nullptr);
  };
  Open();
  Arrive(10);
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  Arrive(4);
  EXPECT_EQ(dlg->Split(), 1);
  Pump();
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(dlg->Engine().SplitWaiting());
  ExpectBlocks(recDir.File(kAutoName), 1, 17);
  EXPECT_EQ(Files().size(), 1);
  EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(Splits, MarksLandAtTheirBlockInTheFileThatHoldsIt) {
  std::vector<std::pair<std::uint64_t, std::string>> marks;
  bool noNextFile = false;
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    if (noNextFile) {
      Arrive(2);
      Remote(kRemoteMark);
      return nullptr;
    }
    auto wav = std::make_unique<CMarkedWav>(&marks);
    wav->SetFormat(2, 16, rate);
    return wav;
  };
  Open();
  // Set with no take: one that the next take's past still holds goes into it,
  // one the ring has let go does not.
  SendMessage(dlg.get(), WM_COMMAND, ID_TRAY_MARK, 0);  // at block 0: gone once 112 more have come
  Arrive(150);
  Remote(kRemoteMark);  // at 150
  Arrive(10);
  dlg->SetAutoRecordMinutes(5);
  PressRecord();  // the take begins with block 160 - 112 = 48
  using Marks = std::vector<std::pair<std::uint64_t, std::string>>;
  EXPECT_EQ(marks, (Marks{{Frames(150 - 48), "Mark 1"}}));

  // During the take: the button, the M key, the window menu.
  marks.clear();
  Arrive(4);
  SendMessage(dlg.get(), WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(IDC_MARK), BN_CLICKED), 0);
  Arrive(2);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
  QCoreApplication::sendEvent(dlg.get(), &key);
  SendMessage(dlg.get(), WM_SYSCOMMAND, ID_SYSTEM_MARK, 0);
  EXPECT_EQ(marks, (Marks{{Frames(116), "Mark 2"}, {Frames(118), "Mark 3"}, {Frames(118), "Mark 4"}}));

  // After a split the next file counts its own frames and marks from 1.
  marks.clear();
  ASSERT_EQ(dlg->Split(), 1);
  Arrive(3);
  Remote(kRemoteMark);
  EXPECT_EQ(marks, (Marks{{Frames(3), "Mark 1"}}));
  // A mark set while the next file is made, when none can be: it goes into
  // the file the take goes on in, at its block.
  marks.clear();
  noNextFile = true;
  ASSERT_EQ(dlg->Split(), 1);
  EXPECT_FALSE(dlg->Engine().SplitWaiting());
  EXPECT_EQ(marks, (Marks{{Frames(3 + 2), "Mark 2"}}));
  PressRecord();
  Pump();
  EXPECT_EQ(dlg->Engine().WaitingMarks(), 0u);
}

// Takes that start themselves: above -30 dBFS for 500 ms (two blocks), with
// 1 s (four blocks) before it, ending after 1 s of quiet. Quiet blocks carry
// fills below 1000 (under -30 dBFS), loud ones 10000 and more.
class SoundStart : public Splits {
 protected:
  void Feed(int count, bool loud) {
    for (int i = 0; i < count; ++i) {
      const auto fill = static_cast<std::int16_t>(loud ? 10000 + heard.size() : heard.size() % 1000);
      heard.push_back(fill);
      ASSERT_NE(device.ReturnNextFilled(fill), nullptr);
      Pump();
    }
  }
  // The file holds the blocks heard from `first` (counted from 0), `count` of them, in order.
  void ExpectHeard(const std::string& path, std::size_t first, std::size_t count) const {
    const std::vector<std::uint8_t> f = ReadBytes(path);
    const std::size_t header = WavHeaderOf(f);
    ASSERT_EQ(f.size(), header + count * Block()) << path;
    for (std::size_t b = 0; b < count; ++b) {
      const auto fill = static_cast<std::uint16_t>(heard.at(first + b));
      const std::size_t at = header + b * Block();
      ASSERT_TRUE(f[at] == (fill & 0xFF) && f[at + 1] == (fill >> 8) && f[at + Block() - 1] == (fill >> 8))
          << path << ": block " << b << " should be heard block " << first + b;
    }
  }
  std::vector<std::int16_t> heard;
};

TEST_F(SoundStart, EachBurstIsATakeOfItsOwnBeginningItsTimeBeforeTheSoundRoseAndNamedWithNoDialog) {
  Open({{"VoxOn", "1"}, {"VoxDb", "30"}, {"VoxMs", "500"}, {"VoxBeforeSecs", "1"}, {"VoxQuietSecs", "1"}});
  Feed(20, false);
  Feed(1, true);  // one loud block is not enough
  Feed(1, false);
  EXPECT_FALSE(dlg->Engine().TakeFile());
  Feed(8, true);  // the sound rises with heard block 22 and stays
  ASSERT_TRUE(Recording());
  EXPECT_TRUE(dlg->Engine().TakeStartedBySound());
  Feed(6, false);  // the fourth quiet block ends the take before it
  EXPECT_FALSE(dlg->Engine().TakeFile());
  ExpectHeard(recDir.File(kPastName), 22 - 4, 4 + 8 + 3);

  // A second burst, with a short dip that is no end: another file of its own.
  Feed(30, false);
  Feed(3, true);
  Feed(2, false);
  Feed(3, true);
  Feed(4, false);
  ExpectHeard(recDir.File(Name("14_30_20 1")), 66 - 4, 4 + 3 + 2 + 3 + 3);
  EXPECT_EQ(Files().size(), 2);
  EXPECT_TRUE(TempFiles().isEmpty());
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(dialogs.log.empty()) << "no Save As";
}

// Off (the default), the loudest sound starts nothing; and a take of Record
// is not ended by quiet.
TEST_F(SoundStart, OffByDefaultAndRecordsTakesAreNotEndedByQuiet) {
  Open();
  Feed(10, true);
  EXPECT_FALSE(dlg->Engine().TakeFile());
  dlg.reset();
  destroyed = false;
  heard.clear();
  Open({{"VoxOn", "1"}, {"VoxQuietSecs", "1"}});
  Feed(2, false);
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  Feed(10, false);
  EXPECT_TRUE(Recording());
  EXPECT_FALSE(dlg->Engine().TakeStartedBySound());
}

TOLLISK_AT_BOTH_RATES(SplitsAtRate);

}  // namespace
}  // namespace rec
