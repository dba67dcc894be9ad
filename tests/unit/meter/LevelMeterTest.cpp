// SPDX-License-Identifier: GPL-3.0-or-later
// The level rule: the peak of a block, the level formula, the held peak and
// the advice posted to the main window.

#include "meter/CLevelMeter.h"
#include "meter/LevelRule.h"
#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the level meter from the bottom up: first the plain functions in level (block peak, level
// from peak, choice of advice), then a CLevelMeter fed block by block. ScalarPeak and the tables
// supply the expected values independently of the code under test. Scripted steps go through
// BlockAtLevel into ProcessBlock, and the advice that results is posted as Qt events to a
// CAdviceSink. Posted events wait in the queue, so processEvents has to run before the collected
// codes are compared. No meter is shared between cases, so no held peak or count carries over.
constexpr std::uint32_t kFullBlockSamples = 22050;

// Collects the advice codes posted to it.
class CAdviceSink : public QObject {
 public:
  // The type is tested before the static_cast, which checks nothing itself; events of other types
  // go on to QObject. A CMessageEvent with another message is taken as handled but not recorded,
  // so codes holds advice alone, in order of delivery.
  bool event(QEvent* e) override {
    if (e->type() != CMessageEvent::EventType()) return QObject::event(e);
    auto* m = static_cast<CMessageEvent*>(e);
    if (m->message == WM_VOLUME_ADVICE) {
      codes.push_back(static_cast<std::uint32_t>(m->wParam));
      lParams.push_back(m->lParam);
    }
    return true;
  }
  std::vector<std::uint32_t> codes;
  std::vector<LPARAM> lParams;
};

std::uint32_t ScalarPeak(const std::vector<std::int16_t>& s, std::size_t count) {
  std::uint32_t peak = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Widened to 32 bits before the sign is turned, because the magnitude of -32768 is 32768,
    // which an int16_t cannot hold.
    const std::int32_t v = s[i];
    const auto m = static_cast<std::uint32_t>(v < 0 ? -v : v);
    peak = m > peak ? m : peak;
  }
  return peak;
}

// The cases sit on both sides of a step and fit peak * 20 / 32767 rounded down: 1638 * 20 = 32760
// gives 0, 1639 * 20 = 32780 gives 1, and 20 is reached only from 32767 on.
TEST(LevelRule, LevelOfABlockFollowsItsLargestMagnitude) {
  struct Case {
    std::int16_t peakSample;
    std::uint32_t level;
  } cases[] = {
      {0, 0},      {1, 0},      {1638, 0},   {1639, 1},   {-1639, 1},   {3276, 1},   {3277, 2},    {24575, 14},
      {24576, 15}, {26213, 15}, {26214, 16}, {32766, 19}, {-32766, 19}, {32767, 20}, {-32767, 20}, {-32768, 20},
  };
  // The loud sample stands at the start, in the middle and in the last
  // samples that a vectorised loop handles apart, among quieter ones.
  const std::size_t positions[] = {0, 7, 11025, kFullBlockSamples - 17, kFullBlockSamples - 1};
  for (const Case& c : cases) {
    for (std::size_t at : positions) {
      std::vector<std::int16_t> block(kFullBlockSamples, static_cast<std::int16_t>(c.peakSample > 0 ? 1 : -1));
      // For a peak of 0 the filler of -1 would itself be the largest magnitude, so the whole block
      // is cleared.
      if (c.peakSample == 0) block.assign(kFullBlockSamples, 0);
      block[at] = c.peakSample;
      CLevelMeter meter;
      meter.ProcessBlock(block.data(), kFullBlockSamples);
      EXPECT_EQ(meter.GetLevel(), c.level) << "peak " << c.peakSample << " at " << at;
    }
    EXPECT_EQ(level::LevelFromPeak(static_cast<std::uint32_t>(c.peakSample < 0 ? -c.peakSample : c.peakSample)),
              c.level);
  }
  EXPECT_EQ(level::LevelFromPeak(32768), 20u);
}

TEST(LevelRule, BlockPeakAgreesWithAPlainLoopForEveryLengthAndOffset) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  // The 64 spare samples keep the longest count inside the vector at each offset: the last index
  // read is 2 + 22050 - 1 = 22051.
  std::vector<std::int16_t> data(kFullBlockSamples + 64);
  // A quarter of the range, -8192 to 8191, makes the -32768 set below the certain maximum wherever
  // it is in range.
  for (auto& s : data) s = static_cast<std::int16_t>(sample(random) / 4);
  data[5000] = -32768;  // only counts where 5000 is inside the range
  // With offset 0 a count of 5000 stops at index 4999 and misses the extreme, while 5001 takes it
  // in; with offset 1 a count of 5000 already reaches it. A loop running one sample short or long
  // would show a different peak here.
  for (std::size_t offset = 0; offset < 3; ++offset) {
    for (std::uint32_t count : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 33u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u, 5000u,
                                5001u, kFullBlockSamples - 1, kFullBlockSamples}) {
      std::vector<std::int16_t> part(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                     data.begin() + static_cast<std::ptrdiff_t>(offset + count));
      EXPECT_EQ(level::BlockPeak(data.data() + offset, count), ScalarPeak(part, count))
          << "offset " << offset << " count " << count;
    }
  }
  EXPECT_EQ(level::BlockPeak(nullptr, 0), 0u);
}

TEST(LevelRule, BlockPeakFindsTheExtremeInEveryLaneOfEveryStretchAndInTheTail) {
  // The loop takes 64 samples at a time in four groups of 16; a full block
  // leaves a tail of 34 for the plain loop.
  const std::uint32_t positions[] = {0, 15, 16, 31, 32, 47, 48, 63, 64, 100, 21951, 22015, 22016, 22030, 22049};
  const std::int16_t extremes[] = {-32768, 32767, -20001, 20001};
  // 21951 and 22015 are the last samples of a stretch (343 * 64 - 1 and 344 * 64 - 1), 22016 is
  // the first of the tail and 22049 the last of the block.
  for (const std::uint32_t at : positions) {
    for (const std::int16_t extreme : extremes) {
      std::vector<std::int16_t> data(kFullBlockSamples, 0);
      // The background runs from -100 to 99, far below the smallest extreme of 20001, so a missed
      // sample shows as a peak of 100.
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::int16_t>(i % 200) - 100;
      data[at] = extreme;
      const auto expected = static_cast<std::uint32_t>(std::abs(static_cast<int>(extreme)));
      EXPECT_EQ(level::BlockPeak(data.data(), kFullBlockSamples), expected) << "at " << at << " " << extreme;
    }
  }
}

// The rows fix an order of choice: a held peak of 0 gives none whatever the clipping, then a clip
// share above 5 % gives down, then a peak below 16 gives up. So 2 of 20 at peak 10 is 10 % and
// down, though the peak alone would ask for up.
TEST(LevelRule, AdviceChoiceAtTheEndOfAnInterval) {
  struct Case {
    std::uint32_t peakHold, clipBlocks, blocksSincePeak, advice;
  } cases[] = {
      {0, 0, 20, ADVICE_NONE},   {0, 20, 20, ADVICE_NONE},  // silence says nothing, whatever the count
      {20, 21, 20, ADVICE_DOWN}, {10, 2, 20, ADVICE_DOWN},
      {17, 3, 40, ADVICE_DOWN},  {10, 1, 20, ADVICE_UP},  // exactly 5 % is not more than 5 %
      {19, 1, 20, ADVICE_NONE},  {16, 0, 20, ADVICE_NONE},
      {15, 0, 20, ADVICE_UP},    {1, 0, 40, ADVICE_UP},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(level::ChooseAdvice(c.peakHold, c.clipBlocks, c.blocksSincePeak), c.advice)
        << c.peakHold << " " << c.clipBlocks << " " << c.blocksSincePeak;
  }
}

// A script of blocks (by level) and peak resets, the advice it posts and the
// state it leaves.
struct Step {
  int level;  // -1: ResetPeak
  int times;
};
// The advice lists the codes of the whole script in posting order; the four numbers after it are
// the meter's state once the last step is done.
struct Scenario {
  const char* name;
  bool adviceWindow;
  std::vector<Step> steps;
  std::vector<std::uint32_t> advice;
  std::uint32_t peakHold, level, clipBlocks, blocksSincePeak;
};

// Lies outside the levels 0 to 20, so a reset step cannot be taken for a block.
constexpr int kReset = -1;
constexpr std::uint32_t U = ADVICE_UP, D = ADVICE_DOWN, Z = ADVICE_NONE;

// A short block whose largest magnitude is the smallest of the level.
std::vector<std::int16_t> BlockAtLevel(int level) {
  // Adding 19 before dividing by 20 rounds up: level 1 gives 32786 / 20 = 1639, the first
  // magnitude that reaches it. Level 0 gives 0, which leaves the closing 3 as the largest sample,
  // so that block is quiet but not silent.
  const auto peak = static_cast<std::int16_t>((static_cast<std::uint32_t>(level) * 32767 + 19) / 20);
  return {0, static_cast<std::int16_t>(-peak / 2), peak, 3};
}

// A block louder than the held peak sets the count since the peak to 0; other blocks add 1 until
// the peak falls, and every 20th posts advice. While the peak is held at 20 even quiet blocks
// count as clipping, as does the one that set it: one block of 20 and 60 of level 0 give 61 clip
// blocks and three times down. Without an advice window the clip count stays 0 and the peak does
// not fall.
const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"20 silent blocks advise nothing", true, {{0, 20}}, {Z}, 0, 0, 0, 20},
      {"19 silent blocks are not yet an interval", true, {{0, 19}}, {}, 0, 0, 0, 19},
      {"a quiet peak asks for more", true, {{6, 1}, {0, 20}}, {U}, 6, 0, 0, 20},
      {"advice repeats every 20 blocks", true, {{6, 1}, {2, 60}}, {U, U, U}, 6, 2, 0, 60},
      {"held at 20 every advice is down", true, {{20, 1}, {0, 60}}, {D, D, D}, 20, 0, 61, 60},
      {"a loud peak without clipping needs nothing", true, {{17, 1}, {0, 20}}, {Z}, 17, 0, 0, 20},
      {"16 is loud enough", true, {{16, 1}, {0, 20}}, {Z}, 16, 0, 0, 20},
      {"15 is not", true, {{15, 1}, {0, 20}}, {U}, 15, 0, 0, 20},
      {"the held peak stays for 120 blocks", true, {{20, 1}, {0, 120}}, {D, D, D, D, D, D}, 20, 0, 121, 120},
      {"the 121st quiet block lowers it one level and clears both counts",
       true,
       {{20, 1}, {0, 121}},
       {D, D, D, D, D, D},
       19,
       0,
       0,
       0},
      {"after the fall the next advice follows 20 blocks later",
       true,
       {{20, 1}, {0, 121}, {0, 19}},
       {D, D, D, D, D, D},
       19,
       0,
       0,
       19},
      {"at 19 with the clip count cleared it is none", true, {{20, 1}, {0, 141}}, {D, D, D, D, D, D, Z}, 19, 0, 0, 20},
      {"it falls only on a quieter block", true, {{12, 1}, {12, 130}}, {U, U, U, U, U, U}, 12, 12, 0, 130},
      {"a block as loud as the peak counts towards the interval", true, {{10, 1}, {10, 20}}, {U}, 10, 10, 0, 20},
      {"new peaks every 10 blocks give no advice", true, {{1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}}, {}, 5, 5, 0, 9},
      {"reset at silence advises none at once", true, {{0, 5}, {kReset, 1}}, {Z}, 0, 0, 0, 0},
      {"reset restarts the peak from the current level",
       true,
       {{18, 1}, {3, 5}, {kReset, 1}, {0, 20}},
       {Z, U},
       3,
       0,
       0,
       20},
      {"after a reset at 20 the advice is down again",
       true,
       {{20, 1}, {kReset, 1}, {20, 40}},
       {Z, D, D},
       20,
       20,
       40,
       40},
      {"without an advice window only the level and the peak run", false, {{20, 1}, {0, 200}}, {}, 20, 0, 0, 200},
      {"without an advice window a reset posts nothing", false, {{20, 1}, {4, 3}, {kReset, 1}}, {}, 4, 4, 0, 0},
  };
  return scenarios;
}

TEST(LevelRule, HeldPeakAndAdviceFollowTheBlocks) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    // Declared before the meter, so it is destroyed after it and the address handed to the meter
    // stays valid for the meter's whole life.
    CAdviceSink sink;
    CLevelMeter meter;
    if (s.adviceWindow) meter.SetAdviceWindow(&sink);
    for (const Step& step : s.steps) {
      for (int i = 0; i < step.times; ++i) {
        if (step.level == kReset) {
          meter.ResetPeak();
        } else {
          const auto block = BlockAtLevel(step.level);
          meter.ProcessBlock(block.data(), static_cast<std::uint32_t>(block.size()));
          // Confirms that the made block has the level the script names, so a wrong input is not
          // mistaken for a wrong held peak.
          ASSERT_EQ(meter.GetLevel(), static_cast<std::uint32_t>(step.level));
        }
      }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.codes, s.advice);
    for (LPARAM l : sink.lParams) EXPECT_EQ(l, 0);
    EXPECT_EQ(meter.GetPeakHold(), s.peakHold);
    EXPECT_EQ(meter.GetLevel(), s.level);
    EXPECT_EQ(meter.GetClipBlocks(), s.clipBlocks);
    EXPECT_EQ(meter.GetBlocksSincePeak(), s.blocksSincePeak);
  }
}

TEST(LevelRule, TheSilentSampleOfAStopDropsTheLevelAndMayCompleteAnInterval) {
  CAdviceSink sink;
  CLevelMeter meter;
  meter.SetAdviceWindow(&sink);
  std::vector<std::int16_t> quiet(kFullBlockSamples, 500);  // level 0 but not silence
  for (int i = 0; i < 19; ++i) meter.ProcessBlock(quiet.data(), kFullBlockSamples);
  std::vector<std::int16_t> loud(kFullBlockSamples, 8000);
  // Would have been the 20th block of the interval, but being louder than the held 0 it starts the
  // count again. The 19 equally loud blocks after it are no new peaks and bring the count to 19.
  meter.ProcessBlock(loud.data(), kFullBlockSamples);  // level 4: a new peak
  for (int i = 0; i < 19; ++i) meter.ProcessBlock(loud.data(), kFullBlockSamples);
  QCoreApplication::processEvents();
  EXPECT_EQ(sink.codes, (std::vector<std::uint32_t>{}));
  const std::int16_t silence = 0;
  // A single sample counts as a whole block, here the 20th since the peak. The advice comes from
  // the held peak of 4, not from the new level of 0, which would have given none.
  meter.ProcessBlock(&silence, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(meter.GetLevel(), 0u);
  EXPECT_EQ(meter.GetPeakHold(), 4u);
  EXPECT_EQ(sink.codes, (std::vector<std::uint32_t>{ADVICE_UP}));
}

TEST(LevelRule, StartsAtZeroAndNeedsNoShownWindow) {
  CLevelMeter meter;
  EXPECT_EQ(meter.GetLevel(), 0u);
  EXPECT_EQ(meter.GetPeakHold(), 0u);
  EXPECT_EQ(meter.GetClipBlocks(), 0u);
  EXPECT_EQ(meter.GetBlocksSincePeak(), 0u);
  EXPECT_FALSE(meter.isVisible());
  // No expectation follows: the test is that the call returns with no window set.
  meter.ResetPeak();  // no advice window: nothing to post to
}

}  // namespace
