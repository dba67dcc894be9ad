// SPDX-License-Identifier: GPL-3.0-or-later
// Repairing MP3 files cut off while the real encoder module was writing them:
// what a killed recording leaves (frames up to the last periodic flush), cut
// again in the middle of a frame, each decoded by mpg123 to the tone that
// went in, one frame's worth of samples per whole frame kept.

#include "Mp3TestSupport.h"
#include "support/FakeUserDialogs.h"
#include "support/TempDir.h"
#include "writers/CMp3File.h"
#include "writers/Recovery.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using namespace mp3test;

constexpr std::int64_t kBlockFrames = 11025;

std::vector<std::uint8_t> Bytes(const QByteArray& a) { return {a.begin(), a.end()}; }

// The starts of the frames of an MP3 file, as far as they are whole.
std::vector<qsizetype> FrameStarts(const QByteArray& data) {
  std::vector<qsizetype> starts;
  qsizetype at = FirstFrameAt(data);
  for (;;) {
    const FrameHeader h = ParseHeader(data, at);
    if (!h.valid || h.length == 0 || at + h.length > data.size()) break;
    starts.push_back(at);
    at += h.length;
  }
  return starts;
}

// Sample frames per channel that mpg123 decodes from the file; -1 on failure.
qint64 DecodedFrames(const std::string& mp3, const std::string& wav, int channels) {
  QByteArray errors;
  if (RunTool("mpg123", {"-q", "-w", QString::fromStdString(wav), QString::fromStdString(mp3)}, &errors) != 0)
    return -1;
  const Wav w = ParseWav(ReadAll(wav));
  if (w.dataBytes < 0 || w.channels != channels) return -1;
  return w.dataBytes / (2 * channels);
}

class Mp3RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_stagedBytes = 0;
    g_frameBytes = 0;
  }
  CTempDir dir;
  CFakeUserDialogs dialogs;
};

TEST_F(Mp3RecoveryTest, FilesCutMidFrameKeepEveryWholeFrameAndDecodeToTheTone) {
  // Twelve blocks of tone; the update falls due at the ninth, and the file is
  // taken as it is then (what a kill leaves), and once more after Close.
  std::uint64_t now = 0;
  CMp3File w(&dialogs, nullptr, [](std::uint32_t) {});
  w.SetModulePath(TOLLISK_MODULE_PATH);
  w.SetMonotonicClock([&now] { return now; });
  w.SetEncoderOptions(1, 128, 0, 1, 0, 0, 0);
  ASSERT_EQ(w.Open(dir.Path()), 1);
  QByteArray killed;
  for (int i = 0; i < 12; ++i) {
    if (i == 8) now = CSoundFile::kUpdateIntervalMs;
    auto pcm = Tone(i * kBlockFrames, kBlockFrames);
    ASSERT_EQ(w.Write(pcm.data(), 44100), 1);
    if (i == 8) killed = ReadAll(w.GetFileName());
  }
  ASSERT_EQ(w.Close(), 1);
  const QByteArray finished = ReadAll(w.GetFileName());

  // The flush handed the file about 2.25 s of frames. The encoder's output
  // need not end on a frame boundary (a frame's slot may wait for the sound
  // of later frames), so the last frame may be partial even then.
  const std::vector<qsizetype> frames = FrameStarts(killed);
  ASSERT_GT(frames.size(), 70u);

  struct Case {
    const char* name;
    QByteArray bytes;
    qint64 wholeFrames;  // -1: not repairable
  };
  const qsizetype f40 = frames[40];
  const Case cases[] = {
      {"as the kill left it", killed, static_cast<qint64>(frames.size())},
      {"at a frame boundary", killed.left(frames[50]), 50},
      {"one byte into a frame", killed.left(f40 + 1), 40},
      {"in the middle of a frame", killed.left(f40 + ParseHeader(killed, f40).length / 2), 40},
      {"three bytes into a frame header", killed.left(f40 + 3), 40},
      {"inside the first frame", killed.left(frames[1] - 1), -1},
      {"finished by its writer", finished, static_cast<qint64>(FrameStarts(finished).size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = Bytes(c.bytes);
    CRepairPlan plan;
    EXPECT_EQ(IdentifyRecording(bytes.data(), bytes.size()), RecordingKind::kMp3);
    if (c.wholeFrames < 0) {
      EXPECT_EQ(PlanMp3Repair(bytes.data(), bytes.size(), &plan), 0);
      EXPECT_EQ(RepairMp3Bytes(&bytes), 0);
      EXPECT_EQ(bytes, Bytes(c.bytes));
      continue;
    }
    ASSERT_EQ(PlanMp3Repair(bytes.data(), bytes.size(), &plan), 1);
    EXPECT_EQ(plan.mp3Frames, static_cast<std::uint64_t>(c.wholeFrames));
    ASSERT_EQ(RepairMp3Bytes(&bytes), 1);
    EXPECT_EQ(plan.unchanged, bytes.size() == static_cast<std::size_t>(c.bytes.size()) ? 1 : 0);
    // A prefix of the file: frames are only ever cut off, never changed.
    ASSERT_LE(bytes.size(), static_cast<std::size_t>(c.bytes.size()));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), Bytes(c.bytes).begin()));
    EXPECT_EQ(FrameStarts(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())))
                  .size(),
              static_cast<std::size_t>(c.wholeFrames));

    const std::string mp3 = dir.File("repaired.mp3"), wav = dir.File("repaired.wav");
    QFile out(QString::fromStdString(mp3));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    out.close();
    const qint64 decoded = DecodedFrames(mp3, wav, 2);
    if (plan.unchanged && c.bytes == finished) {
      // With its Info tag the decoder knows the exact length: every block.
      EXPECT_EQ(decoded, 12 * kBlockFrames - g_stagedBytes / 4);
    } else {
      // Without it, each whole frame decodes to its 1152 samples (the first
      // holds the tag's place and decodes to silence).
      EXPECT_EQ(decoded, c.wholeFrames * kMpgeFrameSamples);
    }
    EXPECT_NEAR(RoughFrequency(wav), 440, 10);
  }
}

}  // namespace
