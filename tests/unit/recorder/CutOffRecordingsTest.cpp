// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings cut off before this start: found by their unlocked temporary
// files, repaired, saved under the automatic name of their modification time,
// never over a file; a file still held, one that cannot be repaired, or one
// with other names on the disk is left exactly as it was.

#include "saving/CutOffRecordings.h"

#include "platform/system/OrphanFile.h"
#include "support/FileLock.h"
#include "support/TempDir.h"
#include "support/WavTestFiles.h"
#include "writers/CWavFile.h"
#include "writers/Recovery.h"

#include <QFile>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

constexpr std::time_t kMonday1430 = 1420468220;  // Monday January 05 2015 14:30:20 UTC
const std::string kMondayName = "Tollisk Monday January 05 14_30";

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::time_t mtime = kMonday1430) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const utimbuf times{mtime, mtime};
  ::utime(path.c_str(), &times);
}

// What a WAV recording of `blocks` numbered blocks leaves when it is killed
// before Close: the header as Open wrote it, sizes 0, and the sound.
std::vector<std::uint8_t> KilledWav(int blocks, std::size_t extraBytes = 0) {
  CTempDir dir;
  CWavFile w;
  w.SetMonotonicClock([] { return std::uint64_t{0}; });
  if (w.Open(dir.Path()) != 1) return {};
  for (int i = 0; i < blocks; ++i) w.Write(NumberedBlock(i).data(), 44100);
  auto bytes = ReadBytes(w.GetFileName());
  const auto more = NumberedBlock(blocks);
  bytes.insert(bytes.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(extraBytes));
  w.Close();
  return bytes;
}

// Whole MPEG-1 Layer III frames at 128 kbps, 44100 Hz (417 bytes each),
// then `partial` bytes of one more.
std::vector<std::uint8_t> KilledMp3(int frames, std::size_t partial) {
  std::vector<std::uint8_t> frame(417, 0x55);
  frame[0] = 0xFF;
  frame[1] = 0xFB;
  frame[2] = 0x90;
  frame[3] = 0x44;
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < frames; ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
  bytes.insert(bytes.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(partial));
  return bytes;
}

class CutOffRecordings : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  std::string Path(const std::string& name) const { return dir.File(name); }
  CTempDir dir;
};

TEST_F(CutOffRecordings, EachOrphanIsRepairedAndSavedUnderItsOwnTimeNeverOverAFile) {
  // A WAV cut mid-frame, an MP3 cut mid-frame (its time a day later), and a
  // file already holding the WAV's automatic name.
  WriteFile(Path("psu0A0A0A.tmp"), KilledWav(3, 6));
  WriteFile(Path("psu0B0B0B.tmp"), KilledMp3(5, 100), kMonday1430 + 24 * 3600);
  const std::vector<std::uint8_t> theirs = {'k', 'e', 'e', 'p'};
  WriteFile(Path(kMondayName + ".wav"), theirs);

  const CRecoveryResult r = RecoverCutOffRecordings(dir.Path());
  ASSERT_EQ(r.recovered, (std::vector<std::string>{kMondayName + " 1.wav", "Tollisk Tuesday January 06 14_30.mp3"}));
  EXPECT_TRUE(r.left.empty());
  EXPECT_EQ(ReadBytes(Path(kMondayName + ".wav")), theirs) << "an existing file is never replaced";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("psu0A0A0A.tmp"))));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("psu0B0B0B.tmp"))));

  const auto wav = ReadBytes(Path(kMondayName + " 1.wav"));
  EXPECT_EQ(ConsistentDataLength(wav), 3 * 44100 + 4);  // the six extra bytes held one whole frame
  const auto reference = KilledWav(3, 4);
  EXPECT_TRUE(std::equal(wav.begin() + kWavHeaderBytes, wav.end(), reference.begin() + kWavHeaderBytes));
  EXPECT_EQ(Soxi(Path(kMondayName + " 1.wav")).samples, 3 * 11025 + 1);
  EXPECT_EQ(ReadBytes(Path("Tollisk Tuesday January 06 14_30.mp3")), KilledMp3(5, 0));

  EXPECT_EQ(RecoveryMessage(r),
            "A recording that was cut off has been recovered as " + kMondayName +
                " 1.wav.\nA recording that was cut off has been recovered as Tollisk Tuesday January 06 14_30.mp3.");
}

TEST_F(CutOffRecordings, AHeldFileAndOneWithoutSoundAreNotTouchedAndABrokenOneIsNamed) {
  // A recording running now: its writer holds the file.
  CWavFile running;
  running.SetMonotonicClock([] { return std::uint64_t{0}; });
  ASSERT_EQ(running.Open(dir.Path()), 1);
  ASSERT_EQ(running.Write(NumberedBlock(0).data(), 44100), 1);
  const auto runningBytes = ReadBytes(running.GetFileName());
  // Nothing recorded: an empty file and a bare header.
  WriteFile(Path("psuEMPTY0.tmp"), {});
  WriteFile(Path("psuHEAD00.tmp"), KilledWav(0));
  // Not one of ours, and a WAV whose header was cut.
  const std::vector<std::uint8_t> garbage = {'h', 'e', 'l', 'l', 'o'};
  WriteFile(Path("psuJUNK00.tmp"), garbage);
  const auto oneBlock = KilledWav(1);
  const std::vector<std::uint8_t> cutHeader(oneBlock.begin(), oneBlock.begin() + 30);
  WriteFile(Path("psuCUT000.tmp"), cutHeader);
  // Not a temporary file of ours at all.
  WriteFile(Path("other.tmp"), KilledWav(1));

  const CRecoveryResult r = RecoverCutOffRecordings(dir.Path());
  EXPECT_TRUE(r.recovered.empty());
  EXPECT_EQ(r.left, (std::vector<std::string>{"psuCUT000.tmp", "psuJUNK00.tmp"}));
  EXPECT_EQ(ReadBytes(running.GetFileName()), runningBytes);
  EXPECT_FALSE(LockIsFree(running.GetFileName())) << "the running writer still holds its file";
  EXPECT_EQ(ReadBytes(Path("psuJUNK00.tmp")), garbage);
  EXPECT_EQ(ReadBytes(Path("psuCUT000.tmp")), cutHeader);
  EXPECT_EQ(ReadBytes(Path("psuHEAD00.tmp")), KilledWav(0));
  EXPECT_EQ(dir.Entries().size(), 6);
  EXPECT_EQ(RecoveryMessage(r),
            "A recording that was cut off could not be recovered; it has been left as psuCUT000.tmp.\n"
            "A recording that was cut off could not be recovered; it has been left as psuJUNK00.tmp.");
  EXPECT_EQ(RecoveryMessage(CRecoveryResult{}), "");

  // Once its writer has closed it, the file is a finished recording nobody
  // holds, and it is taken as it is.
  ASSERT_EQ(running.Close(), 1);
  const auto finished = ReadBytes(running.GetFileName());
  WriteFile(running.GetFileName(), finished);
  const CRecoveryResult later = RecoverCutOffRecordings(dir.Path());
  ASSERT_EQ(later.recovered, std::vector<std::string>{kMondayName + ".wav"});
  EXPECT_EQ(ReadBytes(Path(kMondayName + ".wav")), finished);
}

TEST_F(CutOffRecordings, AFileWithOtherNamesAFolderAndASymbolicLinkAreLeftUntouched) {
  // The user's own take elsewhere, hard-linked under a temporary name; a
  // symbolic link to another; a folder of such a name.
  CTempDir elsewhere;
  const auto take = KilledWav(2, 3);
  const auto other = KilledWav(1, 1);
  WriteFile(elsewhere.File("take.wav"), take);
  WriteFile(elsewhere.File("other.wav"), other);
  ASSERT_EQ(::link(elsewhere.File("take.wav").c_str(), Path("psuLINK00.tmp").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.File("other.wav").c_str(), Path("psuSYM000.tmp").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("psuDIR000.tmp").c_str(), 0700), 0);
  WriteFile(Path("psuDIR000.tmp/psuINNER0.tmp"), KilledWav(1, 1));

  const CRecoveryResult r = RecoverCutOffRecordings(dir.Path());
  EXPECT_TRUE(r.recovered.empty());
  EXPECT_TRUE(r.left.empty()) << "a folder and a link are not recordings to tell of";
  EXPECT_EQ(r.linked, std::vector<std::string>{"psuLINK00.tmp"});
  EXPECT_EQ(ReadBytes(elsewhere.File("take.wav")), take) << "not cut, not patched";
  EXPECT_EQ(ReadBytes(elsewhere.File("other.wav")), other);
  EXPECT_EQ(ReadBytes(Path("psuDIR000.tmp/psuINNER0.tmp")), KilledWav(1, 1));
  struct stat st {};
  ASSERT_EQ(::stat(Path("psuLINK00.tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u) << "both names stay";
  EXPECT_EQ(st.st_mtime, kMonday1430);
  EXPECT_EQ(RecoveryMessage(r),
            "A recording that was cut off has other names on the disk (hard links), which a repair would change "
            "too; it has been left as psuLINK00.tmp.");

  // With its other name gone it is an orphan like any other.
  ASSERT_EQ(::unlink(elsewhere.File("take.wav").c_str()), 0);
  EXPECT_EQ(RecoverCutOffRecordings(dir.Path()).recovered, std::vector<std::string>{kMondayName + ".wav"});
}

TEST_F(CutOffRecordings, EveryTakeOfOneMinuteGetsANumberOfItsOwn) {
  // Seven takes cut off in the same minute, where the plain name and number
  // 3 are taken and a symbolic link to nothing holds number 4.
  for (int i = 0; i < 7; ++i) WriteFile(Path("psuSAME0" + std::to_string(i) + ".tmp"), KilledWav(1 + i));
  WriteFile(Path(kMondayName + ".wav"), {'k'});
  WriteFile(Path(kMondayName + " 3.wav"), {'k'});
  ASSERT_EQ(::symlink(Path("nothing").c_str(), Path(kMondayName + " 4.wav").c_str()), 0);

  const CRecoveryResult r = RecoverCutOffRecordings(dir.Path());
  std::vector<std::string> expected;
  for (const int n : {1, 2, 5, 6, 7, 8, 9}) expected.push_back(kMondayName + " " + std::to_string(n) + ".wav");
  EXPECT_EQ(r.recovered, expected);
  EXPECT_TRUE(r.left.empty());
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(ConsistentDataLength(ReadBytes(Path(expected[static_cast<std::size_t>(i)]))), (1 + i) * 44100) << i;
  EXPECT_EQ(ReadBytes(Path(kMondayName + " 3.wav")), std::vector<std::uint8_t>{'k'});
  EXPECT_TRUE(RecoveryMessage(RecoverCutOffRecordings(dir.Path())).empty()) << "nothing is left for the next start";
}

// Renames and hard links refused, as on some network file systems: only a
// copy puts a file under a new name. Copies may be made to fail too.
class CMoveRefusingFiles : public IRecoveryFileOps {
 public:
  int Move(const std::string&, const std::string&) override {
    ++moves;
    return 0;
  }
  int Copy(const std::string& from, const std::string& to) override {
    ++copies;
    return copyFails ? 0 : real.Copy(from, to);
  }
  int Delete(const std::string& path) override { return deleteFails ? 0 : real.Delete(path); }
  bool Exists(const std::string& path) const override { return real.Exists(path); }

  CRecoveryFileOps real;
  int moves = 0, copies = 0;
  bool copyFails = false, deleteFails = false;
};

TEST_F(CutOffRecordings, WhereTheFileSystemRefusesToMoveTheRepairedFileIsCopied) {
  struct Case {
    const char* name;
    bool copyFails, deleteFails;
    std::vector<std::string> recovered, left;
    bool orphanStays;
  };
  const Case cases[] = {
      {"copied, then the temporary file goes", false, false, {kMondayName + " 1.wav"}, {}, false},
      {"copied, the temporary file cannot go", false, true, {kMondayName + " 1.wav"}, {}, true},
      {"the copy fails too", true, false, {}, {"psuCOPY00.tmp"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTempDir folder;
    const std::string orphan = folder.File("psuCOPY00.tmp");
    WriteFile(orphan, KilledWav(2, 3));
    WriteFile(folder.File(kMondayName + ".wav"), {'k'});
    CMoveRefusingFiles files;
    files.copyFails = c.copyFails;
    files.deleteFails = c.deleteFails;

    const CRecoveryResult r = CCutOffRecovery(&files).Recover(folder.Path());
    EXPECT_EQ(r.recovered, c.recovered);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(files.moves, 2) << "the taken name, then the free one";
    EXPECT_EQ(files.copies, 1) << "no copy onto a taken name";
    EXPECT_EQ(ReadBytes(folder.File(kMondayName + ".wav")), std::vector<std::uint8_t>{'k'});
    EXPECT_EQ(QFile::exists(QString::fromStdString(orphan)), c.orphanStays);
    auto repaired = KilledWav(2, 3);
    ASSERT_EQ(RepairWavBytes(&repaired), 1);
    ASSERT_EQ(ConsistentDataLength(repaired), 2 * 44100);
    if (!c.recovered.empty()) {
      EXPECT_EQ(ReadBytes(folder.File(c.recovered[0])), repaired);
    }
    if (c.orphanStays) {
      EXPECT_EQ(ReadBytes(orphan), repaired) << "repaired in place, whole";
    }
    EXPECT_EQ(folder.Entries().size(), 1 + c.recovered.size() + (c.orphanStays ? 1 : 0)) << "no half copy";
  }
}

TEST(RecoveryMessage, NamesAFewOfEachKindAndCountsTheRest) {
  const auto names = [](const char* stem, int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back(stem + std::to_string(i));
    return v;
  };
  const std::string recovered = "A recording that was cut off has been recovered as ";
  const std::string left = "A recording that was cut off could not be recovered; it has been left as ";
  const std::string linked =
      "A recording that was cut off has other names on the disk (hard links), which a repair would change too; it "
      "has been left as ";
  struct Case {
    int recovered, left, linked;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, 0, ""},
      {4, 0, 1, recovered + "r1.\n" + recovered + "r2.\n" + recovered + "r3.\n" + recovered + "r4.\n" + linked + "h1."},
      {5, 200, 0,
       recovered + "r1.\n" + recovered + "r2.\n" + recovered + "r3.\n" +
           "2 more recordings that were cut off have been recovered under automatic names.\n" + left + "t1.\n" + left +
           "t2.\n" + left + "t3.\n" +
           "197 more recordings that were cut off could not be recovered; they have been left under their temporary "
           "names."},
      {0, 1, 12,
       left + "t1.\n" + linked + "h1.\n" + linked + "h2.\n" + linked + "h3.\n" +
           "9 more recordings that were cut off have other names on the disk (hard links); they have been left as "
           "they are."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CRecoveryResult r;
    r.recovered = names("r", c.recovered);
    r.left = names("t", c.left);
    r.linked = names("h", c.linked);
    EXPECT_EQ(RecoveryMessage(r), c.text);
  }
}

}  // namespace
