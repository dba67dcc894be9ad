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

// What a writer left on disk at chosen moments of one recording of `blocks`
// numbered blocks: the file after `updateAfter` blocks had been written and
// the update fell due, and the file at the end, before and after Close.
struct Recording {
  std::vector<std::uint8_t> beforeUpdate;  // header sizes still 0
  std::vector<std::uint8_t> afterMore;     // updated sizes, then more sound
  std::vector<std::uint8_t> finished;      // closed by the writer
};

Recording Record(const Format& f, int blocks, int updateAfter) {
  CTempDir dir;
  CWavFile w;
  std::uint64_t now = 0;
  w.SetMonotonicClock([&now] { return now; });
  w.SetFormat(f.channels, f.bits, f.rate);
  Recording r;
  if (w.Open(dir.Path()) != 1) return r;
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
  ASSERT_FALSE(stereo.finished.empty());
  ASSERT_FALSE(mono8.finished.empty());
  ASSERT_FALSE(mono16.finished.empty());
  // The update wrote the sizes of what was written before it.
  ASSERT_EQ(Le32(stereo.afterMore, 40), 4u * 44100u);

  struct Case {
    const char* name;
    const Format* format;
    std::vector<std::uint8_t> bytes;
    long long frames;  // whole frames kept; -1: not repairable
  };
  const Case cases[] = {
      {"inside the RIFF header", &kStereo16, Cut(stereo.beforeUpdate, 11), -1},
      {"inside the format record", &kStereo16, Cut(stereo.beforeUpdate, 30), -1},
      {"one byte short of the header", &kStereo16, Cut(stereo.beforeUpdate, 43), -1},
      {"the header and no sound", &kStereo16, Cut(stereo.beforeUpdate, 44), 0},
      {"a lone byte of a frame", &kStereo16, Cut(stereo.beforeUpdate, 45), 0},
      {"before any update, whole frames", &kStereo16, stereo.beforeUpdate, 3 * 11025},
      {"before any update, mid-frame", &kStereo16, Cut(stereo.beforeUpdate, 44 + 2 * 44100 + 4 * 100 + 3),
       2 * 11025 + 100},
      {"after an update, more written", &kStereo16, stereo.afterMore, 6 * 11025},
      {"after an update, mid-frame", &kStereo16, Cut(stereo.afterMore, 44 + 5 * 44100 + 2), 5 * 11025},
      {"short of what the update claims", &kStereo16, Cut(stereo.afterMore, 44 + 44100 + 1), 11025},
      {"finished by its writer", &kStereo16, stereo.finished, 6 * 11025},
      {"8-bit mono before an update", &kMono8, mono8.beforeUpdate, 2 * 11025},
      {"8-bit mono, odd length: a pad byte is added", &kMono8, mono8.afterMore, 5 * 11025},
      {"8-bit mono finished with its pad byte", &kMono8, mono8.finished, 5 * 11025},
      {"16-bit mono 22050 Hz, mid-frame", &kMono16Half, Cut(mono16.afterMore, 44 + 4 * 11024 + 7), 4 * 5512 + 3},
  };
  CTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = c.bytes;
    CRepairPlan plan;
    const int planned = PlanWavRepair(bytes.data(), bytes.size(), bytes.size(), &plan);
    if (c.frames < 0) {
      EXPECT_EQ(planned, 0);
      EXPECT_EQ(RepairWavBytes(&bytes), 0);
      EXPECT_EQ(bytes, c.bytes) << "nothing is changed in a file that cannot be repaired";
      continue;
    }
    ASSERT_EQ(planned, 1);
    EXPECT_EQ(plan.kind, RecordingKind::kWav);
    ASSERT_EQ(RepairWavBytes(&bytes), 1);
    const long long n = c.frames * c.format->blockAlign;
    EXPECT_EQ(ConsistentDataLength(bytes), n);
    EXPECT_EQ(plan.soundBytes, static_cast<std::uint64_t>(n));
    // Every frame kept is the writer's, in order, untouched.
    const auto& reference = c.format == &kStereo16 ? stereo.finished
                            : c.format == &kMono8  ? mono8.finished
                                                   : mono16.finished;
    ASSERT_GE(reference.size(), 44u + static_cast<std::size_t>(n));
    EXPECT_TRUE(std::equal(bytes.begin() + 44, bytes.begin() + 44 + n, reference.begin() + 44));
    EXPECT_EQ(plan.unchanged, bytes == c.bytes ? 1 : 0);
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

TEST(Recovery, OnlyTheWritersOwnHeaderIsTaken) {
  const Recording stereo = Record(kStereo16, 2, 0);
  ASSERT_FALSE(stereo.afterMore.empty());
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"not RIFF", 0, 'X'},      {"not WAVE", 8, 'X'},
      {"no fmt chunk", 12, 'X'}, {"a longer format record", 16, 18},
      {"not PCM", 20, 3},        {"five channels", 22, 5},
      {"48000 Hz", 25, 0xBB},    {"a wrong byte rate", 28, 1},
      {"24 bits", 34, 24},       {"no data chunk next", 36, 'X'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = stereo.afterMore;
    bytes[c.at] = c.value;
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
