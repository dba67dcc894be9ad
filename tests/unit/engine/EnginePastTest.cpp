// SPDX-License-Identifier: GPL-3.0-or-later
// Saves of what the ring holds, each a reader of its own: while a take
// records, while its drain runs, several at once, and with failed writes.

#include "EngineFixture.h"

#include <QMetaObject>

namespace enginetest {
namespace {

using engine::PastState;
using engine::TakeState;
using Written = CRecorderEngine::CPastWritten;

class EnginePast : public EngineTest {
 protected:
  // A save of the ring as it is now, asked for from a nested loop (posted,
  // as a key or a second start asks); what the ring held at that moment is
  // kept in *expected.
  void SaveLater(std::string* path, Written* written, std::vector<int>* expected, std::vector<int>* order, int id,
                 std::function<void()> onSound = nullptr) {
    QMetaObject::invokeMethod(
        engine.get(),
        [=, this] {
          *expected = RingNow();
          const int first = SavePast(Wav(onSound), path, written, order, id);
          joined.push_back(first == 0 && engine->Past() == PastState::kWriting);
        },
        Qt::QueuedConnection);
  }
  std::vector<bool> joined;  // each save asked for later: queued behind one being written
};

// Saves asked for while a take records, one of them while another is being
// written (its nested loop lets arrivals and the second request in): each
// file holds exactly the ring as it was when asked for, written once each in
// the order asked, and the take misses nothing.
TEST_P(EnginePast, SavesWhileATakeRecordsHoldTheRingAsItWasAtTheirPressAndTheTakeIsUntouched) {
  Start(10);
  Arrive(50);
  auto* take = Record(Wav());
  const std::string takePath = take->GetFileName();
  engine->SetFlushSliceMs(0);
  Arrive(3);

  std::vector<int> order;
  std::string path1, path2;
  Written written1{}, written2{};
  std::vector<int> expected2;
  int budget = 20;
  bool asked = false;
  const std::vector<int> expected1 = RingNow();
  // The first save's slow disk: capture delivers before each of its writes,
  // and the second save is asked for during the first one's writing.
  const int first = SavePast(Wav([&] {
                               ReturnQueued(&budget);
                               if (!asked) {
                                 asked = true;
                                 SaveLater(&path2, &written2, &expected2, &order, 2);
                               }
                             }),
                             &path1, &written1, &order, 1);
  EXPECT_EQ(first, 1) << "the first save is written at once";
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(joined, std::vector<bool>{true});
  EXPECT_EQ(engine->Past(), PastState::kIdle);
  EXPECT_GT(host.handled, 53) << "blocks arrived while the saves were written";
  EXPECT_EQ(Seqs(path1), expected1);
  EXPECT_EQ(Seqs(path2), expected2);
  EXPECT_NE(expected1, expected2) << "the ring moved on between the two presses";
  for (const Written& w : {written1, written2}) {
    EXPECT_FALSE(w.failed);
    EXPECT_EQ(w.closed, 1);
    EXPECT_EQ(w.synced, 1);
  }
  EXPECT_EQ(written1.blocks, expected1.size());
  EXPECT_EQ(written2.blocks, expected2.size());

  // One more from the top, with the queue empty again; then the stop.
  PumpUntil([&] { return host.handled == seq; });
  Arrive(2);
  std::string path3;
  const std::vector<int> expected3 = RingNow();
  EXPECT_EQ(SavePast(Wav(), &path3, nullptr), 1);
  EXPECT_EQ(Seqs(path3), expected3);
  Arrive(2);
  EXPECT_EQ(engine->Take(), TakeState::kRecording);
  (void)Stop();
  EXPECT_EQ(Seqs(takePath), Seq(19, seq));
  EXPECT_EQ(dev->TouchedWhileQueued(), 0);
}

// Saves asked for while the take's final drain runs (from between its
// slices, and one from within the first save): each holds the ring at its
// press, blocks after the take's stop point included; the take holds exactly
// what it held at the stop.
TEST_P(EnginePast, SavesDuringTheTakesDrainHoldTheRingAtTheirPressAndTheTakeEndsAtItsStop) {
  Start(30);
  Arrive(230);
  bool draining = false;
  int budget = 60;
  std::vector<int> order;
  std::string path1, path2;
  Written written1{}, written2{};
  std::vector<int> expected1, expected2;
  bool asked1 = false, asked2 = false;
  auto* take = Record(Wav([&] {
    if (!draining) return;
    ReturnQueued(&budget);
    if (!asked1) {
      asked1 = true;
      SaveLater(&path1, &written1, &expected1, &order, 1, [&] {
        ReturnQueued(&budget);
        if (!asked2) {
          asked2 = true;
          SaveLater(&path2, &written2, &expected2, &order, 2);
        }
      });
    }
  }));
  const std::string takePath = take->GetFileName();
  engine->SetFlushSliceMs(0);
  const int stopAt = seq;
  draining = true;
  int stopped = 0;
  (void)Stop(&stopped);
  draining = false;
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // (The second, asked for within the first, is told first.)
  EXPECT_EQ(joined, (std::vector<bool>{true, false}));
  EXPECT_EQ(Seqs(takePath), Seq(119, stopAt));
  EXPECT_EQ(Seqs(path1), expected1);
  EXPECT_EQ(Seqs(path2), expected2);
  EXPECT_GT(expected1.back(), stopAt) << "the first save was asked for after the stop";
  EXPECT_FALSE(written1.failed);
  EXPECT_FALSE(written2.failed);
  EXPECT_EQ(dev->TouchedWhileQueued(), 0);
}

// A save asked for with a start the ring has since overwritten (making its
// writer ran a nested loop) begins at the oldest block there is.
TEST_P(EnginePast, ASaveWhoseStartCaptureHasTakenSinceBeginsAtTheOldest) {
  Start(10);
  Arrive(50);
  std::uint32_t start = 0;
  ASSERT_EQ(engine->PastStart(&start), 1);
  Arrive(3);
  const std::vector<int> expected = RingNow();
  std::string path;
  (void)engine->QueuePast(Wav(), start, [&](const Written& w) { path = w.file->GetFileName(); });
  EXPECT_EQ(Seqs(path), expected);
}

// A write that fails in one save fails that save alone (CPastWritten.failed):
// the save queued behind it and the take are written in full.
TEST_P(EnginePast, AFailedWriteInASaveFailsThatSaveAloneAndTheOtherReadersGoOn) {
  Start(10);
  Arrive(50);
  auto* take = Record(Fake());
  engine->SetFlushSliceMs(0);
  Arrive(2);
  std::vector<int> order;
  std::string path2;
  Written written1{}, written2{};
  std::vector<int> expected2;
  int budget = 12;
  auto failing = Fake();
  CFakeTake* failed = failing.get();
  failing->failFrom = 4;
  failing->onWrite = [&] {
    ReturnQueued(&budget);
    if (failed->writes == 1) SaveLater(&path2, &written2, &expected2, &order, 2);
  };
  const std::vector<int> expected1 = RingNow();
  (void)SavePast(std::move(failing), nullptr, &written1, &order, 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(written1.failed);
  EXPECT_EQ(written1.blocks, expected1.size());
  EXPECT_EQ(written1.closed, 1) << "a failed save is closed all the same";
  EXPECT_FALSE(written2.failed);
  EXPECT_EQ(Seqs(path2), expected2);
  EXPECT_EQ(engine->Take(), TakeState::kRecording);
  PumpUntil([&] { return host.handled == seq; });
  Arrive(2);
  const std::unique_ptr<CSoundFile> file = Stop();
  EXPECT_EQ(take->blocks, Seq(expected1.front() - 2, seq));
}

// The last seconds asked for while another save is written join the queue
// behind it: taken (the engine owns the file from then), and written once the
// first has ended, each file exactly what it asked for.
TEST_P(EnginePast, LastSecondsAskedWhileAnotherSaveIsWrittenAreTakenAndWrittenAfterIt) {
  Start(10);
  Arrive(20);
  std::vector<std::string> paths;
  int taken = -1;
  bool asked = false;
  std::unique_ptr<CSoundFile> second = Wav();
  const auto named = [&paths](const CRecorderEngine::CPastWritten& w) { paths.push_back(w.file->GetFileName()); };
  std::unique_ptr<CSoundFile> first = Wav([&] {
    if (asked) return;
    asked = true;
    CRecorderEngine::CTimelineStretch stretch;
    stretch.seconds = 2;
    taken = engine->QueueTimeline(&second, stretch, named);
  });
  std::uint32_t start = 0;
  ASSERT_EQ(engine->PastStart(&start), 1);
  (void)engine->QueuePast(std::move(first), start, named);
  EXPECT_EQ(taken, 1) << "queued behind the first is taken, not nothing";
  EXPECT_EQ(second, nullptr) << "the engine has the file";
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(Seqs(paths[0]), Seq(1, 20));
  EXPECT_EQ(Seqs(paths[1]), Seq(13, 20));
}

TOLLISK_ENGINE_AT_BOTH_RATES(EnginePast);

}  // namespace
}  // namespace enginetest
