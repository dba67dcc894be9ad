// SPDX-License-Identifier: GPL-3.0-or-later
// Repairing WAV files cut off at chosen bytes: before and after the writer's
// periodic update, inside the header and in the middle of a sample frame, in
// formats with one to four bytes per frame; each result read back by sox and
// compared frame by frame with what the writer was given.

#include "writers/Recovery.h"

#include "support/TempDir.h"
#include "support/WavTestFiles.h"
#include "writers/CWavFile.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

struct Format {
  int channels, bits, rate;
  std::uint32_t blockAlign, bytesPerBlock;
};
const Format kStereo16 = {2, 16, 44100, 4, 44100};
const Format kMono8 = {1, 8, 44100, 1, 11025};
const Format kMono16Half = {1, 16, 22050, 2, 11024};
const Format kStereo48 = {2, 16, 48000, 4, 44100};

// What a writer left on disk at chosen moments of one recording of `blocks`
// numbered blocks: the file after `updateAfter` blocks had been written and
// the update fell due, and the file at the end, before and after Close.
struct Recording {
  std::vector<std::uint8_t> beforeUpdate;  // header sizes still 0
  std::vector<std::uint8_t> afterMore;     // updated sizes, then more sound
  std::vector<std::uint8_t> finished;      // closed by the writer
};

// 2027-01-03 02:22:14.250 UTC.
constexpr std::int64_t kStartTime = 1798942934250000;

Recording Record(const Format& f, int blocks, int updateAfter) {
  CTempDir dir;
  CWavFile w;
  std::uint64_t now = 0;
  w.SetMonotonicClock([&now] { return now; });
  w.SetFormat(f.channels, f.bits, f.rate);
  Recording r;
  if (w.Open(dir.Path()) != 1) return r;
  // The time its first sample was heard goes into the header as it opens.
  w.SetStartTime(kStartTime);
  for (int i = 0; i < blocks; ++i) {
    if (i + 1 == updateAfter) {
      r.beforeUpdate = ReadBytes(w.GetFileName());
      now = CSoundFile::kUpdateIntervalMs;
    }
    if (w.Write(NumberedBlock(i).data(), 44100) != 1) return {};
  }
  r.afterMore = ReadBytes(w.GetFileName());
  if (w.Close() != 1) return {};
  r.finished = ReadBytes(w.GetFileName());
  return r;
}

std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes.size()))};
}

TEST(Recovery, WavFilesCutAnywhereKeepEveryWholeFrameTheyHold) {
  const Recording stereo = Record(kStereo16, 6, 4);
  const Recording mono8 = Record(kMono8, 5, 3);
  const Recording mono16 = Record(kMono16Half, 5, 3);
  const Recording stereo48 = Record(kStereo48, 5, 3);
  ASSERT_FALSE(stereo.finished.empty());
  ASSERT_FALSE(stereo48.finished.empty());
  ASSERT_FALSE(mono8.finished.empty());
  ASSERT_FALSE(mono16.finished.empty());
  // The update wrote the sizes of what was written before it.
  ASSERT_EQ(Le32(stereo.afterMore, kWavDataSizeAt), 4u * 44100u);
  constexpr std::size_t H = kWavHeaderBytes;

  struct Case {
    const char* name;
    const Format* format;
    std::vector<std::uint8_t> bytes;
    long long frames;  // whole frames kept; -1: not repairable
  };
  const Case cases[] = {
      {"inside the RIFF header", &kStereo16, Cut(stereo.beforeUpdate, 11), -1},
      {"inside the reserved chunk", &kStereo16, Cut(stereo.beforeUpdate, 30), -1},
      {"inside the format record", &kStereo16, Cut(stereo.beforeUpdate, 60), -1},
      {"one byte short of the header", &kStereo16, Cut(stereo.beforeUpdate, H - 1), -1},
      {"the header and no sound", &kStereo16, Cut(stereo.beforeUpdate, H), 0},
      {"a lone byte of a frame", &kStereo16, Cut(stereo.beforeUpdate, H + 1), 0},
      {"before any update, whole frames", &kStereo16, stereo.beforeUpdate, 3 * 11025},
      {"before any update, mid-frame", &kStereo16, Cut(stereo.beforeUpdate, H + 2 * 44100 + 4 * 100 + 3),
       2 * 11025 + 100},
      {"after an update, more written", &kStereo16, stereo.afterMore, 6 * 11025},
      {"after an update, mid-frame", &kStereo16, Cut(stereo.afterMore, H + 5 * 44100 + 2), 5 * 11025},
      {"short of what the update claims", &kStereo16, Cut(stereo.afterMore, H + 44100 + 1), 11025},
      {"finished by its writer", &kStereo16, stereo.finished, 6 * 11025},
      {"8-bit mono before an update", &kMono8, mono8.beforeUpdate, 2 * 11025},
      {"8-bit mono, odd length: a pad byte is added", &kMono8, mono8.afterMore, 5 * 11025},
      {"8-bit mono finished with its pad byte", &kMono8, mono8.finished, 5 * 11025},
      {"16-bit mono 22050 Hz, mid-frame", &kMono16Half, Cut(mono16.afterMore, H + 4 * 11024 + 7), 4 * 5512 + 3},
      {"48 kHz before any update", &kStereo48, stereo48.beforeUpdate, 2 * 11025},
      {"48 kHz after an update, mid-frame", &kStereo48, Cut(stereo48.afterMore, H + 4 * 44100 + 4 * 7 + 1),
       4 * 11025 + 7},
      {"48 kHz finished by its writer", &kStereo48, stereo48.finished, 5 * 11025},
  };
  CTempDir dir;
  // Each case as the writer leaves it, as a take made before the header kept
  // the time (80 bytes), and as one made before it kept room for RF64 (44
  // bytes, no JUNK chunk).
  for (const std::size_t header : {H, std::size_t{80}, std::size_t{44}})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " (" << header << "-byte header)");
      const bool legacy = header != H;
      if (legacy && c.bytes.size() < H) continue;
      if (header == 44 && c.format->rate > 44100) continue;  // the 44-byte header predates 48 kHz takes
      const std::vector<std::uint8_t> given = header == 44   ? WithoutJunkChunk(c.bytes)
                                              : header == 80 ? WithoutTimeChunk(c.bytes)
                                                             : c.bytes;
      ASSERT_EQ(WavHeaderOf(given), header);
      std::vector<std::uint8_t> bytes = given;
      CRepairPlan plan;
      const int planned = PlanWavRepair(bytes.data(), bytes.size(), bytes.size(), &plan);
      if (c.frames < 0) {
        EXPECT_EQ(planned, 0);
        EXPECT_EQ(RepairWavBytes(&bytes), 0);
        EXPECT_EQ(bytes, given) << "nothing is changed in a file that cannot be repaired";
        continue;
      }
      ASSERT_EQ(planned, 1);
      EXPECT_EQ(plan.kind, RecordingKind::kWav);
      ASSERT_EQ(RepairWavBytes(&bytes), 1);
      const long long n = c.frames * c.format->blockAlign;
      EXPECT_EQ(ConsistentDataLength(bytes), n);
      EXPECT_EQ(plan.soundBytes, static_cast<std::uint64_t>(n));
      // Every frame kept is the writer's, in order, untouched.
      const auto& reference = c.format == &kStereo16   ? stereo.finished
                              : c.format == &kMono8    ? mono8.finished
                              : c.format == &kStereo48 ? stereo48.finished
                                                       : mono16.finished;
      ASSERT_GE(reference.size(), H + static_cast<std::size_t>(n));
      const auto from = static_cast<std::ptrdiff_t>(header);
      EXPECT_TRUE(std::equal(bytes.begin() + from, bytes.begin() + from + n, reference.begin() + H));
      EXPECT_EQ(plan.unchanged, bytes == given ? 1 : 0);
      // Everything before the sound stays, the time of its first sample too.
      if (header == H && c.bytes.size() >= H) {
        EXPECT_EQ(Tag(bytes, kWavTimeChunkAt), "bext");
        EXPECT_TRUE(std::equal(bytes.begin() + 12, bytes.begin() + 20, given.begin() + 12));
        EXPECT_TRUE(std::equal(bytes.begin() + 48, bytes.begin() + H - 4, given.begin() + 48));
      }
      if (n > 0) {
        const std::string path = dir.File("repaired.wav");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const CSoxInfo sox = Soxi(path);
        EXPECT_EQ(sox.samples, c.frames) << sox.output.toStdString();
        EXPECT_EQ(sox.rate, c.format->rate);
        EXPECT_EQ(sox.channels, c.format->channels);
      }
      // A repaired file needs no second repair.
      CRepairPlan again;
      ASSERT_EQ(PlanWavRepair(bytes.data(), bytes.size(), bytes.size(), &again), 1);
      EXPECT_EQ(again.unchanged, 1);
    }
}

// The header alone is read at start; the length tells the rest. A patch that
// lies in the header is carried out on it.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> head, const CRepairPlan& plan) {
  for (const CRepairPatch& patch : plan.patches)
    if (patch.offset + patch.size <= head.size())
      std::copy(patch.bytes, patch.bytes + patch.size, head.begin() + static_cast<std::ptrdiff_t>(patch.offset));
  return head;
}

std::uint64_t Le64(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint64_t{Le32(b, at)} | (std::uint64_t{Le32(b, at + 4)} << 32);
}

TEST(Recovery, AWavCutOffPast4GiBBecomesRf64AndAnRf64TakeIsRepairedInPlace) {
  constexpr std::uint64_t H = kWavHeaderBytes;
  const Recording mono8 = Record(kMono8, 1, 0);
  const Recording stereo = Record(kStereo16, 1, 0);
  ASSERT_FALSE(mono8.afterMore.empty());
  const std::vector<std::uint8_t> mono8Head(mono8.afterMore.begin(), mono8.afterMore.begin() + kWavHeaderBytes);
  const std::vector<std::uint8_t> stereoHead(stereo.afterMore.begin(), stereo.afterMore.begin() + kWavHeaderBytes);
  const std::uint64_t fourGiB = std::uint64_t{1} << 32;
  // The last whole stereo frame that 32-bit sizes can state (RIFF size at most 2^32 - 1).
  const std::uint64_t most32 = (fourGiB - 1 + 8 - H) / 4 * 4;
  // An RF64 take: the writer's header as a repair past 4 GiB made it.
  CRepairPlan grown;
  ASSERT_EQ(PlanWavRepair(stereoHead.data(), stereoHead.size(), fourGiB + 1000, &grown), 1);
  const auto rf64Head = Patched(stereoHead, grown);
  ASSERT_EQ(Tag(rf64Head, 0), "RF64");
  // Its sizes those of a finished file, but not its count of sample frames.
  auto countOff = rf64Head;
  countOff[36] ^= 1;
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* head;
    std::uint64_t length;
    std::uint64_t sound;  // the data kept
    bool rf64;
  };
  const Case cases[] = {
      {"stereo, mid-frame past 4 GiB", &stereoHead, H + fourGiB + 922, fourGiB + 920, true},
      {"8-bit mono, odd, past 4 GiB: a pad byte", &mono8Head, H + fourGiB + 1, fourGiB + 1, true},
      {"just within 32-bit sizes", &stereoHead, H + most32 + 3, most32, false},
      {"one frame past them", &stereoHead, H + most32 + 7, most32 + 4, true},
      // An RF64 take stays one, whatever its length now.
      {"RF64 cut below 4 GiB", &rf64Head, H + 4000 + 3, 4000, true},
      {"RF64 with a wrong sample count", &countOff, grown.length, grown.soundBytes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRepairPlan plan;
    ASSERT_EQ(PlanWavRepair(c.head->data(), c.head->size(), c.length, &plan), 1);
    EXPECT_EQ(plan.kind, RecordingKind::kWav);
    EXPECT_EQ(plan.unchanged, 0);
    EXPECT_EQ(plan.soundBytes, c.sound);
    EXPECT_EQ(plan.length, H + c.sound + (c.sound & 1));
    const auto head = Patched(*c.head, plan);
    EXPECT_EQ(Tag(head, 0), c.rf64 ? "RF64" : "RIFF");
    EXPECT_EQ(Tag(head, 12), c.rf64 ? "ds64" : "JUNK");
    EXPECT_EQ(Tag(head, 48), "fmt ");
    EXPECT_EQ(Tag(head, kWavTimeChunkAt), "bext");
    if (c.rf64) {
      EXPECT_EQ(Le32(head, 4), 0xFFFFFFFFu);
      EXPECT_EQ(Le32(head, kWavDataSizeAt), 0xFFFFFFFFu);
      EXPECT_EQ(Le64(head, 20), plan.length - 8);
      EXPECT_EQ(Le64(head, 28), c.sound);
      EXPECT_EQ(Le64(head, 36), c.sound / (head[68] | (head[69] << 8)));  // sample frames
      EXPECT_EQ(Le32(head, 44), 0u);
    } else {
      EXPECT_EQ(Le32(head, 4), plan.length - 8);
      EXPECT_EQ(Le32(head, kWavDataSizeAt), c.sound);
    }
    // The pad byte an odd length needs is the one patch past the header.
    const bool padded = (c.sound & 1) != 0;
    EXPECT_EQ(!plan.patches.empty() && plan.patches.back().offset == H + c.sound, padded);
    // Repaired, it needs nothing more.
    CRepairPlan again;
    ASSERT_EQ(PlanWavRepair(head.data(), head.size(), plan.length, &again), 1);
    EXPECT_EQ(again.unchanged, 1);
    EXPECT_EQ(again.soundBytes, c.sound);
  }
  // Cut off between the writer's two steps: ds64 written, "RIFF" not yet "RF64".
  CRepairPlan plan;
  ASSERT_EQ(PlanWavRepair(stereoHead.data(), stereoHead.size(), fourGiB + H, &plan), 1);
  auto halfway = Patched(stereoHead, plan);
  std::copy_n("RIFF", 4, halfway.begin());
  CRepairPlan fromHalfway;
  ASSERT_EQ(PlanWavRepair(halfway.data(), halfway.size(), fourGiB + H, &fromHalfway), 1);
  EXPECT_EQ(fromHalfway.unchanged, 0);
  EXPECT_EQ(Tag(Patched(halfway, fromHalfway), 0), "RF64");
  EXPECT_EQ(IdentifyRecording(Patched(halfway, fromHalfway).data(), H), RecordingKind::kWav);

  // Said to be RF64 with no ds64 chunk written yet: short enough for 32-bit
  // sizes, it is repaired as the plain WAV it is.
  auto unmarked = stereoHead;
  std::copy_n("RF64", 4, unmarked.begin());
  CRepairPlan asRiff;
  ASSERT_EQ(PlanWavRepair(unmarked.data(), unmarked.size(), H + 4 * 1000 + 2, &asRiff), 1);
  const auto riff = Patched(unmarked, asRiff);
  EXPECT_EQ(Tag(riff, 0), "RIFF");
  EXPECT_EQ(Tag(riff, 12), "JUNK");
  EXPECT_EQ(Le32(riff, 4), H + 4000 - 8);
  EXPECT_EQ(Le32(riff, kWavDataSizeAt), 4000u);
  // Its sizes already those of a finished file: still not left as it is.
  CRepairPlan again;
  ASSERT_EQ(PlanWavRepair(unmarked.data(), unmarked.size(), H + 4000, &again), 1);
  std::vector<std::uint8_t> finished = unmarked;
  for (int i = 0; i < 4; ++i) {
    finished[4 + i] = static_cast<std::uint8_t>((H + 4000 - 8) >> (8 * i));
    finished[kWavDataSizeAt + i] = static_cast<std::uint8_t>(4000 >> (8 * i));
  }
  ASSERT_EQ(PlanWavRepair(finished.data(), finished.size(), H + 4000, &again), 1);
  EXPECT_EQ(again.unchanged, 0);
  EXPECT_EQ(Tag(Patched(finished, again), 0), "RIFF");
}

TEST(Recovery, OnlyTheWritersOwnHeaderIsTaken) {
  const Recording stereo = Record(kStereo16, 2, 0);
  ASSERT_FALSE(stereo.afterMore.empty());
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  };
  // Offsets in the 44-byte header; in the writer's they lie 36 bytes on,
  // past the JUNK chunk.
  const Case cases[] = {
      {"not RIFF", 0, 'X'},      {"not WAVE", 8, 'X'},
      {"no fmt chunk", 12, 'X'}, {"a longer format record", 16, 18},
      {"not PCM", 20, 3},        {"five channels", 22, 5},
      {"109636 Hz", 26, 0x01},   {"a wrong byte rate", 28, 1},
      {"24 bits", 34, 24},       {"no data chunk next", 36, 'X'},
  };
  for (const bool legacy : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (legacy ? " (44-byte header)" : ""));
      std::vector<std::uint8_t> bytes = legacy ? WithoutJunkChunk(stereo.afterMore) : stereo.afterMore;
      bytes[c.at < 12 || legacy ? c.at : c.at + 36] = c.value;
      const std::vector<std::uint8_t> before = bytes;
      EXPECT_EQ(RepairWavBytes(&bytes), 0);
      EXPECT_EQ(bytes, before);
    }
  EXPECT_EQ(IdentifyRecording(stereo.afterMore.data(), stereo.afterMore.size()), RecordingKind::kWav);
  const std::uint8_t text[] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(IdentifyRecording(text, sizeof text), RecordingKind::kUnknown);
  EXPECT_EQ(IdentifyRecording(nullptr, 0), RecordingKind::kUnknown);
  CRepairPlan plan;
  EXPECT_EQ(PlanRecordingRepair(text, sizeof text, &plan), 0);
  EXPECT_EQ(PlanRecordingRepair(text, 0, &plan), 0);
}

// MP3 frames of 417 bytes behind one header: what the encoder writes (MPEG-1
// Layer III, 128 kbps, 44100 Hz) and headers that differ from it in one field.
TEST(Recovery, OnlyMpegOneLayerThreeAt44100HzIsTakenAsAnMp3Frame) {
  const auto Frames = [](std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, int frames) {
    std::vector<std::uint8_t> frame(417, 0x55);
    frame[0] = 0xFF;
    frame[1] = b1;
    frame[2] = b2;
    frame[3] = b3;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < frames; ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
    return bytes;
  };
  struct Case {
    const char* name;
    std::uint8_t b1, b2, b3;
    bool taken;
  };
  const Case cases[] = {
      {"the encoder's own", 0xFB, 0x90, 0x44, true},
      {"48000 Hz", 0xFB, 0x94, 0x44, false},
      {"32000 Hz", 0xFB, 0x98, 0x44, false},
      {"a reserved sample rate", 0xFB, 0x9C, 0x44, false},
      {"MPEG-2", 0xF3, 0x90, 0x44, false},
      {"Layer II", 0xFD, 0x90, 0x44, false},
      {"free format", 0xFB, 0x00, 0x44, false},
      {"a bad bit rate", 0xFB, 0xF0, 0x44, false},
      {"a reserved emphasis", 0xFB, 0x90, 0x46, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = Frames(c.b1, c.b2, c.b3, 3);
    CRepairPlan plan;
    EXPECT_EQ(IdentifyRecording(bytes.data(), bytes.size()), c.taken ? RecordingKind::kMp3 : RecordingKind::kUnknown);
    EXPECT_EQ(PlanMp3Repair(bytes.data(), bytes.size(), &plan), c.taken ? 1 : 0);
    if (c.taken) {
      EXPECT_EQ(plan.mp3Frames, 3u);
    }
    // Behind two of the encoder's frames, such a header is where the file ends.
    std::vector<std::uint8_t> mixed = Frames(0xFB, 0x90, 0x44, 2);
    mixed.insert(mixed.end(), bytes.begin(), bytes.end());
    ASSERT_EQ(PlanMp3Repair(mixed.data(), mixed.size(), &plan), 1);
    EXPECT_EQ(plan.mp3Frames, c.taken ? 5u : 2u);
    EXPECT_EQ(plan.length, (c.taken ? 5u : 2u) * 417u);
  }
}

}  // namespace
