// SPDX-License-Identifier: GPL-3.0-or-later
#include "ring/PauseRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// One character a block, oldest first: '#' sound (-20 dB), '.' silence,
// '-' noise just under the floor, '+' noise just over it.
std::vector<float> Levels(const std::string& blocks) {
  std::vector<float> levels;
  for (char c : blocks) {
    switch (c) {
      case '#': levels.push_back(-20.0f); break;
      // Half a decibel to either side of the constant keeps '-' and '+' straddling the floor even
      // if its value is changed.
      case '-': levels.push_back(ring::kQuietFloorDb - 0.5f); break;
      case '+': levels.push_back(ring::kQuietFloorDb + 0.5f); break;
      // Any character other than the three above counts as silence, so a mistyped one shortens or
      // lengthens a pause without an error.
      default: levels.push_back(ring::kSilenceDb); break;
    }
  }
  return levels;
}

// One ring content and the block its take must begin at; a start of 0 means that no pause
// qualified and the whole ring is kept.
struct PauseCase {
  const char* name;
  const char* blocks;
  std::uint32_t pauseBlocks;
  std::uint32_t start;  // offset from the oldest block
};

// A pause qualifies only if sound follows it. In "####......####" the quiet blocks are 4 to 9 and
// sound resumes at 10, so the take starts at 9, keeping one quiet block ahead of the sound. In
// "##......###........." the longer quiet at the end has no sound after it, so the pause at 2 to 7
// decides and the start is 7.
TEST(PauseRuleTest, TakeBeginsOneBlockBeforeTheSoundAfterTheLatestPause) {
  const PauseCase cases[] = {
      {"pauses shorter than asked: the whole ring", "####...####...####", 4, 0},
      {"one pause long enough", "####......####", 4, 9},
      {"exactly the asked length counts", "####....####", 4, 7},
      {"one block short does not", "####...####", 4, 0},
      {"the latest of two long pauses", "##.....##.....##", 4, 13},
      {"a long pause, then a short one: the long one", "##......##..##", 4, 7},
      {"a continuous tone: the whole ring", "################", 4, 0},
      {"silence only: the whole ring", "................", 4, 0},
      {"no blocks at all", "", 4, 0},
      {"quiet after the last sound stays in the take", "##......###.........", 4, 7},
      {"noise just under the floor is a pause", "###------###", 4, 8},
      {"noise just over the floor is sound", "###++++++###", 4, 0},
      {"a pause at the ring's oldest end", "......####", 4, 5},
      {"a pause at the oldest end shorter than asked", "...####", 4, 0},
      {"sound in the newest block alone", "##.....#", 4, 6},
      {"a one-block pause with pauseBlocks 1", "##.##", 1, 2},
  };
  for (const PauseCase& c : cases) {
    const std::vector<float> levels = Levels(c.blocks);
    EXPECT_EQ(ring::StartAfterLastPause(levels, c.pauseBlocks), c.start) << c.name;
  }
}

// Every pause the picture shades is one the take's start could follow: the
// same cases give the same latest pause, and shorter quiet or the quiet after
// the last sound is no pause.
TEST(PauseRuleTest, ThePausesAreTheRunsTheTakeStartCouldFollow) {
  using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const struct {
    const char* name;
    const char* blocks;
    std::uint32_t pauseBlocks;
    Runs pauses;
  } cases[] = {
      {"two long pauses", "##.....##.....##", 4, {{2, 7}, {9, 14}}},
      {"a short one is none", "##......##..##", 4, {{2, 8}}},
      {"at the oldest end", "......####", 4, {{0, 6}}},
      {"the quiet after the last sound is none", "##......###.........", 4, {{2, 8}}},
      {"noise under the floor", "###------###", 4, {{3, 9}}},
      {"silence only", "................", 4, {}},
      {"no blocks", "", 4, {}},
  };
  for (const auto& c : cases) {
    const std::vector<float> levels = Levels(c.blocks);
    const Runs pauses = ring::Pauses(levels, c.pauseBlocks);
    EXPECT_EQ(pauses, c.pauses) << c.name;
    if (!pauses.empty()) {
      EXPECT_EQ(pauses.back().second - 1, ring::StartAfterLastPause(levels, c.pauseBlocks)) << c.name;
    }
  }
}

// Blocks last a quarter of a second: 2.1 s is 8.4 blocks and becomes 9. Zero and negative lengths
// still give 1, so a pause is never zero blocks long.
TEST(PauseRuleTest, PauseSecondsBecomeWholeBlocksRoundedUp) {
  const struct {
    double seconds;
    std::uint32_t blocks;
  } cases[] = {{0.5, 2}, {2, 8}, {2.1, 9}, {30, 120}, {0.1, 1}, {0, 1}, {-3, 1}};
  for (const auto& c : cases) EXPECT_EQ(ring::PauseBlocks(c.seconds), c.blocks) << c.seconds;
}

TEST(PauseRuleTest, BlockLevelIsRmsInDbBelowFullScale) {
  std::vector<std::int16_t> samples(22050);
  // All-zero samples have no finite level in decibels, so the exact silence constant is expected,
  // as it is for no samples at all.
  EXPECT_EQ(ring::BlockLevelDb(samples.data(), samples.size()), ring::kSilenceDb);
  EXPECT_EQ(ring::BlockLevelDb(nullptr, 0), ring::kSilenceDb);
  // A sine of amplitude A has an RMS of A / sqrt(2): at half scale, -9.03 dB.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * M_PI * 440 * double(i) / 44100)));
  // 22050 samples hold exactly 220 periods of the sine, so no partial period shifts the RMS.
  EXPECT_NEAR(ring::BlockLevelDb(samples.data(), samples.size()), -9.03, 0.05);
  // Hiss of +-100 units (about -50 dBFS) is under the floor; +-400 (-38 dBFS) is not.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i % 2 ? 100 : -100);
  // With alternating signs the RMS equals the amplitude: 20 * log10(100 / 32768) is about -50.3
  // dB.
  EXPECT_LT(ring::BlockLevelDb(samples.data(), samples.size()), ring::kQuietFloorDb);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i % 2 ? 400 : -400);
  EXPECT_GT(ring::BlockLevelDb(samples.data(), samples.size()), ring::kQuietFloorDb);
}

}  // namespace
