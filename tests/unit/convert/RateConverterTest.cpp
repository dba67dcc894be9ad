// SPDX-License-Identifier: GPL-3.0-or-later
// The rate converter: the exact length of what a stream gives, however it is
// handed over; a tone keeps its pitch and runs on across block seams; silence
// stays silence and full scale clips rather than wraps; misuse is refused.

#include "convert/CRateConverter.h"
#include "format/CaptureFormat.h"
#include "support/SineCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct RatePair {
  std::uint32_t from, to;
};
constexpr RatePair kPairs[] = {{44100, 48000}, {48000, 44100}, {44100, 44100}};

std::string Name(const RatePair& p) { return std::to_string(p.from) + " -> " + std::to_string(p.to); }

// Stereo frames of a sine: full `amplitude` on the left, half on the right,
// so a mix-up of the channels shows.
std::vector<std::int16_t> Sine(std::uint32_t rate, std::size_t frames, double hz, double amplitude) {
  std::vector<std::int16_t> s(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * M_PI * hz * double(i) / rate);
    s[2 * i] = static_cast<std::int16_t>(std::lround(v));
    s[2 * i + 1] = static_cast<std::int16_t>(std::lround(v / 2));
  }
  return s;
}

// Converts `in` handed over `split` frames at a time (0: in one piece).
std::vector<char> ConvertStream(CRateConverter& conv, const RatePair& p, const std::vector<std::int16_t>& in,
                                std::size_t split) {
  std::vector<char> out;
  EXPECT_EQ(conv.Begin(p.from, p.to), 1);
  // An empty hand-over, as a reader's first look at a ring may make, is no end.
  EXPECT_EQ(conv.Convert(nullptr, 0, &out), 1);
  const std::size_t frames = in.size() / 2;
  const std::size_t step = split ? split : std::max<std::size_t>(frames, 1);
  for (std::size_t at = 0; at < frames; at += step) {
    const std::size_t n = std::min(step, frames - at);
    EXPECT_EQ(conv.Convert(in.data() + 2 * at, static_cast<std::uint32_t>(n * 4), &out), 1);
  }
  EXPECT_EQ(conv.Finish(&out), 1);
  return out;
}

std::vector<std::int16_t> Samples(const std::vector<char>& bytes) {
  std::vector<std::int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// One channel of interleaved stereo.
std::vector<std::int16_t> Channel(const std::vector<std::int16_t>& s, unsigned channel) {
  std::vector<std::int16_t> c(s.size() / 2);
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = s[2 * i + channel];
  return c;
}

TEST(RateConverter, GivesRoundedLengthAndTheSameSamplesHoweverTheStreamIsSplit) {
  // 80 frames at 48 kHz make 73.5 at 44.1 kHz: a half, which rounds up.
  const std::size_t lengths[] = {0, 1, 7, 80, 147, 160, 11025, 12000, 12001, 3 * 12000 + 5};
  for (const RatePair& p : kPairs) {
    CRateConverter conv;
    const std::size_t splits[] = {0, CaptureBlockBytesAt(p.from) / 4, 997, 1};
    for (std::size_t frames : lengths) {
      const auto in = Sine(p.from, frames, 1000, 12000);
      const auto expected = static_cast<std::size_t>(std::floor(double(frames) * p.to / p.from + 0.5));
      EXPECT_EQ(CRateConverter::OutputFrames(frames, p.from, p.to), expected) << Name(p) << ", " << frames;
      std::vector<char> whole;
      for (std::size_t split : splits) {
        SCOPED_TRACE(Name(p) + ", " + std::to_string(frames) + " frames, split " + std::to_string(split));
        const std::vector<char> out = ConvertStream(conv, p, in, split);
        EXPECT_EQ(out.size(), expected * 4);
        if (split == 0) whole = out;
        else EXPECT_TRUE(out == whole) << "the samples differ from the stream converted in one piece";
      }
    }
  }
}

TEST(RateConverter, QuarterSecondBlocksConvertToQuarterSecondBlocks) {
  for (const RatePair& p : kPairs) {
    SCOPED_TRACE(Name(p));
    CRateConverter conv;
    ASSERT_EQ(conv.Begin(p.from, p.to), 1);
    const std::vector<char> block(CaptureBlockBytesAt(p.from), 0);
    std::vector<char> out;
    const int blocks = 40;
    for (int i = 0; i < blocks; ++i) ASSERT_EQ(conv.Convert(block.data(), std::uint32_t(block.size()), &out), 1);
    ASSERT_EQ(conv.Finish(&out), 1);
    EXPECT_EQ(out.size(), std::size_t{blocks} * CaptureBlockBytesAt(p.to));
  }
}

TEST(RateConverter, ASineKeepsItsPitchAndRunsOnAcrossBlockSeams) {
  const double hz = 1000;
  for (const RatePair& p : kPairs) {
    SCOPED_TRACE(Name(p));
    CRateConverter conv;
    const auto in = Sine(p.from, 2 * p.from, hz, 20000);
    const auto out = Samples(ConvertStream(conv, p, in, CaptureBlockBytesAt(p.from) / 4));
    // The stream's own start and end are a tone starting and stopping: the
    // filter rings there. Every block seam lies in between.
    const std::size_t margin = p.to / 20;
    const std::vector<std::int16_t> inner(out.begin() + 2 * margin, out.end() - 2 * margin);
    for (unsigned channel : {0u, 1u}) {
      const tone::PhaseReport r = tone::CheckPhase(inner, 2, channel, hz, p.to);
      EXPECT_TRUE(r.jumps.empty()) << "channel " << channel << ": " << r.jumps.size() << " jumps, the first at "
                                   << (r.jumps.empty() ? 0 : r.jumps[0] + margin);
      EXPECT_NEAR(r.amplitude, channel ? 10000 : 20000, 100) << "channel " << channel;
    }
    // The pitch by the rising zero crossings, placed between samples.
    const auto left = Channel(inner, 0);
    double first = -1, last = -1;
    int rises = 0;
    for (std::size_t i = 1; i < left.size(); ++i) {
      if (left[i - 1] >= 0 || left[i] < 0) continue;
      const double at = double(i - 1) + double(-left[i - 1]) / double(left[i] - left[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++rises;
    }
    ASSERT_GT(rises, 100);
    EXPECT_NEAR((rises - 1) / ((last - first) / p.to), hz, 0.05);
  }
}

TEST(RateConverter, SilenceStaysSilence) {
  for (const RatePair& p : kPairs) {
    SCOPED_TRACE(Name(p));
    CRateConverter conv;
    const std::vector<std::int16_t> in(2 * p.from, 0);
    const auto out = Samples(ConvertStream(conv, p, in, CaptureBlockBytesAt(p.from) / 4));
    ASSERT_EQ(out.size(), 2 * std::size_t{p.to});
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), std::ptrdiff_t(out.size()));
  }
}

TEST(RateConverter, FullScaleClipsAndNeverWrapsAround) {
  for (const RatePair& p : kPairs) {
    SCOPED_TRACE(Name(p));
    CRateConverter conv;
    // A full-scale sine: its peaks between the samples lie just past full
    // scale. A wrap would turn a peak into the opposite extreme.
    const std::size_t frames = p.from;
    const auto sine = Samples(ConvertStream(conv, p, Sine(p.from, frames, 1000, 32767), 0));
    double worst = 0;
    for (std::size_t i = p.to / 100; i + p.to / 100 < sine.size() / 2; ++i) {
      const double ideal = 32767 * std::sin(2 * M_PI * 1000 * double(i) / p.to);
      worst = std::max(worst, std::abs(sine[2 * i] - ideal));
    }
    EXPECT_LT(worst, 64) << "the largest difference from the ideal full-scale sine";
    // A full-scale square of 441 Hz: the filter overshoots by a tenth at every
    // edge. Away from the edges the sign must be the square's.
    std::vector<std::int16_t> square(frames * 2);
    const double period = p.from / 441.0;
    for (std::size_t i = 0; i < frames; ++i) {
      const bool high = std::fmod(double(i), period) < period / 2;
      square[2 * i] = square[2 * i + 1] = high ? 32767 : -32768;
    }
    const auto out = Samples(ConvertStream(conv, p, square, CaptureBlockBytesAt(p.from) / 4));
    int wrong = 0;
    for (std::size_t i = 0; i < out.size() / 2; ++i) {
      const double t = double(i) * p.from / p.to;  // in input frames
      const double phase = std::fmod(t, period);
      const double fromEdge = std::min({phase, std::abs(phase - period / 2), period - phase});
      if (fromEdge < 1.5 || t > double(frames) - period) continue;
      const bool high = phase < period / 2;
      for (unsigned c : {0u, 1u}) wrong += high ? out[2 * i + c] < 16384 : out[2 * i + c] > -16384;
    }
    EXPECT_EQ(wrong, 0) << "samples of the square on the wrong side";
  }
}

TEST(RateConverter, RefusesMisuseAndBeginsAfreshAfterwards) {
  const std::vector<std::int16_t> in = Sine(44100, 11025, 1000, 12000);
  std::vector<char> out;
  const auto half = static_cast<std::uint32_t>(in.size() / 4 * 4);  // 5512 frames
  struct Case {
    const char* what;
    bool begun;  // half a stream runs first
    int (*steps)(CRateConverter&, const std::vector<std::int16_t>&, std::vector<char>*);
  } cases[] = {
      {"Convert before Begin", false, [](CRateConverter& c, const auto& s, auto* o) { return c.Convert(s.data(), 4, o); }},
      {"Finish before Begin", false, [](CRateConverter& c, const auto&, auto* o) { return c.Finish(o); }},
      {"no input rate", true, [](CRateConverter& c, const auto&, auto*) { return c.Begin(0, 48000); }},
      {"no output rate", true, [](CRateConverter& c, const auto&, auto*) { return c.Begin(44100, 0); }},
      {"a part frame, then whole ones", true,
       [](CRateConverter& c, const auto& s, auto* o) {
         if (!c.Begin(44100, 48000)) return 2;
         return c.Convert(s.data(), 6, o) + c.Convert(s.data(), 8, o);
       }},
      {"no input", true, [](CRateConverter& c, const auto&, auto* o) { return c.Begin(44100, 48000) + c.Convert(nullptr, 4, o) - 1; }},
      {"no output", true,
       [](CRateConverter& c, const auto& s, auto*) { return c.Begin(48000, 44100) + c.Convert(s.data(), 4, nullptr) - 1; }},
      {"Convert after Finish", true,
       [](CRateConverter& c, const auto& s, auto* o) {
         if (!c.Begin(44100, 48000) || !c.Finish(o)) return 2;
         return c.Convert(s.data(), 4, o) + c.Finish(o);
       }},
  };
  CRateConverter fresh;
  const std::vector<char> expected = ConvertStream(fresh, {44100, 48000}, in, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRateConverter conv;
    // Half a stream, never finished: what a refusal or a new Begin drops
    // must not reach the next stream.
    if (c.begun) {
      ASSERT_EQ(conv.Begin(44100, 48000), 1);
      ASSERT_EQ(conv.Convert(in.data(), half, &out), 1);
    }
    EXPECT_EQ(c.steps(conv, in, &out), 0);
    EXPECT_TRUE(ConvertStream(conv, {44100, 48000}, in, 0) == expected) << "the next stream differs from a fresh one";
  }
}

TEST(RateConverter, CountsARunOfMixedRatesOneRateAtATime) {
  struct Case {
    std::vector<std::uint32_t> rates;
    std::uint32_t to;
    std::uint64_t bytes;
  } cases[] = {
      {{}, 48000, 0},
      {{44100, 44100, 48000, 48000, 48000, 44100}, 48000, 6 * 48000},
      {{48000, 44100, 44100, 48000}, 44100, 4 * 44100},
      // A quarter second is 5512.5 frames at 22050 Hz: a block alone rounds
      // up, three in one stream make 16537.5, not three times 5513.
      {{44100, 48000, 44100, 44100, 44100}, 22050, (5513 + 5513 + 16538) * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rates.size() << " blocks to " << c.to);
    EXPECT_EQ(CRateConverter::OutputBytesOfBlocks(c.rates, c.to), c.bytes);
    // What a reader gets that begins a new stream wherever the rate changes.
    CRateConverter conv;
    std::vector<char> out;
    for (std::size_t i = 0; i < c.rates.size(); ++i) {
      if (i == 0 || c.rates[i] != c.rates[i - 1]) {
        if (i > 0) {
          ASSERT_EQ(conv.Finish(&out), 1);
        }
        ASSERT_EQ(conv.Begin(c.rates[i], c.to), 1);
      }
      const auto block = Sine(c.rates[i], CaptureBlockBytesAt(c.rates[i]) / 4, 1000, 12000);
      ASSERT_EQ(conv.Convert(block.data(), CaptureBlockBytesAt(c.rates[i]), &out), 1);
    }
    if (!c.rates.empty()) {
      ASSERT_EQ(conv.Finish(&out), 1);
    }
    EXPECT_EQ(out.size(), c.bytes);
  }
}

}  // namespace
