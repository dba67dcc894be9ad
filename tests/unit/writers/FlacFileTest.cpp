// SPDX-License-Identifier: GPL-3.0-or-later
// The FLAC writer in every format, checked by the format's own tool and
// decoded back sample for sample; its levels, its failures and the repair of
// a FLAC file cut off anywhere.

#include "writers/CFlacFile.h"

#include "support/TempDir.h"
#include "support/ToolRun.h"
#include "support/WavTestFiles.h"
#include "writers/Recovery.h"
#include "writers/WavFormat.h"

#include <QProcess>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Feeds generated sound to the FLAC writer and judges the files by outside means: the flac tool
// tests and decodes them, and ExpectedPcm gives the bytes they must hold. SoundBlock yields the
// same bytes for the same seed and rate, so input and expectation are built apart and still agree.
// OpenWriter sets clock, format and level before Open. The repair tests work on Record's two
// snapshots of one recording, cut or alter the bytes in memory, and compare the plan, the repaired
// bytes and the decoded sound with each other.
struct Format {
  int channels, bits, rate;
};

// Four rates, two sample sizes and two channel counts make 16 formats.
std::vector<Format> AllFormats() {
  std::vector<Format> all;
  for (int rate : {44100, 22050, 11025, 48000})
    for (int bits : {16, 8})
      for (int channels : {2, 1}) all.push_back({channels, bits, rate});
  return all;
}

// A capture block at captureRate of a tone with some noise: frames differ
// from block to block and the sound is not trivially compressible.
std::vector<std::uint8_t> SoundBlock(int seed, int captureRate) {
  std::vector<std::uint8_t> b;
  // A quarter of a second. At 44100 that is 11025 stereo frames of 4 bytes, or 44100 bytes, so a
  // block has as many bytes as the capture rate has hertz.
  const int frames = captureRate / 4;
  // The seed is added to a large constant because the shifts and xors below would keep a state of
  // zero at zero for ever.
  std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(seed);
  for (int k = 0; k < frames; ++k) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    // Time runs on from block to block: with seed 1 and 11025 frames the first sample lies at 0.25
    // s, so the tone has no jump where blocks meet.
    const double t = static_cast<double>(k + seed * frames) / captureRate;
    const auto tone = static_cast<int>(12000.0 * std::sin(2 * M_PI * 440.0 * t));
    // The jitter lies between -256 and 255, so with a tone of at most 12000 the sum stays well
    // inside 16 bits. The right channel takes half the tone and the opposite jitter, which keeps
    // the two channels different.
    const int jitter = static_cast<int>(noise % 512) - 256;
    PutSample(b, static_cast<std::int16_t>(tone + jitter));
    PutSample(b, static_cast<std::int16_t>(tone / 2 - jitter));
  }
  return b;
}

// With -t the tool decodes the whole file without writing any output, so a damaged frame shows in
// the exit code.
ToolRun FlacTest(const std::string& path) { return RunTool("flac", {"-t", "-s", QString::fromStdString(path)}, 60000); }

// The sound of a FLAC file as the reference decoder gives it, in WAV sample
// bytes (8-bit unsigned, 16-bit signed little-endian); empty when it fails.
std::vector<std::uint8_t> Decoded(const CTempDir& dir, const std::string& path) {
  const std::string out = dir.File("decoded.wav");
  const ToolRun t =
      RunTool("flac", {"-d", "-s", "-f", "-o", QString::fromStdString(out), QString::fromStdString(path)}, 60000);
  if (t.exitCode != 0) return {};
  const auto wav = ReadBytes(out);
  std::remove(out.c_str());
  // Walks the RIFF chunks from just behind the 12-byte file header, since other chunks may stand
  // before the sound. The condition makes sure that the 8 bytes of a chunk header are there before
  // they are read.
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    const std::uint32_t size = Le32(wav, at + 4);
    if (std::string(wav.begin() + static_cast<std::ptrdiff_t>(at), wav.begin() + static_cast<std::ptrdiff_t>(at) + 4) ==
        "data")
      return {wav.begin() + static_cast<std::ptrdiff_t>(at) + 8,
              wav.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + 8 + size, wav.size()))};
    // Chunks start at even offsets: one of 5 bytes takes 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

// The length the stream information states, in sample frames.
std::uint64_t StatedSamples(const std::vector<std::uint8_t>& b) {
  return (std::uint64_t{b.at(21)} & 0x0F) << 32 | std::uint64_t{b.at(22)} << 24 | std::uint64_t{b.at(23)} << 16 |
         std::uint64_t{b.at(24)} << 8 | b.at(25);
}

std::unique_ptr<CFlacFile> OpenWriter(const CTempDir& dir, const Format& f, int level = 5,
                                      std::unique_ptr<IOutputFile> file = nullptr) {
  auto w = std::make_unique<CFlacFile>(std::move(file));
  // The clock stands still, so no sync falls due by elapsed time in the tests that use this
  // helper.
  w->SetMonotonicClock([] { return std::uint64_t{0}; });
  w->SetFormat(f.channels, f.bits, f.rate);
  w->SetCompressionLevel(level);
  // EXPECT, because a fatal assertion cannot be used in a function that returns a value. The
  // caller gets the writer even when Open failed.
  EXPECT_EQ(w->Open(dir.Path()), 1);
  return w;
}

// What the WAV writer makes of the same blocks: the PCM the FLAC file holds.
std::vector<std::uint8_t> ExpectedPcm(const Format& f, int blocks) {
  std::vector<std::uint8_t> all;
  const int captureRate = CaptureRateFor(f.rate);
  // Room for one block as captured: a quarter second of 4-byte frames is captureRate bytes. Only
  // the n bytes that the conversion reports are taken from it.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(captureRate));
  for (int i = 0; i < blocks; ++i) {
    const auto block = SoundBlock(i, captureRate);
    const std::size_t n = ConvertCaptureSound(block.data(), block.size(), f.channels, f.bits, f.rate, out.data());
    all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return all;
}

TEST(CFlacFile, EveryFormatPassesTheFlacToolAndDecodesToTheSoundWritten) {
  for (const Format& f : AllFormats()) {
    SCOPED_TRACE(testing::Message() << f.rate << " Hz " << f.channels << " ch " << f.bits << " bits");
    CTempDir dir;
    auto w = OpenWriter(dir, f);
    const int captureRate = CaptureRateFor(f.rate);
    ASSERT_EQ(w->CaptureBlockBytes(), static_cast<std::uint32_t>(captureRate));
    // The temporary block lives until the end of the full expression, so its pointer is good for
    // the length of the Write call.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(w->Write(SoundBlock(i, captureRate).data(), w->CaptureBlockBytes()), 1);
    ASSERT_EQ(w->Close(), 1);
    const ToolRun t = FlacTest(w->GetFileName());
    EXPECT_EQ(t.exitCode, 0) << t.output.toStdString();
    const auto sox = Soxi(w->GetFileName());
    EXPECT_EQ(sox.rate, f.rate) << sox.output.toStdString();
    EXPECT_EQ(sox.channels, f.channels);
    EXPECT_EQ(sox.bits, f.bits);
    const auto expected = ExpectedPcm(f, 5);
    // Samples are counted per channel: 16-bit stereo divides the byte count by 4, 8-bit mono by 1.
    EXPECT_EQ(sox.samples, static_cast<long long>(expected.size()) / (f.channels * f.bits / 8));
    EXPECT_TRUE(Decoded(dir, w->GetFileName()) == expected);
  }
}

TEST(CFlacFile, HigherLevelsMakeSmallerFilesOfTheSameSound) {
  const Format f{2, 16, 44100};
  const auto take = [&f](int level) {
    CTempDir dir;
    auto w = OpenWriter(dir, f, level);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(w->Write(SoundBlock(i, 44100).data(), 44100), 1);
    EXPECT_EQ(w->Close(), 1);
    EXPECT_TRUE(Decoded(dir, w->GetFileName()) == ExpectedPcm(f, 8)) << level;
    return ReadBytes(w->GetFileName());
  };
  const auto fastest = take(0), standard = take(5), smallest = take(8);
  EXPECT_GT(fastest.size(), standard.size());
  // Each level is its own: the highest is not the default under another name.
  EXPECT_GT(standard.size(), smallest.size());
  EXPECT_TRUE(standard != smallest);
  // An out-of-range level is the default one.
  for (int outside : {-1, 9, 12}) EXPECT_TRUE(take(outside) == standard) << outside;
}

TEST(CFlacFile, OpenRefusesWhatItCannotWriteAndLeavesNoFile) {
  CTempDir dir;
  {
    CFlacFile w;
    w.SetFormat(2, 16, 96000);
    EXPECT_EQ(w.Open(dir.Path()), 0);
    EXPECT_EQ(w.Write(SoundBlock(0, 44100).data(), 44100), 0);
    EXPECT_EQ(w.Close(), 0);
  }
  // First the file cannot be created; then it can, but its first write fails. The second case has
  // a file to take away again, which the check of the directory at the end covers.
  for (int failCreate : {1, 0}) {
    auto faulty = std::make_unique<CFaultyFile>();
    faulty->failCreate = failCreate;
    faulty->failOnWrite = 0;  // the header cannot be written (a full disk)
    CFlacFile w(std::move(faulty));
    EXPECT_EQ(w.Open(dir.Path()), 0);
    EXPECT_EQ(w.IsOpen(), 0);
    EXPECT_EQ(w.GetFileName(), "");
    EXPECT_EQ(w.Close(), 0);
  }
  EXPECT_TRUE(dir.Entries().isEmpty()) << dir.Entries().join(", ").toStdString();
}

TEST(CFlacFile, AFailedWriteEndsTheTakeWithEveryWholeFrameKept) {
  const Format f{2, 16, 44100};
  for (std::size_t partial : {std::size_t{0}, std::size_t{100}}) {
    CTempDir dir;
    auto faulty = std::make_unique<CFaultyFile>();
    auto* file = faulty.get();
    auto w = OpenWriter(dir, f, 5, std::move(faulty));
    ASSERT_EQ(w->Write(SoundBlock(0, 44100).data(), 44100), 1);
    ASSERT_EQ(w->Write(SoundBlock(1, 44100).data(), 44100), 1);
    file->failOnWrite = file->writes;  // the next frame does not fit
    file->partialBytes = partial;
    int refused = 0;
    for (int i = 2; i < 6 && !refused; ++i) refused = w->Write(SoundBlock(i, 44100).data(), 44100) == 0;
    EXPECT_TRUE(refused);
    EXPECT_EQ(w->Write(SoundBlock(6, 44100).data(), 44100), 0) << "nothing goes on after a lost frame";
    EXPECT_EQ(w->Close(), 0);
    // The file ends on a whole frame and plays as it stands.
    const ToolRun t = FlacTest(w->GetFileName());
    EXPECT_EQ(t.exitCode, 0) << t.output.toStdString();
    const auto decoded = Decoded(dir, w->GetFileName());
    const auto expected = ExpectedPcm(f, 6);
    ASSERT_GE(decoded.size(), 2u * 44100 - 4096 * 4);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), expected.begin())) << "a prefix of what went in";
    // Its header states the length of what it holds, as a finished file does.
    const auto bytes = ReadBytes(w->GetFileName());
    EXPECT_EQ(StatedSamples(bytes), decoded.size() / 4);
    EXPECT_EQ(Soxi(w->GetFileName()).samples, static_cast<long long>(decoded.size() / 4));
    CRepairPlan plan;
    ASSERT_EQ(PlanFlacRepair(bytes.data(), bytes.size(), &plan), 1);
    EXPECT_EQ(plan.unchanged, 1) << "nothing left for a repair to do";
  }
}

TEST(CFlacFile, AnOpenTakeIsSyncedEveryUpdateInterval) {
  CTempDir dir;
  auto faulty = std::make_unique<CFaultyFile>();
  auto* file = faulty.get();
  CFlacFile w(std::move(faulty));
  std::uint64_t now = 0;
  w.SetMonotonicClock([&now] { return now; });
  ASSERT_EQ(w.Open(dir.Path()), 1);
  // The clock moves on after each write, so the twelve writes see 0, 1000 and so on up to 11000.
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(w.Write(SoundBlock(i, 44100).data(), 44100), 1);
    now += 1000;
  }
  // Counted before Close, so nothing that closing does to the file can enter the number.
  EXPECT_EQ(file->syncs, 2);
  ASSERT_EQ(w.Close(), 1);
}

// ---- repair ----

// One recording's file while it was still open (after `blocks` blocks) and
// after Close.
struct Take {
  std::vector<std::uint8_t> open, finished;
  // Where the first frame begins; the shortest cuts are measured from here.
  std::uint64_t headerBytes = 0;
};

Take Record(const Format& f, int blocks, int level = CFlacFile::kDefaultLevel) {
  CTempDir dir;
  Take t;
  auto w = OpenWriter(dir, f, level);
  t.headerBytes = w->EmptyFileBytes();
  const int captureRate = CaptureRateFor(f.rate);
  for (int i = 0; i < blocks; ++i)
    if (w->Write(SoundBlock(i, captureRate).data(), w->CaptureBlockBytes()) != 1) return {};
  t.open = ReadBytes(w->GetFileName());
  if (w->Close() != 1) return {};
  t.finished = ReadBytes(w->GetFileName());
  return t;
}

TEST(Recovery, FlacFilesCutAnywhereKeepEveryWholeFrameAndStateTheirLength) {
  // Levels 0 to 2 write frames of 1152 samples, the others of 4096.
  const struct {
    Format f;
    int level;
  } takes[] = {{{2, 16, 44100}, 5}, {{1, 8, 22050}, 5}, {{2, 16, 48000}, 5}, {{2, 16, 44100}, 0}};
  for (const auto& [f, level] : takes) {
    SCOPED_TRACE(testing::Message() << f.rate << " Hz " << f.channels << " ch " << f.bits << " bits, level " << level);
    const Take take = Record(f, 6, level);
    ASSERT_FALSE(take.finished.empty());
    ASSERT_GT(take.open.size(), take.headerBytes + 4000);
    // Halfway through the frames, past the room the header keeps for the tags.
    const auto half = static_cast<std::ptrdiff_t>(take.headerBytes + (take.open.size() - take.headerBytes) / 2);
    const auto expected = ExpectedPcm(f, 6);
    const std::size_t frameBytes = static_cast<std::size_t>(f.channels * f.bits / 8);
    struct Cut {
      const char* what;
      std::vector<std::uint8_t> bytes;
      bool finishedAsIs;
    };
    std::vector<std::uint8_t> withZeros = take.open;
    withZeros.resize(withZeros.size() + 5000, 0);  // a tail the file system left zero-filled
    const Cut cuts[] = {
        {"finished", take.finished, true},
        {"open, at a frame's end", take.open, false},
        {"inside the last frame", {take.open.begin(), take.open.end() - 1000}, false},
        {"halfway", {take.open.begin(), take.open.begin() + half}, false},
        {"one byte into the first frame",
         {take.open.begin(), take.open.begin() + static_cast<std::ptrdiff_t>(take.headerBytes) + 1},
         false},
        {"zero-filled tail", withZeros, false},
    };
    for (const Cut& c : cuts) {
      SCOPED_TRACE(c.what);
      CRepairPlan plan;
      ASSERT_EQ(PlanRecordingRepair(c.bytes.data(), c.bytes.size(), &plan), 1);
      EXPECT_EQ(plan.kind, RecordingKind::kFlac);
      EXPECT_EQ(plan.unchanged, c.finishedAsIs ? 1 : 0);
      auto repaired = c.bytes;
      ASSERT_EQ(RepairFlacBytes(&repaired), 1);
      EXPECT_EQ(repaired.size(), plan.length);
      EXPECT_EQ(StatedSamples(repaired), plan.flacSamples);
      if (c.bytes.size() <= take.headerBytes + 1) {
        // No whole frame: nothing to offer.
        EXPECT_EQ(plan.soundBytes, 0u);
        EXPECT_EQ(plan.length, take.headerBytes);
        continue;
      }
      CTempDir dir;
      const std::string path = dir.File("repaired.flac");
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(repaired.data()), static_cast<std::streamsize>(repaired.size()));
      const ToolRun t = FlacTest(path);
      EXPECT_EQ(t.exitCode, 0) << t.output.toStdString();
      const auto decoded = Decoded(dir, path);
      EXPECT_EQ(decoded.size(), plan.flacSamples * frameBytes);
      EXPECT_EQ(Soxi(path).samples, static_cast<long long>(plan.flacSamples));
      ASSERT_LE(decoded.size(), expected.size());
      EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), expected.begin()));
      if (c.finishedAsIs) {
        EXPECT_EQ(decoded.size(), expected.size());
      }
      // A second repair finds nothing to do.
      CRepairPlan again;
      ASSERT_EQ(PlanFlacRepair(repaired.data(), repaired.size(), &again), 1);
      EXPECT_EQ(again.unchanged, 1);
    }
  }
}

// ---- a stream made by hand: 44100 Hz, stereo, 16 bits, frames of 4096 ----

std::uint8_t Crc8(const std::vector<std::uint8_t>& b, std::size_t from) {
  std::uint8_t crc = 0;
  for (std::size_t i = from; i < b.size(); ++i) {
    crc ^= b[i];
    for (int k = 0; k < 8; ++k) crc = static_cast<std::uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

std::uint16_t Crc16(const std::vector<std::uint8_t>& b, std::size_t from) {
  std::uint16_t crc = 0;
  for (std::size_t i = from; i < b.size(); ++i) {
    crc ^= static_cast<std::uint16_t>(b[i] << 8);
    for (int k = 0; k < 8; ++k)
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

// Appends the checksum of everything from `from` on, so that the checksum
// over it and the two bytes comes to 0, as at a frame's end.
void CloseWithCrc16(std::vector<std::uint8_t>* b, std::size_t from) {
  const std::uint16_t crc = Crc16(*b, from);
  b->push_back(static_cast<std::uint8_t>(crc >> 8));
  b->push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

// sizeCode 12 for 4096 samples, 3 for 1152.
void AppendFrameHeader(std::vector<std::uint8_t>* b, std::uint8_t number, int sizeCode = 12) {
  const std::size_t from = b->size();
  // Sync with fixed block size; the block size, 44100 Hz; two channels, 16 bits; the number.
  b->insert(b->end(), {0xFF, 0xF8, static_cast<std::uint8_t>((sizeCode << 4) | 9), 0x18, number});
  b->push_back(Crc8(*b, from));
}

void AppendBody(std::vector<std::uint8_t>* b, int bytes, int seed) {
  for (int i = 0; i < bytes; ++i) b->push_back(static_cast<std::uint8_t>((i * 7 + seed) & 0x7F));
}

TEST(Recovery, AFalseFrameHeaderInsideAFrameIsNotTakenAsItsEnd) {
  std::vector<std::uint8_t> head = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0};
  // 44100 Hz in 20 bits, 2 channels, 16 bits, length unknown; no checksum.
  head.insert(head.end(), {0x0A, 0xC4, 0x42, 0xF0, 0, 0, 0, 0});
  head.resize(head.size() + 16, 0);
  struct Case {
    const char* what;
    std::uint8_t number;
    std::uint8_t crcFlip;
  };
  // Each lies in frame 0 where its checksum so far comes to 0, as it would at
  // the frame's end, and claims a block size of its own, so that a frame
  // taken from it would change the length.
  const Case cases[] = {
      {"a header of the next number whose own checksum fails", 1, 0x55},
      {"a whole header of another frame's number", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> b = head;
    const std::size_t frame0 = b.size();
    AppendFrameHeader(&b, 0);
    AppendBody(&b, 300, 1);
    CloseWithCrc16(&b, frame0);
    const std::size_t fake = b.size();
    AppendFrameHeader(&b, c.number, 3);
    b.back() ^= c.crcFlip;
    AppendBody(&b, 200, 2);
    CloseWithCrc16(&b, frame0);
    const std::size_t frame1 = b.size();
    AppendFrameHeader(&b, 1);
    AppendBody(&b, 400, 3);
    CloseWithCrc16(&b, frame1);
    ASSERT_GT(frame1, fake);

    CRepairPlan plan;
    ASSERT_EQ(PlanFlacRepair(b.data(), b.size(), &plan), 1);
    EXPECT_EQ(plan.length, b.size()) << "both frames are whole";
    EXPECT_EQ(plan.flacSamples, 2u * 4096);
  }
}

TEST(Recovery, FlacHeadersCutShortOrForeignAreNotRepaired) {
  const Take take = Record({2, 16, 44100}, 2);
  ASSERT_FALSE(take.finished.empty());
  CRepairPlan plan;
  // Cut inside the stream information or the blocks after it.
  for (std::size_t at : {std::size_t{4}, std::size_t{30}, std::size_t{take.headerBytes - 1}})
    EXPECT_EQ(PlanFlacRepair(take.finished.data(), at, &plan), 0) << at;
  // The header alone: repairable, but no sound to offer.
  ASSERT_EQ(PlanFlacRepair(take.finished.data(), take.headerBytes, &plan), 1);
  EXPECT_EQ(plan.soundBytes, 0u);
  EXPECT_EQ(plan.flacSamples, 0u);
  // A rate no writer uses.
  auto foreign = take.finished;
  // These two bytes hold the upper 16 of the 20 rate bits. The lower four, in byte 20, stay as
  // 44100 (0x0AC44) left them, so the header reads 0x17704.
  foreign[18] = 0x17;  // 96000 Hz: 0x177000 in 20 bits
  foreign[19] = 0x70;
  EXPECT_EQ(PlanFlacRepair(foreign.data(), foreign.size(), &plan), 0);
}

}  // namespace
