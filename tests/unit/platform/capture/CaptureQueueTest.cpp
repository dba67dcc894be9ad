// SPDX-License-Identifier: GPL-3.0-or-later
// The wave-input contract the real backends share: buffers filled in queue
// order with exactly their length, handed back as MM_WIM_DATA in that order,
// sound without a buffer held for the next one, only the holding area's
// overflow dropped and counted, and stop/reset handing back.

#include "platform/capture/CCaptureQueue.h"
#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

class CReceiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != CMessageEvent::EventType()) return QObject::event(e);
    auto* m = static_cast<CMessageEvent*>(e);
    if (m->message == MM_WIM_DATA) {
      devices.push_back(m->wParam);
      buffers.push_back(reinterpret_cast<WAVEHDR*>(m->lParam));
      order.push_back(-1);
    }
    if (m->message == WM_CAPTURE_GAP) {
      gaps.push_back(m->wParam);
      order.push_back(static_cast<long>(m->wParam));
    }
    return true;
  }
  std::vector<WAVEHDR*> buffers;
  std::vector<WPARAM> devices;
  std::vector<WPARAM> gaps;  // frames of each WM_CAPTURE_GAP
  std::vector<long> order;   // -1 a buffer, else a gap's frames
};

struct QueueFixture : ::testing::Test {
  static constexpr int kDevice = 0;
  CCaptureQueue queue{&kDevice};
  CReceiver receiver;
  std::vector<std::vector<char>> memory;
  std::vector<WAVEHDR> headers;

  void SetUp() override { queue.SetTarget(&receiver); }

  void Queue(int count, std::uint32_t length = kCaptureBlockBytes) {
    memory.assign(static_cast<std::size_t>(count), std::vector<char>(length, '\x55'));
    headers.assign(static_cast<std::size_t>(count), WAVEHDR{});
    for (int i = 0; i < count; ++i) {
      WAVEHDR& h = headers[static_cast<std::size_t>(i)];
      h.lpData = memory[static_cast<std::size_t>(i)].data();
      h.dwBufferLength = length;
      h.dwUser = static_cast<std::uintptr_t>(i);
      ASSERT_EQ(queue.Prepare(&h), MMSYSERR_NOERROR);
      ASSERT_EQ(queue.Add(&h), MMSYSERR_NOERROR);
    }
  }
  // Pushes `total` bytes of a counting pattern in chunks of `chunk` bytes.
  void Feed(std::size_t total, std::size_t chunk, std::uint8_t& next) {
    std::vector<char> data(chunk);
    while (total > 0) {
      const std::size_t n = std::min(chunk, total);
      for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>(next++);
      queue.Deliver(data.data(), n);
      total -= n;
    }
  }
  void Pump() { QCoreApplication::processEvents(); }
  // Pushes `frames` frames, each holding its number from `next` on, in chunks of `chunk` frames.
  void FeedFrames(std::uint32_t frames, std::uint32_t chunk, std::uint32_t& next) {
    std::vector<std::uint32_t> data(chunk);
    while (frames > 0) {
      const std::uint32_t n = std::min(chunk, frames);
      for (std::uint32_t i = 0; i < n; ++i) data[i] = next++;
      queue.Deliver(data.data(), std::size_t{n} * 4);
      frames -= n;
    }
  }
  // Checks that the frames of `h` count on from `expect`; returns false at the first that does not.
  static bool CountsOn(const WAVEHDR* h, std::uint32_t& expect) {
    for (std::uint32_t i = 0; i + 4 <= h->dwBytesRecorded; i += 4) {
      std::uint32_t v;
      std::memcpy(&v, h->lpData + i, 4);
      if (v != expect) return false;
      ++expect;
    }
    return true;
  }
};

constexpr std::uint32_t kBlockFrames = kCaptureBlockBytes / 4;

// A source that delivers in bursts longer than the eight queued buffers: the
// rest waits, in order, for the buffers the window hands back.
TEST_F(QueueFixture, ABurstLongerThanTheQueuedBuffersIsDeliveredInFullAndInOrder) {
  Queue(8);
  queue.Start();
  std::uint32_t next = 0;
  FeedFrames(kBlockFrames * 11 + 5000, 4096, next);  // over eleven blocks at once
  Pump();
  ASSERT_EQ(receiver.buffers.size(), 8u);
  EXPECT_EQ(queue.HeldBytes(), std::size_t{kCaptureBlockBytes} * 3 + 20000);
  std::uint32_t expect = 0;
  std::size_t seen = 0;
  // The window takes each block and queues its buffer again, as the recorder does.
  const auto takeAndRequeue = [&] {
    for (; seen < receiver.buffers.size(); ++seen) {
      WAVEHDR* h = receiver.buffers[seen];
      EXPECT_EQ(h->dwBytesRecorded, kCaptureBlockBytes) << seen;
      EXPECT_TRUE(CountsOn(h, expect)) << "block " << seen << " breaks the order at frame " << expect;
      ASSERT_EQ(queue.Add(h), MMSYSERR_NOERROR);
      Pump();
    }
  };
  takeAndRequeue();
  EXPECT_EQ(receiver.buffers.size(), 11u);
  EXPECT_EQ(queue.HeldBytes(), 0u) << "the rest went into the twelfth buffer";
  FeedFrames(kBlockFrames - 5000, 4096, next);
  Pump();
  takeAndRequeue();
  EXPECT_EQ(receiver.buffers.size(), 12u);
  EXPECT_EQ(expect, kBlockFrames * 12);
  EXPECT_EQ(queue.DroppedBytes(), 0u);
  EXPECT_TRUE(receiver.gaps.empty());
  queue.Reset();
  Pump();
}

// The holding area full: exactly what does not fit is counted, and each loss,
// a hole or the overflow, reaches the window where it came in the sound.
TEST_F(QueueFixture, TheHoldingAreaOverflowIsCountedExactlyAndLossesKeepTheirPlace) {
  Queue(1);
  queue.Start();
  std::uint32_t next = 0;
  FeedFrames(kBlockFrames, 4410, next);  // fills the one buffer
  FeedFrames(250, 250, next);            // held
  queue.Deliver(nullptr, 400);           // a hole of 100 frames behind it
  constexpr std::uint32_t kHoldFrames = CCaptureQueue::kHoldBytes / 4;
  FeedFrames(kHoldFrames - 250 + 1234, 4410, next);  // 1234 frames find no room
  const std::uint32_t lostFrom = next - 1234;
  Pump();
  EXPECT_EQ(queue.HeldBytes(), CCaptureQueue::kHoldBytes);
  EXPECT_EQ(queue.DroppedBytes(), (100u + 1234u) * 4u);
  EXPECT_EQ(receiver.order, (std::vector<long>{-1})) << "no loss before the sound held ahead of it";

  std::uint32_t expect = 0;
  ASSERT_TRUE(CountsOn(receiver.buffers[0], expect));
  const std::size_t heldBlocks = CCaptureQueue::kHoldBytes / kCaptureBlockBytes;
  for (std::size_t i = 0; i < heldBlocks; ++i) {
    ASSERT_EQ(queue.Add(&headers[0]), MMSYSERR_NOERROR);
    Pump();
    ASSERT_EQ(receiver.buffers.size(), i + 2);
    ASSERT_TRUE(CountsOn(&headers[0], expect)) << "held block " << i << " breaks the order at frame " << expect;
  }
  EXPECT_EQ(expect, kBlockFrames + kHoldFrames);
  EXPECT_EQ(queue.HeldBytes(), 0u);
  std::vector<long> order{-1, 100};
  order.insert(order.end(), heldBlocks, -1);
  order.push_back(1234);
  EXPECT_EQ(receiver.order, order);
  // After the loss the sound goes on with the first frame that found room.
  ASSERT_EQ(queue.Add(&headers[0]), MMSYSERR_NOERROR);
  FeedFrames(kBlockFrames, 4410, next);
  Pump();
  expect = lostFrom + 1234;
  EXPECT_TRUE(CountsOn(&headers[0], expect));
  EXPECT_EQ(queue.DroppedBytes(), (100u + 1234u) * 4u);
}

// Sound held when capture is reset never reaches the window: it is counted,
// and so is a loss that came behind it. Neither is left for the next start:
// its first buffer holds the first sound after it, and no gap from before.
TEST_F(QueueFixture, ResetLetsGoOfHeldSoundAndItsLossesAndCountsThem) {
  Queue(1);
  queue.Start();
  std::uint32_t next = 0;
  FeedFrames(kBlockFrames + 3000, 4410, next);
  queue.LoseFrames(300);  // behind the held sound: it waits for that to go out
  queue.Reset();
  Pump();
  EXPECT_EQ(queue.HeldBytes(), 0u);
  EXPECT_EQ(queue.DroppedBytes(), (3000u + 300u) * 4u);
  EXPECT_EQ(receiver.order, (std::vector<long>{-1}));
  ASSERT_EQ(queue.Add(&headers[0]), MMSYSERR_NOERROR);
  queue.Start();
  const std::uint32_t restart = next;
  FeedFrames(kBlockFrames, 4410, next);
  Pump();
  EXPECT_EQ(receiver.order, (std::vector<long>{-1, -1})) << "no gap from before the reset";
  std::uint32_t expect = restart;
  EXPECT_TRUE(CountsOn(&headers[0], expect)) << "nothing held is left for the next buffer";
  EXPECT_EQ(queue.DroppedBytes(), (3000u + 300u) * 4u);
  queue.Reset();
  Pump();
}

// Ends the process when a step does not come back in time: a drain that
// loops for ever fails the test instead of holding up the run.
class CHangGuard {
 public:
  CHangGuard(std::chrono::seconds limit, const char* what)
      : m_thread([this, limit, what] {
          std::unique_lock lock(m_mutex);
          if (m_done.wait_for(lock, limit, [this] { return m_finished; })) return;
          std::fprintf(stderr, "%s did not end\n", what);
          std::abort();
        }) {}
  ~CHangGuard() {
    {
      std::lock_guard lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_one();
    m_thread.join();
  }
  CHangGuard(const CHangGuard&) = delete;
  CHangGuard& operator=(const CHangGuard&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

// The holding area is a ring: with buffers whose length does not divide it,
// held sound runs over its end and on from its start, and the buffers take
// it out across that end, whole and in order.
TEST_F(QueueFixture, HeldSoundAcrossTheHoldingAreasEndComesOutInOrder) {
  constexpr std::uint32_t kLength = 4096 * 4;  // 705600 is no multiple of it
  static_assert(CCaptureQueue::kHoldBytes % kLength != 0);
  constexpr std::uint32_t kFrames = kLength / 4;
  constexpr std::uint32_t kHoldFrames = CCaptureQueue::kHoldBytes / 4;
  Queue(1, kLength);
  queue.Start();
  std::uint32_t next = 0;
  std::uint32_t expect = 0;
  FeedFrames(kFrames, 4410, next);  // the one buffer
  Pump();
  ASSERT_EQ(receiver.buffers.size(), 1u);
  ASSERT_TRUE(CountsOn(&headers[0], expect));
  // Three rounds, each filling the holding area and taking it out again
  // in buffers, with more held behind as room comes: the write and the read
  // both go round the end more than once.
  CHangGuard guard(std::chrono::seconds(60), "taking held sound out of the holding area");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    FeedFrames(kHoldFrames - (next - expect), 4410, next);
    ASSERT_EQ(queue.HeldBytes(), CCaptureQueue::kHoldBytes);
    for (std::uint32_t taken = 0; taken < kHoldFrames / 2; taken += kFrames) {
      ASSERT_EQ(queue.Add(&headers[0]), MMSYSERR_NOERROR);
      Pump();
      ASSERT_TRUE(CountsOn(&headers[0], expect)) << "breaks the order at frame " << expect;
    }
  }
  while (queue.HeldBytes() >= kLength) {
    ASSERT_EQ(queue.Add(&headers[0]), MMSYSERR_NOERROR);
    Pump();
    ASSERT_TRUE(CountsOn(&headers[0], expect)) << "breaks the order at frame " << expect;
  }
  EXPECT_EQ(next - expect, queue.HeldBytes() / 4);
  EXPECT_EQ(queue.DroppedBytes(), 0u);
  EXPECT_TRUE(receiver.gaps.empty());
  queue.Reset();
  Pump();
}

// Chunk sizes that divide the block, straddle block ends, or exceed a block.
TEST_F(QueueFixture, FillsWholeBuffersInQueueOrderWhateverTheChunkSize) {
  for (std::size_t chunk : {std::size_t{4}, std::size_t{4410}, std::size_t{4096}, std::size_t{100000}}) {
    SCOPED_TRACE(chunk);
    receiver.buffers.clear();
    Queue(3);
    queue.Start();
    std::uint8_t next = 0;
    Feed(2 * kCaptureBlockBytes + 1000, chunk, next);
    Pump();
    ASSERT_EQ(receiver.buffers.size(), 2u);
    std::uint8_t expect = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      WAVEHDR* h = receiver.buffers[i];
      EXPECT_EQ(h, &headers[i]);
      EXPECT_EQ(h->dwBytesRecorded, kCaptureBlockBytes);
      EXPECT_EQ(h->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
      for (std::uint32_t b = 0; b < kCaptureBlockBytes; ++b)
        ASSERT_EQ(static_cast<std::uint8_t>(h->lpData[b]), expect++) << "buffer " << i << " byte " << b;
    }
    EXPECT_EQ(receiver.devices[0], reinterpret_cast<WPARAM>(&kDevice));
    // The third buffer holds the next 1000 bytes and nothing beyond them.
    EXPECT_EQ(static_cast<std::uint8_t>(memory[2][999]), static_cast<std::uint8_t>(expect + 999));
    EXPECT_EQ(memory[2][1000], '\x55');
    EXPECT_EQ(queue.QueuedCount(), 1u);
    EXPECT_EQ(queue.DroppedBytes(), 0u);
    queue.Reset();
    Pump();
  }
}

TEST_F(QueueFixture, SoundBeyondTheHoldingAreaIsDroppedAndCountedButNotBeforeStart) {
  Queue(1);
  std::uint8_t next = 0;
  Feed(5000, 1000, next);  // not started: ignored, not lost
  EXPECT_EQ(queue.DroppedBytes(), 0u);
  EXPECT_EQ(queue.HeldBytes(), 0u);
  queue.Start();
  Feed(kCaptureBlockBytes + CCaptureQueue::kHoldBytes + 3000, 4410, next);
  Pump();
  ASSERT_EQ(receiver.buffers.size(), 1u);
  EXPECT_EQ(static_cast<std::uint8_t>(receiver.buffers[0]->lpData[0]), static_cast<std::uint8_t>(5000 % 256));
  EXPECT_EQ(queue.HeldBytes(), CCaptureQueue::kHoldBytes);
  EXPECT_EQ(queue.DroppedBytes(), 3000u);
  // The dropped sound did not land in the returned buffer afterwards.
  Feed(1000, 1000, next);
  EXPECT_EQ(queue.DroppedBytes(), 4000u);
}

TEST_F(QueueFixture, ResetHandsEveryBufferBackThePartlyFilledOneWithItsBytes) {
  Queue(4);
  queue.Start();
  std::uint8_t next = 0;
  Feed(kCaptureBlockBytes + 1234, 4410, next);
  queue.Reset();
  Pump();
  ASSERT_EQ(receiver.buffers.size(), 4u);
  const std::array<std::uint32_t, 4> recorded{kCaptureBlockBytes, 1234, 0, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(receiver.buffers[i], &headers[i]);
    EXPECT_EQ(receiver.buffers[i]->dwBytesRecorded, recorded[i]);
    EXPECT_EQ(receiver.buffers[i]->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  }
  EXPECT_EQ(queue.QueuedCount(), 0u);
  EXPECT_FALSE(queue.IsStarted());
  Feed(1000, 1000, next);  // after reset nothing is kept or counted
  EXPECT_EQ(queue.DroppedBytes(), 0u);
}

TEST_F(QueueFixture, StopHandsBackOnlyThePartlyFilledBufferAndStartGoesOn) {
  Queue(3);
  queue.Start();
  std::uint8_t next = 0;
  Feed(500, 500, next);
  queue.Stop();
  Pump();
  ASSERT_EQ(receiver.buffers.size(), 1u);
  EXPECT_EQ(receiver.buffers[0]->dwBytesRecorded, 500u);
  EXPECT_EQ(queue.QueuedCount(), 2u);
  queue.Stop();  // nothing partly filled now: nothing comes back
  Pump();
  EXPECT_EQ(receiver.buffers.size(), 1u);
  queue.Start();
  Feed(kCaptureBlockBytes, 4410, next);
  Pump();
  ASSERT_EQ(receiver.buffers.size(), 2u);
  EXPECT_EQ(receiver.buffers[1], &headers[1]);
  EXPECT_EQ(static_cast<std::uint8_t>(headers[1].lpData[0]), 500 % 256);
}

// Nothing is made up for sound that never came: the buffer goes on with the
// next real bytes, and the loss reaches the window in order with the buffers.
TEST_F(QueueFixture, HolesAndLostFramesAreReportedNotFilled) {
  Queue(2);
  queue.Start();
  std::uint8_t next = 1;
  Feed(1000, 1000, next);
  queue.Deliver(nullptr, 2000);  // a hole of 500 frames
  queue.LoseFrames(2205);
  Feed(kCaptureBlockBytes - 1000, 4410, next);
  queue.LoseFrames(7);
  Pump();
  ASSERT_EQ(receiver.buffers.size(), 1u);
  for (int i = 0; i < 2000; ++i)
    ASSERT_EQ(static_cast<std::uint8_t>(headers[0].lpData[i]), static_cast<std::uint8_t>((i + 1) % 256)) << i;
  EXPECT_EQ(receiver.order, (std::vector<long>{500, 2205, -1, 7}));
  EXPECT_EQ(queue.DroppedBytes(), (500u + 2205u + 7u) * 4u);
}

TEST_F(QueueFixture, SoundWithoutABufferIsReportedAsLost) {
  Queue(1);
  queue.Start();
  std::uint8_t next = 0;
  Feed(kCaptureBlockBytes + CCaptureQueue::kHoldBytes + 4000, 4410, next);
  Pump();
  ASSERT_EQ(receiver.buffers.size(), 1u);
  // The loss is reported once the sound held before it has reached the window.
  for (std::size_t i = 0; i < CCaptureQueue::kHoldBytes / kCaptureBlockBytes; ++i) {
    EXPECT_TRUE(receiver.gaps.empty());
    ASSERT_EQ(queue.Add(&headers[0]), MMSYSERR_NOERROR);
    Pump();
  }
  std::uint64_t lost = 0;
  for (WPARAM g : receiver.gaps) lost += g;
  EXPECT_EQ(lost, 1000u);
  EXPECT_EQ(queue.DroppedBytes(), 4000u);
}

// The loss clock: reports as time passes add up to exactly the loss's length,
// and nothing is reported while capture is not started.
TEST_F(QueueFixture, LossClockReportsAddUpToTheWholeLoss) {
  Queue(1);
  queue.BeginLoss(1000000);
  queue.TakeLoss(1100000);  // not started: not reported
  queue.Start();
  for (std::uint64_t t = 1250000; t <= 3000000; t += 250000) queue.TakeLoss(t + 3);
  const std::uint64_t whole = queue.EndLoss(6123457);
  Pump();
  EXPECT_FALSE(queue.InLoss());
  EXPECT_EQ(whole, std::uint64_t{6123457 - 1000000} * 44100u / 1000000u);
  std::uint64_t reported = 0;
  for (WPARAM g : receiver.gaps) reported += g;
  EXPECT_EQ(reported, whole - 4410u);     // less the tenth of a second before the start
  EXPECT_EQ(queue.EndLoss(7000000), 0u);  // no loss in progress
  queue.Reset();
  queue.BeginLoss(0);
  queue.TakeLoss(1000000);
  Pump();
  EXPECT_EQ(receiver.gaps.size(), 9u) << "nothing after a reset";
}

TEST_F(QueueFixture, HeaderFlagRulesMatchAWaveInputDevice) {
  std::vector<char> block(kCaptureBlockBytes);
  WAVEHDR h{block.data(), kCaptureBlockBytes, 0, 0, 0};
  EXPECT_EQ(queue.Add(&h), WAVERR_UNPREPARED);
  ASSERT_EQ(queue.Prepare(&h), MMSYSERR_NOERROR);
  EXPECT_EQ(h.dwFlags, WHDR_PREPARED);
  ASSERT_EQ(queue.Add(&h), MMSYSERR_NOERROR);
  EXPECT_EQ(queue.Add(&h), WAVERR_STILLPLAYING);  // a buffer is queued once
  EXPECT_EQ(queue.Unprepare(&h), WAVERR_STILLPLAYING);
  queue.Reset();
  EXPECT_EQ(queue.Unprepare(&h), MMSYSERR_NOERROR);
  EXPECT_EQ(h.dwFlags, WHDR_DONE);
  WAVEHDR empty{};
  EXPECT_EQ(queue.Prepare(&empty), MMSYSERR_INVALPARAM);
  EXPECT_EQ(queue.Prepare(nullptr), MMSYSERR_INVALPARAM);
  Pump();
}

// A capture thread delivering while the user-interface thread re-queues the
// returned buffers and finally resets: buffers come back in queue order, the
// sound in them keeps its order, and every byte delivered is either in a
// returned buffer or counted as dropped.
TEST_F(QueueFixture, ConcurrentDeliveryAndRequeueKeepOrderAndAccountForEveryByte) {
  Queue(8);
  queue.Start();
  constexpr std::size_t kChunk = 8820;
  constexpr int kChunks = 400;  // 80 blocks
  constexpr int kChunksPerBlock = static_cast<int>(kCaptureBlockBytes / kChunk);
  std::atomic<bool> done{false};
  std::atomic<std::size_t> requeued{0};
  std::thread producer([&] {
    std::vector<char> data(kChunk);
    std::uint32_t n = 0;
    for (int c = 0; c < kChunks; ++c) {
      // For the first sixteen blocks the producer waits for the consumer to
      // hand buffers back, so requeueing is exercised even on a loaded
      // machine; after that it runs free and may outrun it (dropped bytes).
      const int block = c / kChunksPerBlock;
      if (c % kChunksPerBlock == 0 && block >= 8 && block < 16) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (requeued < static_cast<std::size_t>(block - 7) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::yield();
      }
      for (std::size_t i = 0; i < kChunk; i += 4) {
        std::memcpy(&data[i], &n, 4);
        ++n;
      }
      queue.Deliver(data.data(), kChunk);
      if (c % 20 == 0) std::this_thread::yield();
    }
    done = true;
  });
  std::int64_t last = -1;
  std::uint64_t returned = 0;
  std::size_t seen = 0;
  std::uintptr_t nextUser = 0;
  bool inOrder = true;
  auto drain = [&] {
    Pump();
    for (; seen < receiver.buffers.size(); ++seen) {
      WAVEHDR* h = receiver.buffers[seen];
      if (h->dwUser != nextUser % 8) inOrder = false;
      ++nextUser;
      returned += h->dwBytesRecorded;
      for (std::uint32_t i = 0; i + 4 <= h->dwBytesRecorded; i += 4) {
        std::uint32_t v;
        std::memcpy(&v, h->lpData + i, 4);
        if (static_cast<std::int64_t>(v) <= last) inOrder = false;
        last = v;
      }
      if (queue.IsStarted()) {
        (void)queue.Add(h);
        ++requeued;
      }
    }
  };
  while (!done) drain();
  producer.join();
  queue.Reset();
  drain();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(returned + queue.DroppedBytes(), std::uint64_t{kChunk} * kChunks);
  EXPECT_GT(returned, 8u * kCaptureBlockBytes);
  EXPECT_EQ(queue.QueuedCount(), 0u);
}

}  // namespace

// Batching: finished buffers and the losses among them wait, in their order,
// until the batch is full, the window asks, or Stop and Reset; none is lost
// or reordered whichever of these lets them go.
TEST_F(QueueFixture, BatchedHandBacksKeepTheirOrderAndGoOutOnEveryWayOut) {
  struct Case {
    const char* name;
    std::uint32_t batch;
    int blocks;           // whole blocks fed
    std::size_t posted;   // buffers the window has before the way out
    std::size_t waiting;  // and those still waiting
  };
  const Case cases[] = {
      {"each at once", 1, 3, 3, 0},
      {"below the batch", 6, 5, 0, 5},
      {"the batch full", 6, 6, 6, 0},
      {"past the batch", 3, 7, 6, 1},
  };
  enum Way { kAsk, kStop, kReset, kUnbatch };
  for (const Case& c : cases) {
    for (Way way : {kAsk, kStop, kReset, kUnbatch}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", way out " << way);
      receiver.buffers.clear();
      receiver.devices.clear();
      receiver.gaps.clear();
      receiver.order.clear();
      CCaptureQueue q{&kDevice};
      q.SetTarget(&receiver);
      q.SetHandBackBatch(c.batch);
      memory.assign(8, std::vector<char>(kCaptureBlockBytes));
      headers.assign(8, WAVEHDR{});
      for (int i = 0; i < 8; ++i) {
        WAVEHDR& h = headers[static_cast<std::size_t>(i)];
        h.lpData = memory[static_cast<std::size_t>(i)].data();
        h.dwBufferLength = kCaptureBlockBytes;
        ASSERT_EQ(q.Prepare(&h), MMSYSERR_NOERROR);
        ASSERT_EQ(q.Add(&h), MMSYSERR_NOERROR);
      }
      q.Start();
      std::vector<std::uint32_t> frames(kBlockFrames);
      std::uint32_t next = 0;
      for (int b = 0; b < c.blocks; ++b) {
        for (auto& f : frames) f = next++;
        // A block in two deliveries, the second finishing it.
        q.Deliver(frames.data(), std::size_t{kBlockFrames / 2} * 4);
        q.Deliver(frames.data() + kBlockFrames / 2, std::size_t{kBlockFrames - kBlockFrames / 2} * 4);
        q.LoseFrames(static_cast<std::uint64_t>(b) + 1);  // a loss behind each block
      }
      Pump();
      EXPECT_EQ(receiver.buffers.size(), c.posted);
      EXPECT_EQ(q.WaitingBuffers(), c.waiting);
      switch (way) {
        case kAsk: EXPECT_EQ(q.HandBackWaiting(), c.waiting); break;
        case kStop: q.Stop(); break;
        case kReset: q.Reset(); break;
        case kUnbatch: q.SetHandBackBatch(0); break;
      }
      Pump();
      EXPECT_EQ(q.WaitingBuffers(), 0u);
      // Every block and every loss in the order they came, whatever the way out.
      std::vector<long> expected;
      for (int b = 0; b < c.blocks; ++b) {
        expected.push_back(-1);
        expected.push_back(b + 1);
      }
      // Reset also hands back the buffers still queued, empty, behind the rest.
      if (way == kReset)
        for (int i = c.blocks; i < 8; ++i) expected.push_back(-1);
      EXPECT_EQ(receiver.order, expected);
      std::uint32_t expect = 0;
      ASSERT_GE(receiver.buffers.size(), static_cast<std::size_t>(c.blocks));
      for (int b = 0; b < c.blocks; ++b) {
        EXPECT_EQ(receiver.buffers[static_cast<std::size_t>(b)], &headers[static_cast<std::size_t>(b)]);
        EXPECT_TRUE(CountsOn(receiver.buffers[static_cast<std::size_t>(b)], expect)) << "block " << b;
      }
      if (way != kReset) q.Reset();
      Pump();
    }
  }
}
