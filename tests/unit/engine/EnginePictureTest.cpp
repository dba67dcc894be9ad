// SPDX-License-Identifier: GPL-3.0-or-later
// What a picture of the past draws from: each block's level and clock time,
// oldest first, where a take started now would begin, and a take that begins
// at a block chosen in the picture.

#include "EngineFixture.h"

#include "ring/PauseRule.h"

namespace enginetest {
namespace {

constexpr std::int64_t kT0 = 1767400000000;

class EnginePicture : public EngineTest {
 protected:
  // Arrivals of one amplitude each; the wall clock moves a block per arrival.
  // stepMs: how far the clock moves between arrivals (0: handed back together).
  void ArriveLevels(const std::vector<std::int16_t>& amplitudes, std::int64_t stepMs = 250) {
    for (std::int16_t a : amplitudes) {
      std::vector<std::int16_t> samples(Block() / 2, a);
      now += stepMs;
      const int before = host.handled;
      ASSERT_NE(dev->ReturnNext(samples.data(), Block(), Block()), nullptr);
      ASSERT_TRUE(PumpUntil([&] { return host.handled > before; }));
    }
  }
  void StartClocked(std::uint32_t seconds) {
    Start(seconds);
    engine->SetWallClock([this] { return now; });
  }
  float LevelOf(std::int16_t amplitude) const {
    const std::vector<std::int16_t> samples(Block() / 2, amplitude);
    return ring::BlockLevelDb(samples.data(), samples.size());
  }
  std::int64_t now = kT0;
};

// Loud, a pause of six quiet blocks, loud, quiet: every block's level and
// clock time as it arrived, oldest first, and the take's start one block
// before the sound after the pause. Once the ring has wrapped, the picture
// still begins at the oldest block it holds, and its number says which.
TEST_P(EnginePicture, EachBlockHasItsLevelAndClockTimeAndTheTakeStartIsThePauseRules) {
  StartClocked(10);  // 40 blocks, 32 held
  host.pauseSeconds = 1;
  std::vector<std::int16_t> amplitudes;
  for (auto [amplitude, count] : {std::pair{8000, 10}, {0, 6}, {2000, 5}, {0, 3}})
    amplitudes.insert(amplitudes.end(), count, static_cast<std::int16_t>(amplitude));
  ArriveLevels(amplitudes);

  CRecorderEngine::CPastPicture picture;
  engine->PastPicture(&picture);
  ASSERT_EQ(picture.levels.size(), amplitudes.size());
  ASSERT_EQ(picture.startMs.size(), amplitudes.size());
  for (std::size_t i = 0; i < amplitudes.size(); ++i) {
    EXPECT_FLOAT_EQ(picture.levels[i], LevelOf(amplitudes[i])) << "block " << i;
    EXPECT_EQ(picture.startMs[i], kT0 + static_cast<std::int64_t>(i) * 250) << "block " << i;
  }
  EXPECT_EQ(picture.oldestHeard, 0u);
  EXPECT_EQ(picture.takeStart, 15u);
  EXPECT_EQ(picture.takeStart, engine->TakeStartOffset());
  EXPECT_EQ(picture.rate, Rate());

  // Watched, blocks are measured as they come; the picture is the same.
  engine->SetLevelsWatched(true);
  ArriveLevels(std::vector<std::int16_t>(20, 4000));
  engine->PastPicture(&picture);
  ASSERT_EQ(picture.levels.size(), 32u);
  EXPECT_EQ(picture.oldestHeard, 44u - 32u);
  EXPECT_FLOAT_EQ(picture.levels[0], LevelOf(amplitudes[12]));
  EXPECT_EQ(picture.startMs[0], kT0 + 12 * 250);
  EXPECT_FLOAT_EQ(picture.levels[31], LevelOf(4000));
  EXPECT_EQ(picture.startMs[31], kT0 + 43 * 250);
  EXPECT_EQ(picture.takeStart, 3u) << "the pause the ring still holds";

  // Six blocks handed back at once once the sixth has ended, as the idle
  // device does: each keeps its own place, a block's time before the next.
  now += 6 * 250;
  ArriveLevels(std::vector<std::int16_t>(6, 4000), 0);
  ArriveLevels({4000});
  engine->PastPicture(&picture);
  for (std::size_t i = 1; i < picture.startMs.size(); ++i)
    EXPECT_EQ(picture.startMs[i] - picture.startMs[i - 1], 250) << "block " << i;
  EXPECT_EQ(picture.startMs.back(), now - 250);
  EXPECT_EQ(picture.startMs.front(), kT0 + (51 - 32) * 250);
  // Without the past on disk, the timeline puts the ring's blocks a block's
  // time apart from its oldest.
  const std::int64_t oldest = engine->TimelineMsOfBlock(picture.oldestHeard);
  EXPECT_NE(oldest, 0);
  EXPECT_EQ(engine->TimelineMsOfBlock(picture.oldestHeard + 10), oldest + 10 * 250);
  EXPECT_EQ(engine->TimelineMsOfBlock(picture.oldestHeard + 32), 0) << "not heard yet";
  EXPECT_EQ(engine->TimelineMsOfBlock(picture.oldestHeard - 1), 0) << "let go";
}

// Record from a chosen block: the take holds that block on, not the pause
// rule's start; a block the ring has let go meanwhile makes it begin at the
// oldest; the choice is for one take only.
TEST_P(EnginePicture, ATakeBeginsAtTheChosenBlockOnce) {
  struct Case {
    const char* name;
    int chosenArrival;  // the arrival (1-based) chosen; 0: none
    int before;         // arrivals before Record
    int first;          // the take's first arrival
  };
  const Case cases[] = {
      {"a block the ring holds", 15, 24, 15},
      {"a block the ring let go", 2, 40, 40 - 32 + 1},
      {"no choice: the oldest", 0, 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(10);
    host.pauseSeconds = 0;
    Arrive(c.before < 10 ? c.before : 10);
    if (c.chosenArrival > 0) engine->BeginNextTakeAt(static_cast<std::uint64_t>(c.chosenArrival - 1));
    Arrive(c.before - 10);
    auto* take = Record(Fake());
    (void)take;
    Arrive(2);
    std::unique_ptr<CSoundFile> file = Stop();
    const auto* fake = static_cast<CFakeTake*>(file.get());
    ASSERT_FALSE(fake->blocks.empty());
    EXPECT_EQ(fake->blocks.front(), c.first);
    EXPECT_EQ(fake->blocks.back(), c.before + 2);
    // The next take knows nothing of the choice.
    Record(Fake());
    file = Stop();
    EXPECT_EQ(static_cast<CFakeTake*>(file.get())->blocks.front(), c.before + 2 - 32 + 1 > 1 ? c.before + 2 - 32 + 1 : 1);
  }
}

TOLLISK_ENGINE_AT_BOTH_RATES(EnginePicture);

}  // namespace
}  // namespace enginetest
