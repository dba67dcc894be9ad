// Recordings cut off before this start: found by their unlocked temporary
// files, repaired, saved under the automatic name of their modification time,
// never over a file; a file still held, or one that cannot be repaired, is
// left exactly as it was.

#include "recorder/CutOffRecordings.h"

#include "support/FileLock.h"
#include "support/TempDir.h"
#include "support/WavTestFiles.h"
#include "writers/CWavFile.h"

#include <QFile>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

}  // namespace
