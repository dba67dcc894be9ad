// SPDX-License-Identifier: GPL-3.0-or-later
// Splits of a take, saves since the last save and marks, without a window:
// every arrival carries its number, so the files show which blocks they hold.

#include "EngineFixture.h"

namespace enginetest {
namespace {

using Written = CRecorderEngine::CPastWritten;

// A fake take that keeps the marks it is handed.
class CMarkedTake final : public CSoundFile {
 public:
  CMarkedTake(std::uint32_t blockBytes, std::vector<std::pair<std::uint64_t, std::string>>* marks)
      : CSoundFile(std::make_unique<CFakeOutput>()), m_nBlock(blockBytes), m_marks(marks) {
    m_bOpen = 1;
  }
  const char* GetDescription() const override { return "Fake"; }
  const char* GetFilterPattern() const override { return "*.fake"; }
  const char* GetExtension() const override { return "fake"; }
  int Write(const void*, std::uint32_t) override { return m_bOpen; }
  std::uint32_t CaptureBlockBytes() const override { return m_nBlock; }
  void AddMark(std::uint64_t frame, const std::string& label) override { m_marks->emplace_back(frame, label); }

 private:
  std::uint32_t m_nBlock;
  std::vector<std::pair<std::uint64_t, std::string>>* m_marks;
};

class EngineSplit : public EngineTest {
 protected:
  // Split now, as the window does: the point fixed, then the next file handed over.
  int SplitNow(std::unique_ptr<CSoundFile> next) {
    if (!engine->AskSplit()) return 0;
    std::unique_ptr<CSoundFile> file = std::move(next);
    return engine->SplitTake(file, [this](const Written& w) {
      ended.push_back(static_cast<CFakeTake*>(w.file)->blocks);
      endedBlocks.push_back(w.blocks);
      endedStarts.push_back(w.file->HasStartTime() ? w.file->StartTime() : -1);
    });
  }
  std::vector<std::vector<int>> ended;  // the blocks of each file that ended at a split
  std::vector<std::uint32_t> endedBlocks;
  std::vector<std::int64_t> endedStarts;  // when each file that ended had its first sample heard
};

// Split twice, once with the ring wrapped between, and arrivals while the
// next file is made: the three files hold arrivals 1 .. 85 once each, in order.
TEST_P(EngineSplit, TheFilesOfASplitTakeJoinIntoEveryBlockOnceInOrder) {
  Start(10);  // 40 blocks, 32 of them held
  // Blocks come a quarter second apart, by a clock of the test's own.
  host.nowUs = 1'000'000'000'000'000;
  host.onArrived = [this] { host.nowUs += 250000; };
  Arrive(5);
  CFakeTake* first = Record(Fake());
  Arrive(10);
  ASSERT_EQ(engine->AskSplit(), 1);
  EXPECT_EQ(engine->AskSplit(), 0) << "one split at a time";
  Arrive(3);  // the next file is being made: the first writes no further than the split
  std::unique_ptr<CSoundFile> second = Fake();
  CFakeTake* secondRaw = static_cast<CFakeTake*>(second.get());
  ASSERT_EQ(engine->SplitTake(second, [&](const Written& w) {
    EXPECT_EQ(w.file, first);
    ended.push_back(first->blocks);
    endedBlocks.push_back(w.blocks);
    endedStarts.push_back(first->HasStartTime() ? first->StartTime() : -1);
  }),
            1);
  EXPECT_EQ(second, nullptr) << "taken";
  EXPECT_EQ(engine->TakeFile(), secondRaw);
  Arrive(60);
  ASSERT_EQ(SplitNow(Fake()), 1);
  Arrive(7);
  std::unique_ptr<CSoundFile> last = Stop();
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0], Seq(1, 15));
  EXPECT_EQ(ended[1], Seq(16, 78));
  EXPECT_EQ(endedBlocks, (std::vector<std::uint32_t>{15, 63}));
  EXPECT_EQ(static_cast<CFakeTake*>(last.get())->blocks, Seq(79, 85));
  // Each file states when its own first sample was heard: 15 and 63 blocks
  // after the one before it.
  ASSERT_EQ(endedStarts.size(), 2u);
  ASSERT_TRUE(endedStarts[0] > 0 && endedStarts[1] > 0 && last->HasStartTime());
  EXPECT_NEAR(static_cast<double>(endedStarts[1] - endedStarts[0]), 15 * 250000.0, 250000);
  EXPECT_NEAR(static_cast<double>(last->StartTime() - endedStarts[1]), 63 * 250000.0, 250000);
}

// The split's rows: asked, made, and dropped when the take stops first, or
// when no next file comes (the one file then holds everything).
TEST_P(EngineSplit, ASplitThatIsNotMadeLeavesOneFileWithEveryBlock) {
  Start(10);
  Arrive(4);
  CFakeTake* take = Record(Fake());
  std::unique_ptr<CSoundFile> unasked = Fake();
  EXPECT_EQ(engine->SplitTake(unasked, {}), 0) << "none asked";
  ASSERT_EQ(engine->AskSplit(), 1);
  EXPECT_TRUE(engine->SplitWaiting());
  std::unique_ptr<CSoundFile> none;
  EXPECT_EQ(engine->SplitTake(none, {}), 0);
  EXPECT_FALSE(engine->SplitWaiting());
  std::unique_ptr<CSoundFile> otherRate = Fake(OtherBlock());
  ASSERT_EQ(engine->AskSplit(), 1);
  EXPECT_EQ(engine->SplitTake(otherRate, {}), 0);
  EXPECT_NE(otherRate, nullptr) << "still the caller's";
  Arrive(6);
  ASSERT_EQ(engine->AskSplit(), 1);
  Arrive(2);
  const std::unique_ptr<CSoundFile> stopped = Stop();  // the stop comes before the next file
  EXPECT_FALSE(engine->SplitWaiting());
  EXPECT_EQ(take->blocks, Seq(1, 12));
  EXPECT_EQ(engine->AskSplit(), 0) << "no take";
}

// A file due every minute: the host's minutes split it at the block that
// completes them, outside the arrival; the host makes the next file.
TEST_P(EngineSplit, TheHostsMinutesSplitTheFileAtTheBlockThatCompletesThem) {
  Start(10);
  host.splitMinutes = 1;
  host.onSplitDue = [&] {
    std::unique_ptr<CSoundFile> next = Fake();
    (void)engine->SplitTake(next, [&](const Written& w) { ended.push_back(static_cast<CFakeTake*>(w.file)->blocks); });
  };
  Arrive(30);
  Record(Fake());  // the take begins with the 30 blocks of its past
  Arrive(500);
  std::unique_ptr<CSoundFile> last = Stop();
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0], Seq(1, 240));
  EXPECT_EQ(ended[1], Seq(241, 480));
  EXPECT_EQ(static_cast<CFakeTake*>(last.get())->blocks, Seq(481, 530));
}

TEST_P(EngineSplit, SavesSinceTheLastSaveBeginWhereTheLastEndedWhileTheRingHoldsIt) {
  Start(10);
  std::uint32_t start = 0;
  EXPECT_EQ(engine->SinceLastSaveStart(&start), 0) << "nothing heard";
  Arrive(6);
  std::vector<std::vector<int>> saved;
  const auto save = [&] {
    std::uint32_t from = 0;
    if (!engine->SinceLastSaveStart(&from)) return 0;
    return engine->QueuePast(Fake(), from,
                             [&](const Written& w) { saved.push_back(static_cast<CFakeTake*>(w.file)->blocks); });
  };
  EXPECT_EQ(save(), 1);
  EXPECT_EQ(save(), 0) << "nothing heard since";
  Arrive(9);
  EXPECT_EQ(save(), 1);
  Arrive(40);  // more than the ring holds: the last end is gone
  EXPECT_EQ(save(), 1);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0], Seq(1, 6));
  EXPECT_EQ(saved[1], Seq(7, 15));
  EXPECT_EQ(saved[2], Seq(55 - 32 + 1, 55));
}

TEST_P(EngineSplit, MarksLandAtTheirBlockAndThoseWithoutATakeWaitForOneWhosePastHoldsThem) {
  Start(10);
  std::vector<std::pair<std::uint64_t, std::string>> marks;
  const std::uint64_t frames = Block() / 4;
  engine->Mark();  // at block 0: let go by the ring before the take
  Arrive(40);
  engine->Mark();  // at block 40
  Arrive(3);
  EXPECT_EQ(engine->WaitingMarks(), 1u) << "the one the ring let go is dropped";
  (void)Record(std::make_unique<CMarkedTake>(Block(), &marks));  // begins with block 43 - 32 = 11
  using Marks = std::vector<std::pair<std::uint64_t, std::string>>;
  EXPECT_EQ(marks, (Marks{{(40 - 11) * frames, "Mark 1"}}));
  Arrive(2);
  engine->Mark();
  EXPECT_EQ(marks.back(), (std::pair<std::uint64_t, std::string>{34 * frames, "Mark 2"}));
  EXPECT_EQ(engine->WaitingMarks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, EngineSplit, ::testing::Values(44100u, 48000u), RateName);

}  // namespace
}  // namespace enginetest
