// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/WavFormat.h"

#include "support/WavTestFiles.h"

#include <gtest/gtest.h>
#include <utility>

namespace {

// An index past a table's end or below zero reads as index 0 does: 4, -1 and 0x7FFFFFFF all give
// 44100 Hz, 16 bits, 2 channels.
TEST(WavFormat, SettingIndexesMapToFormatValues) {
  struct Case {
    std::int32_t index;
    int rate, bits, channels;
  };
  // Each index goes through three separate mappings with different ranges. Index 2 still picks a
  // rate of its own, 11025, but gives the same depth and channels as index 0.
  const Case cases[] = {
      {0, 44100, 16, 2}, {1, 22050, 8, 1},   {2, 11025, 16, 2},          {3, 48000, 16, 2},
      {4, 44100, 16, 2}, {-1, 44100, 16, 2}, {0x7FFFFFFF, 44100, 16, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WavFreqToRate(c.index), c.rate) << c.index;
    EXPECT_EQ(WavBitDepthToBits(c.index), c.bits) << c.index;
    EXPECT_EQ(WavChannelToChannels(c.index), c.channels) << c.index;
  }
}

TEST(WavFormat, SampleRulesTruncateAndShift) {
  // The mean rounds toward zero: -3 and 0 give -1.5, so -1, where an arithmetic shift would give
  // -2. Two samples of 32767 add up to 65534, so the sum needs more than 16 bits.
  const std::pair<std::pair<int, int>, int> mono[] = {
      {{-3, 0}, -1}, {{3, 0}, 1},  {{32767, 32767}, 32767}, {{-32768, -32768}, -32768},
      {{-1, 0}, 0},  {{1, -2}, 0}, {{-32768, 32767}, 0},    {{-5, -4}, -4},
  };
  for (const auto& [in, out] : mono) {
    EXPECT_EQ(MixMonoSample(static_cast<std::int16_t>(in.first), static_cast<std::int16_t>(in.second)), out)
        << in.first << "," << in.second;
  }
  // Depth reduction rounds down instead, then adds 128: -1 >> 8 is -1, giving 127, while -1 / 256
  // would give 128. Likewise -257 becomes -2, then 126.
  const std::pair<int, int> eight[] = {
      {-32768, 0}, {-257, 126}, {-256, 127}, {-1, 127}, {0, 128}, {255, 128}, {256, 129}, {32767, 255},
  };
  for (const auto& [in, out] : eight) EXPECT_EQ(EightBitSample(static_cast<std::int16_t>(in)), out) << in;
}

// Eight capture frames chosen so that every stage and their order show.
std::vector<std::uint8_t> Fixture() {
  // Each pair is left, right and takes 4 bytes, 32 in all. The last two pairs each sum to -1, so
  // they average to 0 although their 8-bit halves differ.
  const int frames[8][2] = {{-3, 0},  {3, 0},  {32767, 32767}, {-32768, -32768},
                            {511, 1}, {-1, 0}, {256, -257},    {255, -256}};
  std::vector<std::uint8_t> b;
  for (const auto& f : frames) {
    PutSample(b, static_cast<std::int16_t>(f[0]));
    PutSample(b, static_cast<std::int16_t>(f[1]));
  }
  return b;
}

std::vector<std::uint8_t> Samples16(std::initializer_list<int> values) {
  std::vector<std::uint8_t> b;
  for (int v : values) PutSample(b, static_cast<std::int16_t>(v));
  return b;
}

TEST(WavFormat, ConversionRunsRateThenChannelsThenDepth) {
  struct Case {
    int rate, bits, channels;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {44100, 16, 2, Fixture()},
      {22050, 16, 2, Samples16({-3, 0, 32767, 32767, 511, 1, 256, -257})},  // frames 0 2 4 6
      {11025, 16, 2, Samples16({-3, 0, 511, 1})},                           // frames 0 4
      {44100, 16, 1, Samples16({-1, 1, 32767, -32768, 256, 0, 0, 0})},
      {22050, 16, 1, Samples16({-1, 32767, 256, 0})},
      {44100, 8, 2, {127, 128, 128, 128, 255, 255, 0, 0, 129, 128, 127, 128, 129, 126, 128, 127}},
      {11025, 8, 2, {127, 128, 129, 128}},
      // Averaged first, then reduced: (511 + 1) / 2 = 256 -> 129, where
      // reducing first would give (129 + 128) / 2 = 128.
      {44100, 8, 1, {127, 128, 255, 0, 129, 128, 128, 128}},
      {22050, 8, 1, {127, 255, 129, 128}},
      {11025, 8, 1, {127, 129}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits " << c.channels << " ch");
    const auto in = Fixture();
    // No expected byte is 0xEE, so a returned length that covers unwritten bytes shows up in the
    // comparison.
    std::vector<std::uint8_t> out(in.size(), 0xEE);
    // The arguments run channels, bits, rate, the reverse of Case. All three are plain integers,
    // so a swap would still compile.
    const std::size_t n = ConvertCaptureSound(in.data(), in.size(), c.channels, c.bits, c.rate, out.data());
    out.resize(n);
    EXPECT_EQ(out, c.expected);
    // In place gives the same: no stage overtakes what it reads.
    auto inPlace = Fixture();
    // The conversion runs while the argument is evaluated, so the vector is cut only after the
    // output is in it.
    inPlace.resize(ConvertCaptureSound(inPlace.data(), inPlace.size(), c.channels, c.bits, c.rate, inPlace.data()));
    EXPECT_EQ(inPlace, c.expected);
  }
}

TEST(WavFormat, EveryCallDropsFramesFromItsOwnFirstFrame) {
  const auto in = Fixture();
  std::vector<std::uint8_t> out(16);
  // Two calls of three frames each keep frames 0 and 3; one call over all six
  // would keep 0, 2 and 4. Nothing carries over from the first call.
  ASSERT_EQ(ConvertCaptureSound(in.data(), 12, 2, 16, 22050, out.data()), 4u);
  // Byte 12 is where frame 3 starts, and the first call's 4 output bytes set the offset here.
  ASSERT_EQ(ConvertCaptureSound(in.data() + 12, 12, 2, 16, 22050, out.data() + 4), 4u);
  out.resize(8);
  EXPECT_EQ(out, Samples16({-3, 0, -32768, -32768}));
  // Whole steps only: three frames at a step of four keep none, four keep
  // one; a trailing part of a frame is not sound.
  EXPECT_EQ(ConvertCaptureSound(in.data(), 12, 1, 8, 11025, out.data()), 0u);
  EXPECT_EQ(ConvertCaptureSound(in.data(), 16, 1, 8, 11025, out.data()), 1u);
  // Six bytes are one and a half frames, so one mono sample of 2 bytes comes out.
  EXPECT_EQ(ConvertCaptureSound(in.data(), 6, 1, 16, 44100, out.data()), 2u);
  EXPECT_EQ(ConvertCaptureSound(in.data(), 3, 2, 16, 22050, out.data()), 0u);
}

TEST(WavFormat, OnlyTheSixteenFormatsAreSupported) {
  // Sixteen matches 2 channel counts x 2 depths x 4 rates. The sum checks how many combinations
  // pass, not which.
  int supported = 0;
  for (int ch : {0, 1, 2, 3})
    for (int bits : {0, 8, 12, 16, 24})
      for (int rate : {0, 8000, 11025, 22050, 44100, 48000, 96000}) supported += IsSupportedWavFormat(ch, bits, rate);
  EXPECT_EQ(supported, 16);
  // Four bytes cannot hold the 32-byte fixture converted at full rate, so these calls rely on
  // being refused before output is written.
  std::uint8_t out[4] = {};
  const auto in = Fixture();
  EXPECT_EQ(ConvertCaptureSound(in.data(), in.size(), 2, 16, 0, out), 0u);
  EXPECT_EQ(ConvertCaptureSound(in.data(), in.size(), 3, 16, 44100, out), 0u);
}

}  // namespace
