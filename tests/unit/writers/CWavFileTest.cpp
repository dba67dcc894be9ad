// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/CWavFile.h"

#include "support/FileLock.h"
#include "support/TempDir.h"
#include "support/WavTestFiles.h"

#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Drives CWavFile from Open to Close: a writer gets a format, is opened on a temporary folder and
// fed 44100-byte capture blocks, and the result is read back byte by byte or through sox.
// OpenWriter does the shared start with a clock fixed at 0, so size updates happen just where a
// test moves a clock itself. Injected failures and call counts come from a CFaultyFile handed to
// the writer, and the take beyond 4 GiB goes to CCountingFile. Header sizes stay zero until an
// update or Close, so a test that needs true sizes must reach one of these first.
struct Format {
  int rate, channels, bits;
  // blockAlign is channels * bits / 8, and bytesPerBlock is framesPerBlock * blockAlign. A block
  // holds 11025 frames at 44100 Hz and lower rates round down, so 22050 Hz gives 5512 frames and
  // not 5512.5; in 16-bit stereo that is 5512 * 4 = 22048 bytes.
  std::uint32_t blockAlign, bytesPerSecond, framesPerBlock, bytesPerBlock;
};

// What one capture block becomes in each format.
const Format kFormats[] = {
    {44100, 2, 16, 4, 176400, 11025, 44100}, {44100, 2, 8, 2, 88200, 11025, 22050},
    {44100, 1, 16, 2, 88200, 11025, 22050},  {44100, 1, 8, 1, 44100, 11025, 11025},
    {22050, 2, 16, 4, 88200, 5512, 22048},   {22050, 2, 8, 2, 44100, 5512, 11024},
    {22050, 1, 16, 2, 44100, 5512, 11024},   {22050, 1, 8, 1, 22050, 5512, 5512},
    {11025, 2, 16, 4, 44100, 2756, 11024},   {11025, 2, 8, 2, 22050, 2756, 5512},
    {11025, 1, 16, 2, 22050, 2756, 5512},    {11025, 1, 8, 1, 11025, 2756, 2756},
};

// A null file leaves the writer to use its own output file. Open is checked with EXPECT because
// ASSERT needs a function returning void, so the caller still gets a writer after a failed Open.
std::unique_ptr<CWavFile> OpenWriter(const CTempDir& dir, int channels, int bits, int rate,
                                     std::unique_ptr<IOutputFile> file = nullptr,
                                     std::uint64_t limit = CRiffWriter::kMaxRiffSize) {
  auto w = std::make_unique<CWavFile>(std::move(file), limit);
  // A clock that stands still: no update falls due, however slow the test.
  w->SetMonotonicClock([] { return std::uint64_t{0}; });
  // The order here is channels, bits, rate, whereas Format lists the rate first; all three are
  // ints, so a swap would compile.
  w->SetFormat(channels, bits, rate);
  EXPECT_EQ(w->Open(dir.Path()), 1);
  return w;
}

// The RIFF size of a file that holds only the header.
constexpr std::uint64_t kRiffOfHeader = kWavHeaderBytes - 8;

// The length comes from the data size field, not from the end of the file, so a pad byte is left
// out and a field still at zero gives an empty result. The file must hold at least the header plus
// that many bytes.
std::vector<std::uint8_t> DataOf(const std::vector<std::uint8_t>& f) {
  return {f.begin() + kWavHeaderBytes, f.begin() + kWavHeaderBytes + Le32(f, kWavDataSizeAt)};
}

TEST(CWavFile, EveryFormatIsReadBackBySox) {
  for (const auto& fm : kFormats) {
    SCOPED_TRACE(testing::Message() << fm.rate << " Hz " << fm.channels << " ch " << fm.bits << " bits");
    CTempDir dir;
    auto w = OpenWriter(dir, fm.channels, fm.bits, fm.rate);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w->Write(NumberedBlock(i).data(), 44100), 1);
    ASSERT_EQ(w->Close(), 1);
    const auto f = ReadBytes(w->GetFileName());
    EXPECT_EQ(ConsistentDataLength(f), 3LL * fm.bytesPerBlock);
    EXPECT_EQ(Tag(f, 12), "JUNK");
    // The fmt chunk starts at 48, after the 12-byte RIFF header and the 36-byte JUNK chunk. That
    // puts its length at 52, the byte rate at 64 and the block alignment at 68.
    EXPECT_EQ(Le32(f, 52), 16u);
    EXPECT_EQ(Le32(f, 64), fm.bytesPerSecond);
    // The low byte of this 16-bit field is enough, as no format here has frames longer than 4
    // bytes.
    EXPECT_EQ(f.at(68), fm.blockAlign);
    const auto sox = Soxi(w->GetFileName());
    EXPECT_EQ(sox.rate, fm.rate) << sox.output.toStdString();
    EXPECT_EQ(sox.channels, fm.channels);
    EXPECT_EQ(sox.bits, fm.bits);
    // Samples are counted per channel, so mono and stereo agree: 3 * 11025 = 33075 for both at
    // 44100 Hz.
    EXPECT_EQ(sox.samples, 3LL * fm.framesPerBlock);
  }
}

TEST(CWavFile, CaptureFormatGoesToTheFileUnchangedAndUncopied) {
  CTempDir dir;
  auto spy = std::make_unique<CFaultyFile>();
  // The writer takes ownership of the spy; this plain pointer stays usable while w lives.
  auto* file = spy.get();
  auto w = OpenWriter(dir, 2, 16, 44100, std::move(spy));
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 3; ++i) {
    const auto block = NumberedBlock(i);
    // Forgets earlier writes, so the count below covers this block alone.
    file->writtenFrom.clear();
    ASSERT_EQ(w->Write(block.data(), 44100), 1);
    ASSERT_EQ(file->writtenFrom.size(), 1u);
    EXPECT_EQ(file->writtenFrom[0], block.data());  // the caller's bytes, not a copy
    all.insert(all.end(), block.begin(), block.end());
  }
  ASSERT_EQ(w->Close(), 1);
  EXPECT_EQ(DataOf(ReadBytes(w->GetFileName())), all);
}

TEST(CWavFile, LowerRatesKeepEverySecondOrFourthFrameOfEachBlock) {
  // The step is the ratio of the rates: 2 gives 22050 Hz and 4 gives 11025 Hz.
  for (int step : {2, 4}) {
    CTempDir dir;
    auto w = OpenWriter(dir, 2, 16, 44100 / step);
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 2; ++i) {
      const auto block = NumberedBlock(i);
      ASSERT_EQ(w->Write(block.data(), 44100), 1);
      // Frames 0, step, ... up to the last whole step; each block starts anew.
      for (int k = 0; k + step <= 11025; k += step) {
        // A 16-bit stereo frame is 4 bytes. With 11025 frames, k ends at 11022 for step 2 and at
        // 11020 for step 4, so frame 11024 is dropped in both cases although it is a multiple of
        // the step.
        expected.insert(expected.end(), block.begin() + 4 * k, block.begin() + 4 * k + 4);
      }
    }
    ASSERT_EQ(w->Close(), 1);
    const auto data = DataOf(ReadBytes(w->GetFileName()));
    // 5512 * 4 and 2756 * 4 bytes for each of the two blocks.
    EXPECT_EQ(data.size(), step == 2 ? 2u * 22048 : 2u * 11024);
    EXPECT_EQ(data, expected) << "step " << step;
  }
}

// One 8-bit mono block is 11025 bytes, so three make the odd length 33075. RIFF chunks are aligned
// to two bytes, hence the extra zero byte that Close adds.
TEST(CWavFile, OddDataLengthGetsPadByteAndSizesStayZeroUntilAnUpdateIsDue) {
  CTempDir dir;
  auto w = OpenWriter(dir, 1, 8, 44100);
  auto f = ReadBytes(w->GetFileName());
  ASSERT_EQ(f.size(), kWavHeaderBytes);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(w->Write(NumberedBlock(i).data(), 44100), 1);
    f = ReadBytes(w->GetFileName());
    // Reading the file while it is still open shows that each block reaches it within Write,
    // although the size fields lag behind.
    EXPECT_EQ(f.size(), kWavHeaderBytes + 11025u * (i + 1));
    EXPECT_EQ(Le32(f, 4), 0u);
    EXPECT_EQ(Le32(f, kWavDataSizeAt), 0u);
  }
  ASSERT_EQ(w->Close(), 1);
  f = ReadBytes(w->GetFileName());
  ASSERT_EQ(f.size(), kWavHeaderBytes + 33076u);
  // The data size leaves the pad byte out, while the RIFF size below counts it: 33075 here against
  // 33076 there.
  EXPECT_EQ(Le32(f, kWavDataSizeAt), 33075u);
  EXPECT_EQ(Le32(f, 4), kRiffOfHeader + 33076u);
  EXPECT_EQ(f.back(), 0);
}

// The whole header is compared byte for byte. The s suffix on the literals matters: they contain
// zero bytes, at which a plain C string would end.
TEST(CWavFile, WriterClosedAtOnceLeavesTheBareHeader) {
  CTempDir dir;
  auto w = OpenWriter(dir, 1, 8, 22050);
  ASSERT_EQ(w->Close(), 1);
  using namespace std::string_literals;
  // Without a start time the room for it stays a JUNK chunk.
  const std::string header = "RIFF\xea\x02\0\0WAVEJUNK\x1c\0\0\0"s + std::string(28, '\0') +
                             "fmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x22\x56\0\0\x01\0\x08\0JUNK\x9a\x02\0\0"s +
                             std::string(666, '\0') + "data\0\0\0\0"s;
  EXPECT_EQ(ReadBytes(w->GetFileName()), std::vector<std::uint8_t>(header.begin(), header.end()));
  const auto sox = Soxi(w->GetFileName());  // sox prints no duration for an empty file
  EXPECT_EQ(sox.rate, 22050) << sox.output.toStdString();
  EXPECT_EQ(sox.channels, 1);
  // Finished: a second Close or a Write touches nothing.
  EXPECT_EQ(w->Close(), 0);
  EXPECT_EQ(w->Write(NumberedBlock(0).data(), 44100), 0);
  EXPECT_EQ(ReadBytes(w->GetFileName()).size(), kWavHeaderBytes);
}

TEST(CWavFile, FailedWriteKeepsTheWriterOpenAndEverythingBeforeIt) {
  struct Case {
    const char* what;
    int channels, bits, rate;
    // How many bytes of the refused write the fake still takes before it fails.
    std::size_t partialBytes;
  };
  const Case cases[] = {
      {"refused outright", 2, 16, 44100, 0},
      {"part taken, rest refused", 2, 16, 44100, 1000},
      {"converted, part taken", 1, 8, 11025, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CTempDir dir;
    auto faulty = std::make_unique<CFaultyFile>();
    auto* file = faulty.get();
    auto w = OpenWriter(dir, c.channels, c.bits, c.rate, std::move(faulty));
    ASSERT_EQ(w->Write(NumberedBlock(0).data(), 44100), 1);
    ASSERT_EQ(w->Write(NumberedBlock(1).data(), 44100), 1);
    // A second writer, left to its own file in the same folder, produces the expected bytes, so
    // the conversion is not repeated in the test. The lambda reads the file after the probe is
    // closed, when its size field is valid.
    const auto before = DataOf([&] {
      CWavFile probe;  // what two blocks look like in a finished file
      probe.SetFormat(c.channels, c.bits, c.rate);
      EXPECT_EQ(probe.Open(dir.Path()), 1);
      probe.Write(NumberedBlock(0).data(), 44100);
      probe.Write(NumberedBlock(1).data(), 44100);
      probe.Close();
      return ReadBytes(probe.GetFileName());
    }());
    // Write indexes count from 0, so the number of writes made so far is the index of the next
    // one: the third block is the one that fails.
    file->failOnWrite = file->writes;
    file->partialBytes = c.partialBytes;
    EXPECT_EQ(w->Write(NumberedBlock(2).data(), 44100), 0);
    EXPECT_EQ(w->IsOpen(), 1);
    // Close has to write the size fields, so the fault is switched off first.
    file->failOnWrite = -1;
    ASSERT_EQ(w->Close(), 1);
    const auto f = ReadBytes(w->GetFileName());
    EXPECT_EQ(ConsistentDataLength(f), static_cast<long long>(before.size()));
    // The 1000 or 7 bytes that got through before the refusal must not show up in the data.
    EXPECT_EQ(DataOf(f), before);
    EXPECT_EQ(Soxi(w->GetFileName()).rate, c.rate);
  }
}

TEST(CWavFile, CloseReportsSizesThatCouldNotBeWritten) {
  CTempDir dir;
  auto faulty = std::make_unique<CFaultyFile>();
  auto* file = faulty.get();
  auto w = OpenWriter(dir, 2, 16, 44100, std::move(faulty));
  ASSERT_EQ(w->Write(NumberedBlock(0).data(), 44100), 1);
  // Seeks are numbered like writes, so this fails the next seek and those after it.
  file->failSeeksFrom = file->seeks;  // the size fields cannot be reached
  EXPECT_EQ(w->Close(), 0);
  EXPECT_EQ(w->IsOpen(), 0);
  EXPECT_EQ(file->IsOpen(), 0);  // closed all the same
}

// The limit applies to the RIFF size with any pad byte included, and reaching it exactly is
// allowed. At header - 8 + 33075 the third 8-bit block is refused, since its total of 33075 bytes
// would take 33076 with padding.
TEST(CWavFile, WriteThatWouldOverflowTheSizesIsRefused) {
  struct Case {
    int channels, bits, rate;
    std::uint64_t limit;
    int blocksTaken;
  };
  const Case cases[] = {
      // Three capture blocks: RIFF size (header - 8) + 132300.
      {2, 16, 44100, kRiffOfHeader + 3 * 44100, 3},
      {2, 16, 44100, kRiffOfHeader + 3 * 44100 - 1, 2},
      // 33075 data bytes need a pad byte: (header - 8) + 33075 + 1.
      {1, 8, 44100, kRiffOfHeader + 33076, 3},
      {1, 8, 44100, kRiffOfHeader + 33075, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit);
    CTempDir dir;
    auto w = OpenWriter(dir, c.channels, c.bits, c.rate, nullptr, c.limit);
    int taken = 0;
    // One attempt more than the largest expected count, so a limit that is not enforced shows up
    // as 4.
    for (int i = 0; i < 4; ++i) {
      if (!w->Write(NumberedBlock(i).data(), 44100)) break;
      ++taken;
    }
    EXPECT_EQ(taken, c.blocksTaken);
    // A refusal leaves the writer open, so Close can finish the file with the blocks already
    // taken.
    EXPECT_EQ(w->IsOpen(), 1);
    ASSERT_EQ(w->Close(), 1);
    const auto f = ReadBytes(w->GetFileName());
    // Scales the 44100 bytes of a 16-bit stereo block by channels * bits / 32; mono 8-bit gives
    // 44100 * 8 / 32 = 11025. The rate is left out, so this holds just for cases at 44100 Hz.
    const auto perBlock = static_cast<long long>(44100 * c.channels * c.bits / 32);
    EXPECT_EQ(ConsistentDataLength(f), perBlock * c.blocksTaken);
    EXPECT_LE(Le32(f, 4), c.limit);
  }
}

// One folder serves all four attempts, so a file left by one would also show in the later checks.
// After a failed Open the writer must act as if it had not been opened, which is why Close returns
// 0.
TEST(CWavFile, FailedOpenLeavesNothingToFinish) {
  CTempDir dir;
  {
    CWavFile w;
    w.SetFormat(2, 16, 44100);
    EXPECT_EQ(w.Open(dir.File("missing")), 0);
    EXPECT_EQ(w.IsOpen(), 0);
    EXPECT_EQ(w.GetFileName(), "");
    EXPECT_EQ(w.Write(NumberedBlock(0).data(), 44100), 0);
    EXPECT_EQ(w.Close(), 0);
  }
  {
    CWavFile w;
    w.SetFormat(2, 16, 96000);  // no such format: no file is made
    EXPECT_EQ(w.Open(dir.Path()), 0);
    EXPECT_EQ(w.Close(), 0);
    EXPECT_TRUE(dir.Entries().isEmpty());
  }
  {
    auto faulty = std::make_unique<CFaultyFile>();
    faulty->failCreate = 1;
    CWavFile w(std::move(faulty));
    EXPECT_EQ(w.Open(dir.Path()), 0);
    EXPECT_EQ(w.IsOpen(), 0);
    EXPECT_EQ(w.Close(), 0);
    // The temporary file was made, then removed: no empty psu….tmp stays.
    EXPECT_EQ(w.GetFileName(), "");
    EXPECT_TRUE(dir.Entries().isEmpty()) << dir.Entries().join(", ").toStdString();
  }
  {
    auto faulty = std::make_unique<CFaultyFile>();
    // Index 0 is the very first write, which Open itself makes.
    faulty->failOnWrite = 0;  // the header cannot be written (a full disk)
    CWavFile w(std::move(faulty));
    EXPECT_EQ(w.Open(dir.Path()), 0);
    EXPECT_EQ(w.IsOpen(), 0);
    EXPECT_EQ(w.Close(), 0);
    EXPECT_EQ(w.GetFileName(), "");
    EXPECT_TRUE(dir.Entries().isEmpty()) << dir.Entries().join(", ").toStdString();
  }
}

// A 16-bit stereo frame is 4 bytes. Six bytes are a frame and a half and are refused whole, eight
// are two frames, and zero bytes succeed without adding anything, so the file ends with 8 data
// bytes.
TEST(CWavFile, WriteTakesOnlyWholeFrames) {
  CTempDir dir;
  auto w = OpenWriter(dir, 2, 16, 44100);
  const auto block = NumberedBlock(0);
  EXPECT_EQ(w->Write(block.data(), 6), 0);
  EXPECT_EQ(w->Write(block.data(), 8), 1);
  EXPECT_EQ(w->Write(block.data(), 0), 1);
  ASSERT_EQ(w->Close(), 1);
  EXPECT_EQ(ConsistentDataLength(ReadBytes(w->GetFileName())), 8);
}

// Updates happen inside Write, after the block is stored, so the sizes they state include that
// block. One falls due once 5000 ms have passed since Open or since the last update; 4999 is too
// early.
TEST(CWavFile, EveryIntervalTheSizesCatchUpWithTheSoundAndTheFileIsSynced) {
  struct Case {
    int channels, bits;
    std::uint32_t bytesPerBlock;
  };
  for (const Case& c : {Case{2, 16, 44100}, Case{1, 8, 11025}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.bits << " bits");
    CTempDir dir;
    auto spy = std::make_unique<CFaultyFile>();
    CFaultyFile* file = spy.get();
    auto w = OpenWriter(dir, c.channels, c.bits, 44100, std::move(spy));
    std::uint64_t now = 1000;
    // The clock reads now by reference, so setting the variable before a Write moves the writer's
    // time.
    w->SetMonotonicClock([&now] { return now; });
    // The interval counts from Open, which the standing clock put at 0.
    const std::uint64_t times[] = {2000, 4999, 5000, 6000, 9999, 10000};
    // Counted in blocks. The third write comes at 5000 and includes its own block, giving 3; the
    // writes at 6000 and 9999 leave the sizes there until 10000 brings them to 6.
    const std::uint32_t expectedN[] = {0, 0, 3, 3, 3, 6};
    const int expectedSyncs[] = {0, 0, 1, 1, 1, 2};
    for (int i = 0; i < 6; ++i) {
      now = times[i];
      ASSERT_EQ(w->Write(NumberedBlock(i).data(), 44100), 1);
      const auto f = ReadBytes(w->GetFileName());
      ASSERT_EQ(f.size(), kWavHeaderBytes + c.bytesPerBlock * (i + 1u));
      const std::uint32_t n = expectedN[i] * c.bytesPerBlock;
      EXPECT_EQ(Le32(f, kWavDataSizeAt), n) << "at " << now;
      // In 8-bit mono the first update states 33075 data bytes, an odd length, and the RIFF size
      // follows it without rounding.
      EXPECT_EQ(Le32(f, 4), n == 0 ? 0u : kRiffOfHeader + n);  // no pad byte until Close
      // Each size update starts one sync; a write between updates starts none.
      EXPECT_EQ(file->syncs, expectedSyncs[i]);
    }
    // Right after an update the file as it stands is a WAV file of every
    // frame written.
    const auto sox = Soxi(w->GetFileName());
    EXPECT_EQ(sox.samples, 6LL * 11025) << sox.output.toStdString();
    ASSERT_EQ(w->Close(), 1);
    EXPECT_EQ(ConsistentDataLength(ReadBytes(w->GetFileName())), 6LL * c.bytesPerBlock);
  }
}

TEST(CWavFile, TheTemporaryFileIsWrittenThroughItsCreationAndLockedUntilClose) {
  CTempDir dir;
  auto w = OpenWriter(dir, 2, 16, 44100);
  const std::string path = w->GetFileName();
  EXPECT_FALSE(LockIsFree(path)) << "a file being recorded is held";
  // Someone swaps the name for a file of their own: the recording still goes
  // to the file the writer created, and the other file is never touched.
  const std::string moved = dir.File("moved.wav");
  // On POSIX systems an open file keeps its identity when it is renamed, so the writer's handle
  // now belongs to moved.wav while the old path is free for another file.
  ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
  QFile other(QString::fromStdString(path));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("theirs");
  other.close();
  ASSERT_EQ(w->Write(NumberedBlock(0).data(), 44100), 1);
  ASSERT_EQ(w->Close(), 1);
  // The sizes are right in the moved file, so Close too worked through the open file and not
  // through its name.
  EXPECT_EQ(ConsistentDataLength(ReadBytes(moved)), 44100);
  EXPECT_EQ(ReadBytes(path), std::vector<std::uint8_t>({'t', 'h', 'e', 'i', 'r', 's'}));
  EXPECT_TRUE(LockIsFree(moved)) << "a closed recording is nobody's";
}

}  // namespace

namespace {

// A file that keeps only its first bytes and counts the rest, so a take of
// more than 4 GiB costs no disk.
class CCountingFile final : public IOutputFile {
 public:
  // Must cover the whole 754-byte header, because the test reads tags and sizes from head right up
  // to the data size field.
  static constexpr std::size_t kKept = 4096;
  std::vector<std::uint8_t> head = std::vector<std::uint8_t>(kKept);
  // length plays the part of the file size, and position is where the next Write goes. Both need
  // 64 bits, as the test passes 4 GiB.
  std::uint64_t length = 0, position = 0;
  int syncs = 0;

  // Creates nothing on disk: both string arguments are ignored and a fixed path is reported.
  int CreateUnique(const std::string&, const std::string&, std::string* path) override {
    *path = "/nonexistent/psu-counting.tmp";
    m_open = 1;
    return 1;
  }
  // Stores through WriteAt and then moves the position on, so writes in a row append, and a Seek
  // decides where they continue.
  std::size_t Write(const void* data, std::size_t n) override {
    (void)WriteAt(position, data, n);
    position += n;
    return n;
  }
  // Leaves position alone. Bytes at or beyond kKept are counted but not stored: a 44100-byte block
  // at offset 754 keeps 4096 - 754 = 3342 bytes and raises length to 44854. Rewriting the header
  // later leaves length as it is.
  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n && offset + i < kKept; ++i) head[offset + i] = p[i];
    if (offset + n > length) length = offset + n;
    return 1;
  }
  int Seek(std::uint64_t offset) override {
    position = offset;
    return 1;
  }
  // Changes the length alone; head and position keep their values.
  int Truncate(std::uint64_t size) override {
    length = size;
    return 1;
  }
  int InsertAtStart(const void*, std::size_t) override { return 0; }
  int StartSync() override {
    ++syncs;
    return 1;
  }
  int Close() override {
    m_open = 0;
    return 1;
  }
  int IsOpen() const override { return m_open; }
  long long HeldLength() const override { return static_cast<long long>(length); }
  std::string HeldPath() const override { return {}; }
  int CopyHeldInto(const std::string&, const std::string&, std::string*) override { return 0; }
  int SyncHeld(const std::function<void()>&) override { return 1; }
  void Release() override {}

 private:
  int m_open = 0;
};

// Little-endian, low half first. The high half is widened before the shift, since shifting a
// 32-bit value by 32 is undefined.
std::uint64_t Le64(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint64_t{Le32(b, at)} | (std::uint64_t{Le32(b, at + 4)} << 32);
}

// Sizes in a WAV header are 32-bit, so a longer take needs RF64, whose ds64 chunk holds 64-bit
// sizes. That chunk is as long as the JUNK chunk it replaces, so nothing behind it moves. The
// clock is set by hand to choose which Write carries the update.
TEST(CWavFile, ATakePast4GiBBecomesRf64AtTheFirstUpdateAndAtClose) {
  auto counting = std::make_unique<CCountingFile>();
  CCountingFile* file = counting.get();
  CWavFile w(std::move(counting));
  std::uint64_t now = 0;
  w.SetMonotonicClock([&now] { return now; });
  w.SetFormat(2, 16, 44100);
  // The folder need not exist, as the counting file ignores it.
  ASSERT_EQ(w.Open("/nonexistent"), 1);
  // Blocks of the ring, 24 at a time as the final drain writes them.
  const std::vector<std::uint8_t> block = NumberedBlock(1);
  std::vector<std::uint8_t> run;
  for (int i = 0; i < 24; ++i) run.insert(run.end(), block.begin(), block.end());
  const std::uint64_t limit = 0xFFFFFFFFull;
  std::uint64_t blocks = 0;
  // Goes on while another 24 blocks still fit under the limit. It makes 4057 calls, which is 97368
  // blocks, and ends at a RIFF size of 4293929546. That leaves room for 23 more blocks, so the
  // single write below stays under the limit.
  while (kWavHeaderBytes + blocks * 44100 - 8 <= limit - 24 * 44100) {
    std::uint32_t written = 0;
    ASSERT_EQ(w.WriteBlocks(run.data(), 24, &written), 1);
    // written is a number of blocks, not of bytes.
    blocks += written;
  }
  // Under 4 GiB, an update leaves a plain WAV file.
  now += CSoundFile::kUpdateIntervalMs;
  ASSERT_EQ(w.Write(block.data(), 44100), 1);
  ++blocks;
  EXPECT_EQ(Tag(file->head, 0), "RIFF");
  EXPECT_EQ(Tag(file->head, 12), "JUNK");
  EXPECT_EQ(Le32(file->head, 4), file->length - 8);
  // Past it, the next update turns it into RF64 with its true sizes.
  for (int i = 0; i < 100; ++i, ++blocks) ASSERT_EQ(w.Write(block.data(), 44100), 1);
  // The hundred blocks add 4410000 bytes and take the RIFF size to 4298383646, beyond 4294967295.
  ASSERT_GT(file->length - 8, limit);
  EXPECT_EQ(Tag(file->head, 0), "RIFF") << "no update fell due yet";
  now += CSoundFile::kUpdateIntervalMs;
  ASSERT_EQ(w.Write(block.data(), 44100), 1);
  ++blocks;
  const std::uint64_t data = blocks * 44100;
  EXPECT_EQ(Tag(file->head, 0), "RF64");
  // All ones in a 32-bit size field tells an RF64 reader to take the size from ds64.
  EXPECT_EQ(Le32(file->head, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Tag(file->head, 12), "ds64");
  // Three 64-bit values and one 32-bit count: 3 * 8 + 4 = 28.
  EXPECT_EQ(Le32(file->head, 16), 28u);
  EXPECT_EQ(Le64(file->head, 20), kRiffOfHeader + data);
  EXPECT_EQ(Le64(file->head, 28), data);
  // The sample count in ds64 counts frames, which are 4 bytes each here.
  EXPECT_EQ(Le64(file->head, 36), data / 4);
  EXPECT_EQ(Le32(file->head, 44), 0u);
  EXPECT_EQ(Tag(file->head, 48), "fmt ");
  EXPECT_EQ(Le32(file->head, kWavDataSizeAt), 0xFFFFFFFFu);
  // Close states the final sizes the same way.
  ASSERT_EQ(w.Write(block.data(), 44100), 1);
  ++blocks;
  // The block added since the last update made the stated sizes stale, so Close has to write them
  // anew.
  ASSERT_EQ(w.Close(), 1);
  const std::uint64_t finalData = blocks * 44100;
  EXPECT_EQ(Tag(file->head, 0), "RF64");
  // Blocks of 44100 bytes keep the data length even, so no pad byte follows.
  EXPECT_EQ(file->length, kWavHeaderBytes + finalData);
  EXPECT_EQ(Le64(file->head, 20), file->length - 8);
  EXPECT_EQ(Le64(file->head, 28), finalData);
  EXPECT_EQ(Le64(file->head, 36), finalData / 4);
  EXPECT_EQ(Le32(file->head, kWavDataSizeAt), 0xFFFFFFFFu);
}

}  // namespace
