// SPDX-License-Identifier: GPL-3.0-or-later
// When the first sample was heard and where the marks lie, read back from
// the files the WAV and FLAC writers make: by a small chunk reader of the
// test's own, by sox, and by the FLAC tools.

#include "support/TempDir.h"
#include "support/ToolRun.h"
#include "support/WavTestFiles.h"
#include "writers/CFlacFile.h"
#include "writers/CWavFile.h"
#include "writers/Recovery.h"
#include "writers/WavFormat.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace {

// 2027-01-03 02:22:14.250 UTC; 03:22:14.250 in the zone the tests set.
constexpr std::int64_t kStart = 1798942934250000;
constexpr std::int64_t kLocalSecondsOfDay = 3 * 3600 + 22 * 60 + 14;

// Central European time, January: one hour ahead of UTC. A POSIX rule needs
// no zone files.
class FileTagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_hadTz = tz != nullptr;
    if (m_hadTz) m_tz = tz;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadTz)
      setenv("TZ", m_tz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  CTempDir dir;

 private:
  bool m_hadTz = false;
  std::string m_tz;
};

std::string Text(const std::vector<std::uint8_t>& f, std::size_t at, std::size_t n) {
  std::string s(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + n));
  return s.substr(0, s.find('\0'));
}

// The chunks of a RIFF file by id, each as its data; a LIST chunk by "LIST"
// + its form type. Empty when the chunks do not fill the file exactly.
std::map<std::string, std::vector<std::uint8_t>> Chunks(const std::vector<std::uint8_t>& f) {
  std::map<std::string, std::vector<std::uint8_t>> chunks;
  std::size_t at = 12;
  while (at + 8 <= f.size()) {
    const std::uint32_t size = Le32(f, at + 4);
    if (at + 8 + size > f.size()) return {};
    std::string id = Tag(f, at);
    if (id == "LIST") id += Tag(f, at + 8);
    chunks[id] = {f.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  f.begin() + static_cast<std::ptrdiff_t>(at + 8 + size)};
    at += 8 + size + size % 2;
  }
  if (at != f.size()) return {};
  return chunks;
}

std::uint64_t Le64(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint64_t{Le32(b, at)} | (std::uint64_t{Le32(b, at + 4)} << 32);
}

TEST_F(FileTagsTest, AWavFileStatesItsStartInBextAndItsMarksAsLabelledCuePoints) {
  struct Case {
    const char* name;
    int channels, bits, rate;
    bool timeBeforeOpen;
    std::vector<std::uint64_t> marks;  // capture frames
    std::vector<std::uint32_t> cues;   // the file's frames
  };
  const Case cases[] = {
      {"capture format, time after Open", 2, 16, 44100, false, {0, 11025, 30000}, {0, 11025, 30000}},
      // The rate stage keeps 5512 of a block's 11025 frames.
      {"22050 Hz mono, time before Open", 1, 16, 22050, true, {11025 + 101, 2 * 11025}, {5512 + 50, 2 * 5512}},
      {"11025 Hz 8 bits, a mark past the end is put at the end", 2, 8, 11025, false, {3 * 11025 + 4000}, {3 * 2756}},
      {"48 kHz, no marks", 2, 16, 48000, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWavFile w;
    w.SetMonotonicClock([] { return std::uint64_t{0}; });
    w.SetFormat(c.channels, c.bits, c.rate);
    if (c.timeBeforeOpen) w.SetStartTime(kStart);
    ASSERT_EQ(w.Open(dir.Path()), 1);
    if (!c.timeBeforeOpen) w.SetStartTime(kStart);
    // On the disk from the start: a take cut off now keeps it.
    EXPECT_EQ(Tag(ReadBytes(w.GetFileName()), kWavTimeChunkAt), "bext");
    const std::uint32_t block = w.CaptureBlockBytes();
    std::vector<std::uint8_t> sound(block, 0);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(w.Write(sound.data(), block), 1);
      for (std::size_t m = 0; m < c.marks.size(); ++m)
        if (c.marks[m] / (block / 4) == static_cast<std::uint64_t>(i)) w.AddMark(c.marks[m], "Mark " + std::to_string(m + 1));
    }
    for (std::size_t m = 0; m < c.marks.size(); ++m)
      if (c.marks[m] / (block / 4) >= 3) w.AddMark(c.marks[m], "Mark " + std::to_string(m + 1));
    ASSERT_EQ(w.Close(), 1);

    const auto f = ReadBytes(w.GetFileName());
    const std::size_t frameBytes = static_cast<std::size_t>(c.channels * c.bits / 8);
    ASSERT_GT(ConsistentDataLength(f), 0);
    auto chunks = Chunks(f);
    ASSERT_EQ(chunks.count("bext"), 1u);
    const auto& bext = chunks["bext"];
    ASSERT_GE(bext.size(), 602u);
    EXPECT_EQ(Text(bext, 0, 256), "First sample 2027-01-03T03:22:14.250+01:00");
    EXPECT_EQ(Text(bext, 256, 32), "Tollisk");
    EXPECT_EQ(Text(bext, 288, 32), "Tollisk-20270103T022214.250000Z");
    EXPECT_EQ(Text(bext, 320, 10), "2027-01-03");
    EXPECT_EQ(Text(bext, 330, 8), "03:22:14");
    EXPECT_EQ(Le64(bext, 338), static_cast<std::uint64_t>(kLocalSecondsOfDay * c.rate + c.rate / 4));
    EXPECT_EQ(bext[346] | (bext[347] << 8), 1);
    EXPECT_EQ(Text(bext, 602, bext.size() - 602).rfind("A=PCM,F=" + std::to_string(c.rate) + ",W=" +
                                                           std::to_string(c.bits) + (c.channels == 1 ? ",M=mono" : ",M=stereo"),
                                                       0),
              0u);
    // The sound lies after it, and the marks after the sound.
    const std::size_t step = static_cast<std::size_t>(CaptureRateFor(c.rate) / c.rate);
    EXPECT_EQ(chunks["data"].size(), 3 * (block / 4 / step) * frameBytes);
    if (c.marks.empty()) {
      EXPECT_EQ(chunks.count("cue "), 0u);
      EXPECT_EQ(chunks.count("LISTadtl"), 0u);
    } else {
      const auto& cue = chunks["cue "];
      ASSERT_EQ(cue.size(), 4 + 24 * c.cues.size());
      ASSERT_EQ(Le32(cue, 0), c.cues.size());
      const auto& adtl = chunks["LISTadtl"];
      std::size_t at = 4;
      for (std::size_t i = 0; i < c.cues.size(); ++i) {
        const std::size_t p = 4 + 24 * i;
        EXPECT_EQ(Le32(cue, p), i + 1);
        EXPECT_EQ(Le32(cue, p + 4), c.cues[i]);
        EXPECT_EQ(Tag(cue, p + 8), "data");
        EXPECT_EQ(Le32(cue, p + 20), c.cues[i]);
        ASSERT_LE(at + 12, adtl.size());
        EXPECT_EQ(Tag(adtl, at), "labl");
        const std::uint32_t size = Le32(adtl, at + 4);
        EXPECT_EQ(Le32(adtl, at + 8), i + 1);
        EXPECT_EQ(Text(adtl, at + 12, size - 4), "Mark " + std::to_string(i + 1));
        at += 8 + size + size % 2;
      }
      EXPECT_EQ(at, adtl.size());
    }
    // sox reads the file as it did before: the chunks are skipped.
    const CSoxInfo sox = Soxi(w.GetFileName());
    EXPECT_EQ(sox.rate, c.rate) << sox.output.toStdString();
    EXPECT_EQ(sox.samples, static_cast<long long>(chunks["data"].size() / frameBytes));
  }
}

TEST_F(FileTagsTest, AWavFileWithoutAStartTimeKeepsTheRoomAndMarksThatFindNoRoomFailTheClose) {
  // No time: the room stays a JUNK chunk; the file is a plain WAV file.
  {
    CWavFile w;
    w.SetFormat(2, 16, 44100);
    ASSERT_EQ(w.Open(dir.Path()), 1);
    std::vector<std::uint8_t> sound(44100, 0);
    ASSERT_EQ(w.Write(sound.data(), 44100), 1);
    ASSERT_EQ(w.Close(), 1);
    const auto f = ReadBytes(w.GetFileName());
    EXPECT_EQ(Tag(f, kWavTimeChunkAt), "JUNK");
    EXPECT_EQ(ConsistentDataLength(f), 44100);
  }
  // A size limit that the sound fits but its marks do not: the file ends
  // with its sound, and Close says what was lost.
  CWavFile w(nullptr, kWavHeaderBytes - 8 + 44100 + 10);
  w.SetFormat(2, 16, 44100);
  ASSERT_EQ(w.Open(dir.Path()), 1);
  w.SetStartTime(kStart);
  std::vector<std::uint8_t> sound(44100, 0);
  ASSERT_EQ(w.Write(sound.data(), 44100), 1);
  w.AddMark(100, "Mark 1");
  EXPECT_EQ(w.Close(), 0);
  const auto f = ReadBytes(w.GetFileName());
  EXPECT_EQ(ConsistentDataLength(f), 44100);
  EXPECT_EQ(f.size(), kWavHeaderBytes + 44100);
  EXPECT_EQ(Tag(f, kWavTimeChunkAt), "bext");
}

// What metaflac lists of a file's blocks.
QString MetaflacList(const std::string& path) {
  const ToolRun t = RunTool("metaflac", {"--list", QString::fromStdString(path)}, 60000);
  return t.exitCode == 0 ? t.output : QString();
}

QStringList Comments(const QString& list) {
  QStringList comments;
  for (const QString& line : list.split('\n')) {
    const qsizetype at = line.indexOf(QStringLiteral("comment["));
    if (at >= 0) comments << line.mid(line.indexOf(QStringLiteral(": "), at) + 2).trimmed();
  }
  return comments;
}

TEST_F(FileTagsTest, AFlacFileStatesItsStartAndMarksAsCommentsThatACutOffFileKeeps) {
  CFlacFile w;
  std::uint64_t now = 0;
  w.SetMonotonicClock([&now] { return now; });
  w.SetFormat(1, 16, 22050);
  ASSERT_EQ(w.Open(dir.Path()), 1);
  // Without a time, a file still names what made it.
  QStringList comments = Comments(MetaflacList(w.GetFileName()));
  EXPECT_EQ(comments.size(), 1) << comments.join('|').toStdString();
  EXPECT_TRUE(comments.value(0).startsWith("ENCODER=Tollisk ")) << comments.join('|').toStdString();
  w.SetStartTime(kStart);
  const std::uint32_t block = w.CaptureBlockBytes();
  std::vector<std::uint8_t> sound(block, 0);
  for (std::uint32_t i = 0; i < block; i += 4) sound[i + 1] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(w.Write(sound.data(), block), 1);
  w.AddMark(11025 + 4410, "Mark 1");  // 1.2 s into the take
  ASSERT_EQ(w.Write(sound.data(), block), 1);
  // The next update states the marks so far, as a file cut off now shows.
  now += CSoundFile::kUpdateIntervalMs;
  ASSERT_EQ(w.Write(sound.data(), block), 1);
  auto open = ReadBytes(w.GetFileName());
  CRepairPlan plan;
  ASSERT_EQ(PlanFlacRepair(open.data(), open.size(), &plan), 1);
  ASSERT_EQ(RepairFlacBytes(&open), 1);
  const std::string cut = dir.File("cut.flac");
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(open.data()), static_cast<std::streamsize>(open.size()));
  comments = Comments(MetaflacList(cut));
  EXPECT_TRUE(comments.contains("DATE=2027-01-03T03:22:14.250+01:00")) << comments.join('|').toStdString();
  EXPECT_TRUE(comments.contains("CHAPTER001=00:00:00.349")) << "5512 + 2205 frames at 22050 Hz";
  EXPECT_TRUE(comments.contains("CHAPTER001NAME=Mark 1"));

  w.AddMark(2 * 11025, "Mark 2");
  ASSERT_EQ(w.Close(), 1);
  const ToolRun test = RunTool("flac", {"-t", "-s", QString::fromStdString(w.GetFileName())}, 60000);
  EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
  const QString list = MetaflacList(w.GetFileName());
  comments = Comments(list);
  const QStringList expected = {"DATE=2027-01-03T03:22:14.250+01:00", comments.value(1),
                                "CHAPTER001=00:00:00.349",          "CHAPTER001NAME=Mark 1",
                                "CHAPTER002=00:00:00.499",          "CHAPTER002NAME=Mark 2",
                                "CUESHEET=FILE \"\" WAVE"};
  EXPECT_EQ(comments, expected) << list.toStdString();
  EXPECT_TRUE(comments.value(1).startsWith("ENCODER=Tollisk "));
  // The comments and the padding left fill exactly the room Open made.
  EXPECT_TRUE(list.contains("type: 1 (PADDING)")) << list.toStdString();
  EXPECT_EQ(Soxi(w.GetFileName()).samples, 3 * 5512);
}

// The cue sheet beside the chapters: track 1 at the start, a track at each
// mark, its time in 1/75 s rounded down (never later than the mark), a
// label's quotes kept from ending its title.
TEST(FlacCueSheet, EachMarkStartsATrackAtItsFrame) {
  const std::string sheet =
      MarksCueSheet({{44100 * 5 + 587, "Mark 1"}, {44100 * 61 + 44099, "a \"quoted\" one"}}, 44100);
  EXPECT_EQ(sheet,
            "FILE \"\" WAVE\n"
            "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    TITLE \"Mark 1\"\n    INDEX 01 00:05:00\n"
            "  TRACK 03 AUDIO\n    TITLE \"a 'quoted' one\"\n    INDEX 01 01:01:74\n");
  // A cue sheet holds 99 tracks: the first is the start, so 98 marks.
  std::vector<CFileMark> many(120, CFileMark{44100, "m"});
  const std::string full = MarksCueSheet(many, 44100);
  EXPECT_NE(full.find("TRACK 99 AUDIO"), std::string::npos);
  EXPECT_EQ(full.find("TRACK 100"), std::string::npos);
}

TEST_F(FileTagsTest, MarksBeyondTheFlacRoomAreLeftOutAndTheFileStaysWhole) {
  CFlacFile w;
  w.SetFormat(2, 16, 44100);
  ASSERT_EQ(w.Open(dir.Path()), 1);
  w.SetStartTime(kStart);
  std::vector<std::uint8_t> sound(44100, 0);
  ASSERT_EQ(w.Write(sound.data(), 44100), 1);
  for (int i = 1; i <= 1000; ++i) w.AddMark(static_cast<std::uint64_t>(i), "Mark " + std::to_string(i));
  ASSERT_EQ(w.Close(), 1);
  const ToolRun test = RunTool("flac", {"-t", "-s", QString::fromStdString(w.GetFileName())}, 60000);
  EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
  const QStringList comments = Comments(MetaflacList(w.GetFileName()));
  ASSERT_GT(comments.size(), 100);
  EXPECT_LT(comments.size(), 2 + 2 * 1000);
  EXPECT_EQ(comments.size() % 2, 0) << "a mark's time and name together";
  EXPECT_EQ(comments.value(0), "DATE=2027-01-03T03:22:14.250+01:00");
}

}  // namespace
