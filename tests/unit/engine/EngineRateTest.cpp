// SPDX-License-Identifier: GPL-3.0-or-later
// A change of capture rate: capture restarts at the new rate and the past the
// ring holds is kept, converted, in its order; a take that runs keeps its
// rate and the change waits for its stop.

#include "EngineFixture.h"

#include <cmath>

namespace enginetest {
namespace {

using EngineRate = EngineTest;

// The middle sample of each block of the ring, oldest first: arrival k filled
// its block with k, and a converted block keeps that level away from its seams.
std::vector<int> BlockMiddles(const CRecorderEngine& engine) {
  std::vector<int> levels;
  for (std::uint32_t i = 0; i < engine.BufferedBlocks(); ++i) {
    const auto* s = reinterpret_cast<const std::int16_t*>(engine.Block((engine.Oldest() + i) % engine.Blocks()));
    levels.push_back(s[engine.BlockBytes() / 4 / 2 * 2]);
  }
  return levels;
}

TEST_P(EngineRate, ThePastIsKeptInOrderAtTheNewRateAndTheNextTakeBeginsWithIt) {
  Start(10);  // 40 blocks, 32 of sound
  Arrive(50);
  const std::vector<int> past = RingNow();  // 19 .. 50
  const std::uint32_t other = Rate() == 48000 ? 44100 : 48000;
  EXPECT_EQ(engine->FollowCaptureRate(other), 1);
  ASSERT_TRUE(PumpUntil([&] { return host.started.size() == 2; }));
  EXPECT_EQ(host.started.back(), 1);
  EXPECT_EQ(engine->CaptureRate(), other);
  EXPECT_EQ(engine->BlockBytes(), CaptureBlockBytesAt(other));
  EXPECT_EQ(dev->Format().nSamplesPerSec, other);
  EXPECT_EQ(BlockMiddles(*engine), past) << "every block of the past, in its order, at the new rate";
  EXPECT_EQ(host.busy, (std::vector<int>{1, 0})) << "the conversion is a busy step";
  // Capture goes on behind the converted past, at the new rate.
  auto* take = Record(Fake(CaptureBlockBytesAt(other)));
  EXPECT_EQ(engine->ElapsedBlocks(), past.size());
  (void)take;
  (void)engine->DropTake();
}

TEST_P(EngineRate, ATakeThatRunsKeepsItsRateAndTheChangeWaitsForItsStop) {
  Start(10);
  Arrive(12);
  const std::uint32_t other = Rate() == 48000 ? 44100 : 48000;
  (void)Record(Fake());
  EXPECT_EQ(engine->FollowCaptureRate(other), 0) << "not now: the take ends at the rate it began";
  Arrive(3);
  EXPECT_EQ(engine->CaptureRate(), Rate());
  EXPECT_EQ(host.started.size(), 1u);
  ASSERT_NE(Stop(), nullptr);
  EXPECT_EQ(engine->FollowCaptureRate(other), 1);
  ASSERT_TRUE(PumpUntil([&] { return host.started.size() == 2; }));
  EXPECT_EQ(engine->CaptureRate(), other);
  EXPECT_EQ(engine->BufferedBlocks(), 15u) << "the past outlives the take and the change";
}

// The settings' rate changed while no sound server answered: capture starts
// at it once one does, as a start would have; there is no past to keep.
TEST_P(EngineRate, ARateChangedWhileWaitingForTheServerIsTheRateCaptureStartsAt) {
  Create(10);
  plainDevice.FailStep(CSimulatedWaveIn::kOpen, WAVERR_NOSERVER);
  ASSERT_EQ(engine->StartCapture(), 0);
  ASSERT_TRUE(engine->WaitingForServer());
  const std::uint32_t other = Rate() == 48000 ? 44100 : 48000;
  EXPECT_EQ(engine->FollowCaptureRate(other), 0) << "not yet capturing at it";
  ASSERT_TRUE(WaitUntil([&] { return engine->Capture() == engine::CaptureState::kOn; }));
  EXPECT_EQ(engine->CaptureRate(), other);
  EXPECT_EQ(engine->BlockBytes(), CaptureBlockBytesAt(other));
  EXPECT_EQ(plainDevice.Format().nSamplesPerSec, other);
  EXPECT_EQ(host.started, std::vector<int>{1});
}

INSTANTIATE_TEST_SUITE_P(Rates, EngineRate, ::testing::Values(44100u, 48000u), RateName);

}  // namespace
}  // namespace enginetest
