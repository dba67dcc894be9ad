// SPDX-License-Identifier: GPL-3.0-or-later
// Each encoder option seen in the file it makes, against the same input with
// the option changed: the VBR minimum in the smallest frame's bitrate, the
// VBR quality in the average bitrate, the low-pass filter in the decoded
// spectrum above its cut-off, psychoacoustics in the bytes.

#include "Mp3TestSupport.h"
#include "support/FakeUserDialogs.h"
#include "support/TempDir.h"
#include "writers/CMp3File.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace mp3test;

constexpr int kBlocks = 16;  // four seconds
constexpr int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};

struct Options {
  std::int32_t mode = 1, bitRate = 128, emphasis = 0, psycho = 1, lowPass = 0, vbr = 0, vbrQuality = 0;
};

// Sample frame k of a signal, left and right.
using Signal = std::function<std::pair<std::int16_t, std::int16_t>(std::int64_t k)>;

// Full-band noise over a tone: content up to 22 kHz for every option to act on.
std::pair<std::int16_t, std::int16_t> NoisyTone(std::int64_t k) {
  auto x = static_cast<std::uint32_t>(k) * 2654435761u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  const double tone = 6000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(k) / 44100.0);
  const int l = static_cast<int>(x & 0x1FFF) - 4096, r = static_cast<int>((x >> 16) & 0x1FFF) - 4096;
  return {static_cast<std::int16_t>(tone + l), static_cast<std::int16_t>(tone + r)};
}

// A quiet tone: easy to encode, so VBR goes as low as it is let.
std::pair<std::int16_t, std::int16_t> QuietTone(std::int64_t k) {
  const auto v =
      static_cast<std::int16_t>(std::lround(200.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(k) / 44100.0)));
  return {v, v};
}

class Mp3OptionsTest : public ::testing::Test {
 protected:
  QByteArray Record(const Options& o, const Signal& signal) {
    g_stagedBytes = 0;
    g_frameBytes = 0;
    CMp3File w(&dialogs, nullptr, [](std::uint32_t) {});
    w.SetModulePath(TOLLISK_MODULE_PATH);
    w.SetEncoderOptions(o.mode, o.bitRate, o.emphasis, o.psycho, o.lowPass, o.vbr, o.vbrQuality);
    if (w.Open(dir.Path()) != 1) return {};
    std::vector<std::int16_t> pcm(2 * 11025);
    for (int b = 0; b < kBlocks; ++b) {
      for (std::int64_t i = 0; i < 11025; ++i) {
        const auto [l, r] = signal(b * 11025 + i);
        pcm[static_cast<std::size_t>(2 * i)] = l;
        pcm[static_cast<std::size_t>(2 * i + 1)] = r;
      }
      if (w.Write(pcm.data(), 44100) != 1) return {};
    }
    if (w.Close() != 1) return {};
    return ReadAll(w.GetFileName());
  }

  // The bitrates of the audio frames, the VBR header frame left out.
  static std::vector<int> FrameKbps(const QByteArray& data) {
    std::vector<int> kbps;
    qsizetype at = FirstFrameAt(data);
    for (bool first = true;; first = false) {
      const FrameHeader h = ParseHeader(data, at);
      if (!h.valid || h.length == 0) break;
      if (!first) kbps.push_back(kKbps[h.bitrateIndex]);
      at += h.length;
    }
    return kbps;
  }

  // The RMS amplitude sox finds above `hz` in the decoded file.
  double RmsAbove(const QByteArray& mp3, int hz, const char* name) {
    const std::string in = dir.File(std::string(name) + ".mp3"), out = dir.File(std::string(name) + ".wav");
    QFile f(QString::fromStdString(in));
    if (!f.open(QIODevice::WriteOnly) || f.write(mp3) != mp3.size()) return -1;
    f.close();
    if (RunTool("mpg123", {"-q", "-w", QString::fromStdString(out), QString::fromStdString(in)}) != 0) return -1;
    QByteArray stat;
    if (RunTool("sox", {QString::fromStdString(out), "-n", "sinc", QString::number(hz), "stat"}, &stat) != 0) return -1;
    const auto m = QRegularExpression(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))").match(QString::fromUtf8(stat));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
  }

  CTempDir dir;
  CFakeUserDialogs dialogs;
};

TEST_F(Mp3OptionsTest, TheSameInputAndOptionsMakeTheSameBytes) {
  // What makes every comparison below mean the option, not chance.
  const Options o;
  const QByteArray a = Record(o, NoisyTone), b = Record(o, NoisyTone);
  ASSERT_FALSE(a.isEmpty());
  EXPECT_EQ(a, b);
}

TEST_F(Mp3OptionsTest, TheVbrMinimumIsTheSmallestFramesBitrate) {
  for (int minimum : {32, 64, 128}) {
    SCOPED_TRACE(minimum);
    Options o;
    o.vbr = 1;
    o.vbrQuality = 9;
    o.bitRate = minimum;
    const auto kbps = FrameKbps(Record(o, QuietTone));
    ASSERT_GT(kbps.size(), 100u);
    EXPECT_EQ(*std::min_element(kbps.begin(), kbps.end()), minimum);
  }
}

TEST_F(Mp3OptionsTest, TheVbrQualityOrdersTheAverageBitrate) {
  std::vector<double> average;
  for (int quality : {0, 4, 9}) {
    Options o;
    o.vbr = 1;
    o.bitRate = 32;
    o.vbrQuality = quality;
    const auto kbps = FrameKbps(Record(o, NoisyTone));
    ASSERT_GT(kbps.size(), 100u) << quality;
    double sum = 0;
    for (int k : kbps) sum += k;
    average.push_back(sum / static_cast<double>(kbps.size()));
  }
  std::printf("[figure] VBR average kbps: quality 0 %.1f, 4 %.1f, 9 %.1f\n", average[0], average[1], average[2]);
  EXPECT_GT(average[0], average[1] * 1.1);
  EXPECT_GT(average[1], average[2] * 1.1);
}

TEST_F(Mp3OptionsTest, TheLowPassFilterRemovesWhatLiesAboveItsCutOffAtLowBitrates) {
  const struct {
    int kbps;
    bool filters;
  } cases[] = {{96, true}, {128, true}, {192, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kbps);
    Options off;
    off.bitRate = c.kbps;
    Options on = off;
    on.lowPass = 1;
    const QByteArray withFilter = Record(on, NoisyTone), without = Record(off, NoisyTone);
    ASSERT_FALSE(withFilter.isEmpty());
    if (!c.filters) {
      EXPECT_EQ(withFilter, without) << "above 128 kbps the box changes nothing";
      continue;
    }
    // LAME's cut-off for these bitrates lies below 17 kHz.
    const double filtered = RmsAbove(withFilter, 17500, "on"), open = RmsAbove(without, 17500, "off");
    std::printf("[figure] %d kbps: RMS above 17.5 kHz %.5f with the low-pass filter, %.5f without\n", c.kbps, filtered,
                open);
    ASSERT_GE(filtered, 0);
    ASSERT_GT(open, 0);
    EXPECT_LT(filtered, open / 4);
  }
}

TEST_F(Mp3OptionsTest, PsychoacousticsChangeTheBytesOfTheSameInput) {
  Options on;
  Options off = on;
  off.psycho = 0;
  const QByteArray a = Record(on, NoisyTone), b = Record(off, NoisyTone);
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  EXPECT_EQ(a.size(), b.size()) << "the same bitrate";
  // Past the header frame, the frames differ.
  const qsizetype first = FirstFrameAt(a) + ParseHeader(a, FirstFrameAt(a)).length;
  EXPECT_NE(a.mid(first), b.mid(first));
  qsizetype differing = 0;
  for (qsizetype i = first; i < a.size(); ++i) differing += a[i] != b[i];
  EXPECT_GT(differing, (a.size() - first) / 2) << "not a byte here and there";
}

}  // namespace
