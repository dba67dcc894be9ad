// SPDX-License-Identifier: GPL-3.0-or-later
// The test devices keep the buffer rules of the real backends: the simulated
// device that tests drive by hand, and the steady tone that the program runs
// on without a sound server.

#include "platform/capture/SimulatedWaveIn.h"
#include "platform/capture/SteadyToneWaveIn.h"
#include "platform/messages/Messages.h"
#include "support/SineCheck.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

class CSink : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != CMessageEvent::EventType()) return QObject::event(e);
    auto* m = static_cast<CMessageEvent*>(e);
    if (m->message == MM_WIM_DATA) {
      auto* h = reinterpret_cast<WAVEHDR*>(m->lParam);
      got.push_back(h);
      recorded.push_back(h->dwBytesRecorded);
      if (keepSound) {
        const auto* samples = reinterpret_cast<const std::int16_t*>(h->lpData);
        sound.insert(sound.end(), samples, samples + h->dwBytesRecorded / 2);
      }
      order.push_back(-1);
      if (requeue != nullptr) {
        (void)requeue->UnprepareHeader(h);
        (void)requeue->PrepareHeader(h);
        (void)requeue->AddBuffer(h);
      }
    }
    if (m->message == WM_CAPTURE_GAP) order.push_back(static_cast<long>(m->wParam));
    return true;
  }
  std::vector<WAVEHDR*> got;
  std::vector<std::uint32_t> recorded;  // each buffer's count as it arrived
  std::vector<long> order;              // -1 a buffer, else a gap's frames
  IWaveIn* requeue = nullptr;           // queues each buffer again, as the window does
  bool keepSound = false;               // copies each buffer's sound into `sound` before it goes again
  std::vector<std::int16_t> sound;
};

struct Fixture {
  std::vector<char> mem = std::vector<char>(3 * kCaptureBlockBytes);
  WAVEHDR hdr[3] = {};
  CSimulatedWaveIn dev;
  CSink sink;
  void Queue(IWaveIn& device, int count, bool start = true) {
    ASSERT_EQ(device.Open(kCaptureFormat, &sink), 0u);
    for (int i = 0; i < count; ++i) {
      hdr[i].lpData = mem.data() + i * kCaptureBlockBytes;
      hdr[i].dwBufferLength = kCaptureBlockBytes;
      hdr[i].dwUser = static_cast<std::uintptr_t>(i);
      ASSERT_EQ(device.PrepareHeader(&hdr[i]), 0u);
      ASSERT_EQ(device.AddBuffer(&hdr[i]), 0u);
    }
    if (start) {
      ASSERT_EQ(device.Start(), 0u);
    }
  }
  void QueueAll() { Queue(dev, 3); }
};

TEST(SimulatedWaveIn, ReturnsInQueueOrderAndDetectsTouchedBlocks) {
  Fixture f;
  f.QueueAll();
  f.mem[kCaptureBlockBytes + 10] = 1;  // the program writes into queued block 1
  std::vector<char> data(kCaptureBlockBytes, 7);
  EXPECT_EQ(f.dev.ReturnNext(data.data(), data.size(), 1000), &f.hdr[0]);
  EXPECT_EQ(f.dev.ReturnNextFilled(3), &f.hdr[1]);
  QCoreApplication::processEvents();
  ASSERT_EQ(f.sink.got.size(), 2u);
  EXPECT_EQ(f.sink.got[0], &f.hdr[0]);
  EXPECT_EQ(f.hdr[0].dwBytesRecorded, 1000u);
  EXPECT_EQ(f.mem[0], 7);
  // Only block 1 was written to by the test while queued; the device's own copy into block 0 does
  // not count.
  EXPECT_EQ(f.dev.TouchedWhileQueued(), 1);
  EXPECT_TRUE(f.hdr[1].dwFlags & WHDR_DONE);
}

TEST(SimulatedWaveIn, ResetHandsEveryQueuedBufferBackAndStepsCanFail) {
  Fixture f;
  f.QueueAll();
  // Three blocks are still queued, so Close is refused until Reset has returned them.
  EXPECT_EQ(f.dev.Close(), WAVERR_STILLPLAYING);
  EXPECT_EQ(f.dev.Reset(), 0u);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.sink.got.size(), 3u);
  EXPECT_EQ(f.dev.QueuedCount(), 0u);
  // The injected error is used up by one Close: the next returns 0.
  f.dev.FailStep(CSimulatedWaveIn::kClose, MMSYSERR_ERROR);
  EXPECT_EQ(f.dev.Close(), MMSYSERR_ERROR);
  EXPECT_EQ(f.dev.Close(), 0u);
  EXPECT_EQ(f.dev.Calls(CSimulatedWaveIn::kClose), 2);
  EXPECT_EQ(f.dev.ReturnNextFilled(0), nullptr);
}

// The rules a real device keeps and the simulated one used to bend: a buffer
// cannot be queued or prepared twice, nothing comes back before Start or after
// Stop, and lost sound is reported only while started.
TEST(SimulatedWaveIn, RefusesWhatARealDeviceRefuses) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(f.Queue(f.dev, 2, false));
  EXPECT_EQ(f.dev.AddBuffer(&f.hdr[0]), WAVERR_STILLPLAYING) << "queued twice";
  EXPECT_EQ(f.dev.PrepareHeader(&f.hdr[0]), WAVERR_STILLPLAYING);
  EXPECT_EQ(f.dev.UnprepareHeader(&f.hdr[0]), WAVERR_STILLPLAYING);
  WAVEHDR unprepared{};
  std::vector<char> memory(kCaptureBlockBytes);
  unprepared.lpData = memory.data();
  unprepared.dwBufferLength = kCaptureBlockBytes;
  EXPECT_EQ(f.dev.AddBuffer(&unprepared), WAVERR_UNPREPARED);
  EXPECT_EQ(f.dev.QueuedCount(), 2u);

  std::vector<char> sound(kCaptureBlockBytes, 9);
  EXPECT_EQ(f.dev.ReturnNextFilled(1), nullptr) << "not started";
  f.dev.Deliver(sound.data(), sound.size());
  f.dev.ReportGap(100);
  ASSERT_EQ(f.dev.Start(), 0u);
  f.dev.ReportGap(200);
  EXPECT_EQ(f.dev.ReturnNextFilled(1), &f.hdr[0]);
  ASSERT_EQ(f.dev.Stop(), 0u);
  EXPECT_EQ(f.dev.ReturnNextFilled(1), nullptr) << "stopped";
  QCoreApplication::processEvents();
  EXPECT_EQ(f.sink.order, (std::vector<long>{200, -1}));
  EXPECT_EQ(f.dev.DroppedBytes(), 200u * kCaptureFormat.nBlockAlign);
  EXPECT_EQ(f.dev.QueuedCount(), 1u);
}

// Sound delivered as a capture thread delivers it: it fills the buffers in
// order, what finds none waits for the next one queued, and Reset hands back
// the partly filled buffer with its bytes.
TEST(SimulatedWaveIn, DeliveredSoundIsHeldForTheNextBufferAndResetHandsBackThePartOne) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(f.Queue(f.dev, 1));
  std::vector<char> sound(kCaptureBlockBytes + 1000, 4);
  f.dev.Deliver(sound.data(), sound.size());
  EXPECT_EQ(f.dev.QueuedCount(), 0u);
  EXPECT_EQ(f.dev.HeldBytes(), 1000u);
  EXPECT_EQ(f.dev.DroppedBytes(), 0u);
  // The held bytes go into the next buffer the moment it is queued: that is
  // no write by the program into a queued block.
  f.hdr[1].lpData = f.mem.data() + kCaptureBlockBytes;
  f.hdr[1].dwBufferLength = kCaptureBlockBytes;
  ASSERT_EQ(f.dev.PrepareHeader(&f.hdr[1]), 0u);
  ASSERT_EQ(f.dev.AddBuffer(&f.hdr[1]), 0u);
  EXPECT_EQ(f.dev.HeldBytes(), 0u);
  EXPECT_EQ(f.mem[kCaptureBlockBytes + 999], 4);
  ASSERT_EQ(f.dev.Reset(), 0u);
  QCoreApplication::processEvents();
  ASSERT_EQ(f.sink.got.size(), 2u);
  EXPECT_EQ(f.sink.recorded, (std::vector<std::uint32_t>{kCaptureBlockBytes, 1000}));
  EXPECT_EQ(f.dev.TouchedWhileQueued(), 0);
}

TEST(SimulatedWaveIn, DeliveredSoundFindsAQueuedBlockTheProgramWroteInto) {
  Fixture f;
  f.QueueAll();
  f.mem[2 * kCaptureBlockBytes + 5] = 1;  // block 2, which the delivery below reaches
  std::vector<char> sound(2 * kCaptureBlockBytes + 10, 3);
  f.dev.Deliver(sound.data(), sound.size());
  EXPECT_EQ(f.dev.TouchedWhileQueued(), 1);
  f.dev.Deliver(sound.data(), 10);  // goes on into block 2, already checked
  EXPECT_EQ(f.dev.TouchedWhileQueued(), 1);
}

// With the window asking for batches, buffers and the gaps among them wait in
// order until the batch is full; a batch of one posts what waits.
TEST(SimulatedWaveIn, TheBatchingDeviceKeepsBuffersBackUntilTheBatchIsFull) {
  Fixture f;
  CBatchingSimulatedWaveIn dev;
  ASSERT_NO_FATAL_FAILURE(f.Queue(dev, 3));
  dev.SetHandBackBatch(3);
  EXPECT_NE(dev.ReturnNextFilled(1), nullptr);
  dev.ReportGap(50);
  EXPECT_NE(dev.ReturnNextFilled(2), nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.sink.order.empty());
  EXPECT_EQ(dev.WaitingBuffers(), 2u);
  EXPECT_NE(dev.ReturnNextFilled(3), nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.sink.order, (std::vector<long>{-1, 50, -1, -1}));
  EXPECT_EQ(dev.WaitingBuffers(), 0u);
}

// Runs the event loop until `done` holds, for at most a few seconds.
template <class Done>
bool PumpUntil(Done done) {
  const QDeadlineTimer deadline(5000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

// The window's eight capture buffers, of one rate's blocks.
struct CEightBuffers {
  explicit CEightBuffers(std::uint32_t bytes) : blockBytes(bytes), mem(8 * std::size_t{bytes}) {}
  // Prepares each and queues it with the device.
  void QueueWith(IWaveIn& device) {
    for (std::size_t i = 0; i < 8; ++i) {
      hdr[i].lpData = mem.data() + i * blockBytes;
      hdr[i].dwBufferLength = blockBytes;
      ASSERT_EQ(device.PrepareHeader(&hdr[i]), 0u);
      ASSERT_EQ(device.AddBuffer(&hdr[i]), 0u);
    }
  }
  std::uint32_t blockBytes;
  std::vector<char> mem;
  WAVEHDR hdr[8] = {};
};

// The fast start fills each buffer the moment the window queues it again,
// batches or not, and every fast block is posted by the end of it; the
// blocks are the tone at the rate the device was opened at.
TEST(SteadyToneWaveIn, TheFastStartFillsEveryBufferQueuedAgainAndIsAllPosted) {
  for (const std::uint32_t rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    const std::uint32_t blockBytes = CaptureBlockBytesAt(rate);
    // Eight buffers and batches of six, as the window has them while idle.
    CEightBuffers buffers(blockBytes);
    CSink sink;
    CSteadyToneWaveIn tone(20);
    sink.requeue = &tone;
    tone.SetHandBackBatch(6);
    ASSERT_EQ(tone.Open(CaptureFormatAt(rate), &sink), 0u);
    ASSERT_NO_FATAL_FAILURE(buffers.QueueWith(tone));
    ASSERT_EQ(tone.Start(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return sink.got.size() >= 20; }));
    EXPECT_EQ(sink.got.size(), 20u) << "no more than the fast blocks before a timer tick";
    for (std::uint32_t r : sink.recorded) EXPECT_EQ(r, blockBytes);
    // Whole periods at this rate: the block starts at zero and its last
    // frame leads into the next block's first as its first leads into its second.
    std::int16_t first = 1, second = 0, last = 0;
    std::memcpy(&first, buffers.hdr[0].lpData, 2);
    std::memcpy(&second, buffers.hdr[0].lpData + 4, 2);
    std::memcpy(&last, buffers.hdr[0].lpData + blockBytes - 4, 2);
    EXPECT_EQ(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NEAR(last, -second, 1);
    ASSERT_EQ(tone.Reset(), 0u);
    ASSERT_EQ(tone.Close(), 0u);
  }
}

// The tone runs on seamlessly across blocks at either rate and any whole
// number of hertz. A block written twice leaves no seam at 440 Hz, whose
// quarter second holds whole periods; at 439 Hz it shows as a phase jump.
TEST(SteadyToneWaveIn, TheToneRunsOnAcrossBlocksAndAtAToneOffTheBlocksADoubledOneShows) {
  constexpr int kBlocks = 12;  // three seconds: the tone's second comes round twice
  struct Case {
    std::uint32_t hz;
    std::size_t jumpsWithADoubledBlock;
  };
  for (const std::uint32_t rate : {44100u, 48000u}) {
    for (const Case c : {Case{440, 0}, Case{439, 1}}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, a tone of " << c.hz << " Hz");
      const std::uint32_t blockBytes = CaptureBlockBytesAt(rate);
      CEightBuffers buffers(blockBytes);
      CSink sink;
      sink.keepSound = true;
      CSteadyToneWaveIn tone(kBlocks, c.hz);
      sink.requeue = &tone;
      ASSERT_EQ(tone.Open(CaptureFormatAt(rate), &sink), 0u);
      ASSERT_NO_FATAL_FAILURE(buffers.QueueWith(tone));
      ASSERT_EQ(tone.Start(), 0u);
      ASSERT_TRUE(PumpUntil([&] { return sink.got.size() >= kBlocks; }));
      ASSERT_EQ(tone.Reset(), 0u);
      ASSERT_EQ(tone.Close(), 0u);
      ASSERT_EQ(sink.sound.size(), std::size_t{kBlocks} * blockBytes / 2);

      const tone::PhaseReport whole = tone::CheckPhase(sink.sound, 2, 0, c.hz, rate);
      EXPECT_TRUE(whole.jumps.empty()) << "the first at frame " << (whole.jumps.empty() ? 0 : whole.jumps[0]);
      EXPECT_NEAR(whole.amplitude, 12000, 1);
      // Block 5 once more after itself.
      std::vector<std::int16_t> doubled = sink.sound;
      const auto block5 = sink.sound.begin() + std::ptrdiff_t{5} * blockBytes / 2;
      doubled.insert(doubled.begin() + std::ptrdiff_t{6} * blockBytes / 2, block5, block5 + blockBytes / 2);
      EXPECT_EQ(tone::CheckPhase(doubled, 2, 0, c.hz, rate).jumps.size(), c.jumpsWithADoubledBlock);
    }
  }
}

// A block that comes while no buffer is queued waits in the holding area
// and fills the next buffer, instead of being lost.
TEST(SteadyToneWaveIn, ABlockThatFindsNoBufferWaitsForTheNextOne) {
  CSink sink;
  CSteadyToneWaveIn tone;
  ASSERT_EQ(tone.Open(kCaptureFormat, &sink), 0u);
  ASSERT_EQ(tone.Start(), 0u);
  // Nothing queued: the next tick's block is held.
  std::vector<char> mem(kCaptureBlockBytes);
  WAVEHDR hdr{};
  hdr.lpData = mem.data();
  hdr.dwBufferLength = kCaptureBlockBytes;
  ASSERT_EQ(tone.PrepareHeader(&hdr), 0u);
  ASSERT_TRUE(PumpUntil([&] { return tone.HeldBytes() > 0; }));
  ASSERT_EQ(tone.AddBuffer(&hdr), 0u);
  QCoreApplication::processEvents();
  ASSERT_EQ(sink.got.size(), 1u);
  EXPECT_EQ(sink.recorded[0], kCaptureBlockBytes);
  EXPECT_EQ(tone.DroppedBytes(), 0u);
  ASSERT_EQ(tone.Reset(), 0u);
  ASSERT_EQ(tone.Close(), 0u);
}

}  // namespace
