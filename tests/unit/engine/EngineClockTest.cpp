// SPDX-License-Identifier: GPL-3.0-or-later
// The clock times of the ring's blocks: blocks handed back several at a time
// still each begin where the one before ended, so a save by clock time holds
// the blocks of that time; a break, or a capture clock that has drifted from
// the wall clock, anchors the blocks on their hand-over again.

#include "EngineFixture.h"

#include "engine/BlockClock.h"

namespace enginetest {
namespace {

constexpr std::int64_t kT0 = 1767400000000;
constexpr std::int64_t kBlockUs = 250000;

class EngineClock : public EngineTest {
 protected:
  void StartClocked(std::uint32_t seconds) {
    Start(seconds);
    engine->SetWallClock([this] { return now; });
  }
  // `count` arrivals handed back together once the last of them has ended.
  void Batch(int count) {
    now += count * 250;
    const int before = host.handled;
    for (int i = 0; i < count; ++i) ASSERT_NE(ReturnOne(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return host.handled == before + count; }));
  }
  // What a save of the clock-time stretch holds, arrival by arrival.
  std::vector<int> SaveStretch(std::int64_t fromMs, std::int64_t toMs) {
    CRecorderEngine::CTimelineStretch stretch;
    stretch.fromMs = fromMs;
    stretch.toMs = toMs;
    std::unique_ptr<CSoundFile> file = Wav();
    std::string path;
    EXPECT_EQ(engine->QueueTimeline(&file, stretch, [&](const CRecorderEngine::CPastWritten& w) {
      path = w.file->GetFileName();
    }), 1);
    EXPECT_TRUE(PumpUntil([&] { return !path.empty(); }));
    return Seqs(path);
  }
  // Arrival k (from 1) was captured from kT0 + (k-1) blocks on.
  static std::int64_t StartOfArrival(int k) { return kT0 + std::int64_t{k - 1} * 250; }
  std::int64_t now = kT0;
};

// Arrival 1 alone, then batches of six (the idle hand-back) and a two-second
// fragment of a sound server, then six more: the ring has wrapped, so its
// oldest block lies inside a batch. A stretch asked by clock time, from the
// middle of one arrival to the middle of another, holds exactly the arrivals
// captured then, from the one it begins in to the one it ends in.
TEST_P(EngineClock, ASaveByClockTimeOfBlocksHandedBackTogetherHoldsTheBlocksOfThatTime) {
  StartClocked(10);  // 40 blocks
  Batch(1);
  for (int round = 0; round < 10; ++round) Batch(6);
  Batch(8);
  Batch(6);
  Batch(6);
  ASSERT_EQ(seq, 81);
  const std::vector<int> held = RingNow();
  ASSERT_GT(held.size(), 20u);
  const int first = held.front() + 3;
  const int last = held.back() - 4;
  EXPECT_EQ(SaveStretch(StartOfArrival(first) + 125, StartOfArrival(last + 1) + 125), Seq(first, last + 1));
  CRecorderEngine::CPastPicture picture;
  engine->PastPicture(&picture);
  ASSERT_EQ(picture.startMs.size(), held.size());
  for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(picture.startMs[i], StartOfArrival(held[i])) << held[i];
}

// Sound lost in between (the device reports the frames it lost): the blocks
// after it are placed by their own hand-over, not reckoned on from before.
TEST_P(EngineClock, LostSoundAnchorsTheBlocksAfterItOnTheirHandOver) {
  StartClocked(30);
  for (int i = 0; i < 8; ++i) Batch(1);
  dev->ReportGap(2 * Rate());  // two seconds that never come
  now += 2000;
  ASSERT_TRUE(PumpUntil([&] { return engine->CaptureLostFrames() > 0; }));
  Batch(6);
  CRecorderEngine::CPastPicture picture;
  engine->PastPicture(&picture);
  ASSERT_EQ(picture.startMs.size(), 14u);
  EXPECT_EQ(picture.startMs[7], StartOfArrival(8));
  for (std::size_t i = 8; i < 14; ++i)
    EXPECT_EQ(picture.startMs[i], StartOfArrival(static_cast<int>(i) + 1) + 2000) << "block " << i;
}

TOLLISK_ENGINE_AT_BOTH_RATES(EngineClock);

// The rule itself, for a capture clock against the wall clock: how far each
// block's hand-over is from where a steady clock would have it (ms per
// block), how many blocks, and how many fresh anchors that may take.
TEST(BlockClock, AStampStaysWithinTheBoundOfItsHandOverAndNeverEndsAfterIt) {
  struct Case {
    const char* what;
    double driftMsPerBlock;
    int batch;
    bool anchorsAgain;
  } const cases[] = {
      {"steady, one at a time", 0.0, 1, false},
      {"steady, six at a time", 0.0, 6, false},
      {"steady, two-second fragments", 0.0, 8, false},
      {"a card 50 ppm fast", -0.0125, 6, false},
      {"a card 50 ppm slow", 0.0125, 6, false},
      {"a capture clock 1 % slow", 2.5, 6, true},
      {"a capture clock 1 % fast", -2.5, 1, false},
  };
  for (const Case& c : cases) {
    blockclock::CBlockClock clock;
    std::vector<std::int64_t> starts;
    int anchors = 0;
    for (int k = 0; k < 4000; ++k) {
      // Handed over as the last block of its batch ends, by the wall clock.
      const int lastOfBatch = (k / c.batch + 1) * c.batch;
      const auto handed = static_cast<std::int64_t>(kT0 + lastOfBatch * (250 + c.driftMsPerBlock));
      const blockclock::CBlockStamp stamp = blockclock::Stamp(&clock, handed, kBlockUs, k == 0);
      for (std::uint32_t i = 1; i <= stamp.movedBlocks; ++i) starts[starts.size() - i] -= stamp.movedBackMs;
      if (k > 0 && stamp.startMs != starts.back() + 250) ++anchors;
      starts.push_back(stamp.startMs);
      ASSERT_LE(starts.back() + 250, handed) << c.what << ", block " << k;
      if ((k + 1) % c.batch != 0) continue;
      // Once its batch is in, each block is where the capture clock put it:
      // block j began j of its blocks after the first.
      for (int j = k + 1 - c.batch; j <= k; ++j) {
        const auto truth = static_cast<std::int64_t>(kT0 + j * (250 + c.driftMsPerBlock));
        ASSERT_LE(std::abs(starts[static_cast<std::size_t>(j)] - truth),
                  blockclock::kDriftBoundMs + blockclock::kDriftWindowBlocks * 3 + 1)
            << c.what << ", block " << j;
      }
    }
    // Blocks moved back stay a block apart from the ones before them, but
    // for the anchors the drift asks for.
    EXPECT_EQ(anchors > 0, c.anchorsAgain) << c.what << ": " << anchors;
  }
}

// A break begins again at the block's hand-over, whatever was reckoned.
TEST(BlockClock, ABreakAnchorsOnTheHandOver) {
  blockclock::CBlockClock clock;
  for (int k = 0; k < 10; ++k) (void)blockclock::Stamp(&clock, kT0 + (k + 1) * 250, kBlockUs, k == 0);
  EXPECT_EQ(blockclock::Stamp(&clock, kT0 + 11 * 250, kBlockUs, false).startMs, kT0 + 10 * 250);
  EXPECT_EQ(blockclock::Stamp(&clock, kT0 + 20 * 250, kBlockUs, true).startMs, kT0 + 19 * 250);
  EXPECT_EQ(blockclock::Stamp(&clock, kT0 + 21 * 250, kBlockUs, false).startMs, kT0 + 20 * 250);
}

}  // namespace
}  // namespace enginetest
