// SPDX-License-Identifier: GPL-3.0-or-later
// The MP3 writer with the real encoder module: files that decode to the tone
// that went in, at the length that went in, in the mode that was asked for.

#include "Mp3TestSupport.h"
#include "support/FakeUserDialogs.h"
#include "support/TempDir.h"
#include "writers/CMp3File.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>
#include <map>

namespace {

using namespace mp3test;

// Writes a 440 Hz tone through CMp3File with the encoder module loaded, then checks the resulting
// file from outside: frame headers and ID3 bytes are parsed here, and mpg123 and sox judge the
// decoded sound. Two table-driven tests go through the fixture's Record, which opens, writes,
// closes and returns the file name; the tag and missing-module tests drive the writer themselves.
// The globals g_stagedBytes and g_frameBytes outlive a writer, so they are zeroed before each
// recording. A block is a quarter of a second: 11025 frames of 4 bytes, 44100 bytes, which happens
// to equal the sample rate.
constexpr std::int64_t kBlockFrames = 11025;

struct Options {
  // The field order matters: the case tables fill this by position and Record passes the fields on
  // in the same order. The mode numbers are not those of the MPEG header: 1 here yields header
  // mode 0, and 0 yields 3 (mono).
  std::int32_t mode = 1, bitRate = 128, emphasis = 0, psycho = 1, lowPass = 0, vbr = 0, vbrQuality = 0;
};

class Mp3EncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_stagedBytes = 0;
    g_frameBytes = 0;
  }

  // Records blocks of tone; the bytes still staged at Close go to *staged.
  std::string Record(const Options& o, int blocks, std::int32_t* staged = nullptr) {
    CMp3File w(&dialogs, nullptr, [](std::uint32_t) {});
    w.SetModulePath(TOLLISK_MODULE_PATH);
    w.SetEncoderOptions(o.mode, o.bitRate, o.emphasis, o.psycho, o.lowPass, o.vbr, o.vbrQuality);
    // Any step that fails ends in an empty name, so callers must check for that before reading the
    // file.
    if (w.Open(dir.Path()) != 1) return {};
    for (int i = 0; i < blocks; ++i) {
      auto pcm = Tone(i * kBlockFrames, kBlockFrames);
      if (w.Write(pcm.data(), 44100) != 1) return {};
    }
    // Has to be read before Close to count the input that had not yet reached the encoder.
    if (staged != nullptr) *staged = g_stagedBytes;
    if (w.Close() != 1) return {};
    return w.GetFileName();
  }

  CTempDir dir;
  CFakeUserDialogs dialogs;
};

TEST_F(Mp3EncodingTest, ToneDecodesAtItsFrequencyAndLength) {
  struct Case {
    const char* name;
    Options options;
    int decodedChannels;
    int headerMode;
    const char* tag;
  };
  const Case cases[] = {
      {"stereo 128", {1, 128, 0, 1, 0, 0, 0}, 2, 0, "Info"},
      {"mono 128", {0, 128, 0, 1, 0, 0, 0}, 1, 3, "Info"},
      {"joint stereo 128", {2, 128, 0, 1, 0, 0, 0}, 2, 1, "Info"},
      {"vbr quality 2", {1, 128, 0, 1, 0, 1, 2}, 2, 0, "Xing"},
  };
  const int blocks = 24;  // six seconds
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest runs SetUp once per test, not per case, so the loop calls it again to clear the
    // counters left by the previous case.
    SetUp();
    std::int32_t staged = -1;
    const std::string mp3 = Record(c.options, blocks, &staged);
    ASSERT_FALSE(mp3.empty());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_GE(staged, 0);
    // 4608 bytes is one MPEG-1 Layer III frame of input: 1152 sample frames of 4 bytes.
    EXPECT_LT(staged, 4608);

    const QByteArray data = ReadAll(mp3);
    const qsizetype start = FirstFrameAt(data);
    const FrameHeader first = ParseHeader(data, start);
    ASSERT_TRUE(first.valid && first.mpeg1Layer3);
    EXPECT_TRUE(data.mid(start, first.length).contains(c.tag));
    // The first frame holds the Info or Xing tag instead of sound, so mode and bitrate are judged
    // on the second.
    const FrameHeader second = ParseHeader(data, start + first.length);
    ASSERT_TRUE(second.valid && second.mpeg1Layer3);
    EXPECT_EQ(second.mode, c.headerMode);
    if (c.options.vbr == 0) {
      EXPECT_EQ(second.bitrateIndex, 9);  // 128 kbps
      // Six seconds at 128 kbps is 96000 bytes, give or take 2880; the ID3 tag in front is not
      // counted.
      EXPECT_NEAR(static_cast<double>(data.size() - start), 6.0 * 128000 / 8, 6.0 * 128000 / 8 * 0.03);
    }

    const std::string wav = dir.File(std::string(c.name) + ".wav");
    ASSERT_EQ(RunTool("mpg123", {"-q", "-w", QString::fromStdString(wav), QString::fromStdString(mp3)}), 0);
    const Wav decoded = ParseWav(ReadAll(wav));
    EXPECT_EQ(decoded.channels, c.decodedChannels);
    EXPECT_EQ(decoded.rate, 44100);
    // Stops the case before the division below if no format chunk was found, since the channel
    // count would then be 0.
    ASSERT_EQ(decoded.bits, 16);
    const qint64 decodedFrames = decoded.dataBytes / (2 * decoded.channels);
    // Staged bytes are 16-bit stereo input even for mono output, hence 4 per frame. With 3168
    // staged, 264600 - 792 leaves 263808 frames, exactly 229 times 1152.
    const qint64 inputFrames = blocks * kBlockFrames - staged / 4;
    EXPECT_LE(std::llabs(decodedFrames - inputFrames), 1152) << decodedFrames << " vs " << inputFrames;
    EXPECT_NEAR(RoughFrequency(wav), 440.0, 5.0);
  }
}

TEST_F(Mp3EncodingTest, FrameHeadersCarryTheConfiguredBitrateModeAndEmphasis) {
  struct Case {
    const char* name;
    Options options;
    int bitrateIndex, mode, emphasis;
  };
  const Case cases[] = {
      {"32 kbps stays MPEG-1 at 44100 Hz", {1, 32, 0, 1, 0, 0, 0}, 1, 0, 0},
      {"320 kbps", {1, 320, 0, 1, 0, 0, 0}, 14, 0, 0},
      {"mid/side", {3, 128, 0, 1, 0, 0, 0}, 9, 1, 0},
      {"dual channel as plain stereo", {4, 128, 0, 1, 0, 0, 0}, 9, 0, 0},
      {"emphasis 50/15", {1, 128, 1, 1, 0, 0, 0}, 9, 0, 1},
      {"emphasis CCITT", {1, 128, 3, 1, 0, 0, 0}, 9, 0, 3},
      {"no psychoacoustics, low-pass at 96", {1, 96, 0, 0, 1, 0, 0}, 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string mp3 = Record(c.options, 4);
    ASSERT_FALSE(mp3.empty());
    const QByteArray data = ReadAll(mp3);
    const qsizetype start = FirstFrameAt(data);
    const FrameHeader first = ParseHeader(data, start);
    // ParseHeader gives a length only for MPEG-1 Layer III at 44100 Hz; with length 0 the next
    // parse would read this same frame again.
    ASSERT_TRUE(first.valid && first.mpeg1Layer3);
    const FrameHeader second = ParseHeader(data, start + first.length);
    ASSERT_TRUE(second.valid && second.mpeg1Layer3);
    EXPECT_EQ(second.sampleRateIndex, 0);
    EXPECT_EQ(second.bitrateIndex, c.bitrateIndex);
    EXPECT_EQ(second.mode, c.mode);
    EXPECT_EQ(second.emphasis, c.emphasis);
  }
}

// Counts occurrences of the name, not loads, as one library usually has several mappings. Only a
// comparison of two counts means anything; -1 says the list could not be read.
int MappingsOf(const char* name) {
  QFile maps("/proc/self/maps");
  if (!maps.open(QIODevice::ReadOnly)) return -1;
  return static_cast<int>(maps.readAll().count(name));
}

// An ID3v2.4 tag's frames by id, each as its body; a CHAP frame's embedded
// title read into `titles` with its start and end times.
struct Id3Tag {
  std::map<std::string, QByteArray> frames;
  struct Chapter {
    std::uint32_t startMs = 0, endMs = 0;
    std::string title;
  };
  std::vector<Chapter> chapters;
  // Header, frames and padding together, so also the offset of the first audio frame; stays 0 when
  // there is no v2.4 tag.
  qsizetype length = 0;
};

// Seven bits per byte, top bit ignored: 00 00 1F 76 is 31 * 128 + 118 = 4086, which with the
// 10-byte header makes a 4096-byte tag.
std::uint32_t Syncsafe(const QByteArray& b, qsizetype at) {
  std::uint32_t v = 0;
  for (qsizetype i = at; i < at + 4; ++i) v = (v << 7) | (static_cast<unsigned char>(b[i]) & 0x7F);
  return v;
}

std::uint32_t Be32(const QByteArray& b, qsizetype at) {
  std::uint32_t v = 0;
  for (qsizetype i = at; i < at + 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[i]);
  return v;
}

// Frames of [at, end) of a v2.4 tag (a CHAP's sub-frames the same way).
void ReadFrames(const QByteArray& b, qsizetype at, qsizetype end, Id3Tag* tag) {
  // A zero byte where an id should start is padding and ends the frames.
  while (at + 10 <= end && b[at] != 0) {
    const std::string id = b.mid(at, 4).toStdString();
    const qsizetype size = Syncsafe(b, at + 4);
    const QByteArray body = b.mid(at + 10, size);
    if (id == "CHAP") {
      const qsizetype nul = body.indexOf('\0');
      Id3Tag sub;
      // After the element id's terminator come four 32-bit fields, start and end time and two byte
      // offsets, so sub-frames begin 17 bytes past it.
      ReadFrames(body, nul + 17, body.size(), &sub);
      // mid(1) drops the text encoding byte; a chapter without a TIT2 gets an empty title.
      tag->chapters.push_back({Be32(body, nul + 1), Be32(body, nul + 5), sub.frames["TIT2"].mid(1).toStdString()});
    } else {
      tag->frames[id] = body;
    }
    at += 10 + size;
  }
}

Id3Tag ReadId3(const QByteArray& b) {
  Id3Tag tag;
  if (b.size() < 10 || !b.startsWith("ID3") || b[3] != 4) return tag;
  tag.length = 10 + Syncsafe(b, 6);
  ReadFrames(b, 10, tag.length, &tag);
  return tag;
}

TEST_F(Mp3EncodingTest, TheTagInFrontStatesTheStartAndTheMarksAndTheSoundDecodesAsBefore) {
  CMp3File w(&dialogs, nullptr, [](std::uint32_t) {});
  w.SetModulePath(TOLLISK_MODULE_PATH);
  w.SetEncoderOptions(1, 128, 0, 1, 0, 0, 0);
  ASSERT_EQ(w.Open(dir.Path()), 1);
  // 2027-01-03 02:22:14.250 UTC; ID3v2.4 states times in UTC, to the second.
  w.SetStartTime(1798942934250000);
  for (int i = 0; i < 12; ++i) {
    auto pcm = Tone(i * kBlockFrames, kBlockFrames);
    ASSERT_EQ(w.Write(pcm.data(), 44100), 1);
    // Frame 44541 lies 441 frames past the sound written so far (44100), so a mark may run ahead
    // of the data.
    if (i == 3) w.AddMark(4 * kBlockFrames + 441, "Mark 1");  // 1.01 s
    if (i == 7) w.AddMark(8 * kBlockFrames, "Mark 2");        // 2 s
  }
  ASSERT_EQ(w.Close(), 1);
  const QByteArray data = ReadAll(w.GetFileName());
  const Id3Tag tag = ReadId3(data);
  ASSERT_GT(tag.length, 10);
  EXPECT_EQ(tag.length % 4096, 0) << "whole blocks, so the file system can insert it";
  // The literal is split because a hex escape would otherwise swallow the digits of the year.
  EXPECT_EQ(tag.frames.at("TDRC"), QByteArray("\x03" "2027-01-03T02:22:14"));
  EXPECT_TRUE(tag.frames.at("TSSE").startsWith("\x03Tollisk "));
  ASSERT_EQ(tag.frames.count("CTOC"), 1u);
  // The explicit 16 keeps the embedded zeros: 4 bytes of id, flags and entry count, then two
  // 5-byte child ids.
  EXPECT_TRUE(tag.frames.at("CTOC").startsWith(QByteArray("toc\0\x03\x02" "chp1\0" "chp2\0", 16)));
  ASSERT_EQ(tag.chapters.size(), 2u);
  EXPECT_EQ(tag.chapters[0].startMs, 1010u);
  // A chapter ends where the next begins; the last one ends with the input, 132300 frames or 3000
  // ms.
  EXPECT_EQ(tag.chapters[0].endMs, 2000u);
  EXPECT_EQ(tag.chapters[0].title, "Mark 1");
  EXPECT_EQ(tag.chapters[1].startMs, 2000u);
  EXPECT_EQ(tag.chapters[1].endMs, 3000u) << "the end of the sound";
  EXPECT_EQ(tag.chapters[1].title, "Mark 2");
  // The Info frame follows the tag, and the sound decodes to the same length
  // with the tag as without it.
  const FrameHeader info = ParseHeader(data, tag.length);
  ASSERT_TRUE(info.valid && info.mpeg1Layer3);
  EXPECT_TRUE(data.mid(tag.length, info.length).contains("Info"));
  const std::string bare = dir.File("bare.mp3");
  {
    // The inner scope closes the file, so its bytes are on disk before mpg123 opens it.
    QFile f(QString::fromStdString(bare));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data.mid(tag.length));
  }
  const std::string wav = dir.File("tagged.wav"), bareWav = dir.File("bare.wav");
  ASSERT_EQ(RunTool("mpg123", {"-q", "-w", QString::fromStdString(wav), QString::fromStdString(w.GetFileName())}), 0);
  ASSERT_EQ(RunTool("mpg123", {"-q", "-w", QString::fromStdString(bareWav), QString::fromStdString(bare)}), 0);
  const Wav tagged = ParseWav(ReadAll(wav)), plain = ParseWav(ReadAll(bareWav));
  EXPECT_EQ(tagged.dataBytes, plain.dataBytes);
  // As without a tag: the input less what was still staged, less than a frame.
  EXPECT_LE(std::llabs(tagged.dataBytes / 4 - 12 * kBlockFrames), 1152);
}

TEST_F(Mp3EncodingTest, WithoutTheModuleOpenWarnsAndLoadsNothing) {
  // Earlier tests in this process may have left the module mapped, so the count is compared with
  // this one, not with zero.
  const int before = MappingsOf(TOLLISK_ENCODER_MODULE_FILE);
  CMp3File w(&dialogs, nullptr, [](std::uint32_t) {});
  w.SetModulePath(dir.File(TOLLISK_ENCODER_MODULE_FILE));
  EXPECT_EQ(w.Open(dir.Path()), 0);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, EncoderWarningText());
  EXPECT_EQ(MappingsOf(TOLLISK_ENCODER_MODULE_FILE), before);
  // Close reports success even though Open failed.
  EXPECT_EQ(w.Close(), 1);
}

}  // namespace
