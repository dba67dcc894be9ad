// SPDX-License-Identifier: GPL-3.0-or-later
// The capture ring of the main window against the simulated device, with the
// buffers coming back as real posted messages.

#include "meter/CLevelMeter.h"
#include "platform/capture/SimulatedWaveIn.h"
#include "recorder/CRecorderDlg.h"
#include "ring/RingMath.h"
#include "support/FakeUserDialogs.h"
#include "support/FixedClock.h"
#include "writers/CSoundFile.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

constexpr std::uint32_t kBlock = 44100;
const char* const kFailedText =
    "Couldn't start recording!  See the Troubleshooting section of help for more information.";
const char* const kReadyText = "Press 'Record' to start recording, or F1 for help.";

// A writer that keeps what it was given and can fail one chosen write.
class CFakeSoundFile : public CSoundFile {
 public:
  struct Write_ {
    const void* data;
    std::uint32_t bytes;
    std::int16_t firstSample;
  };
  const char* GetDescription() const override { return "Fake"; }
  const char* GetFilterPattern() const override { return "*.fake"; }
  const char* GetExtension() const override { return "fake"; }
  int Write(const void* data, std::uint32_t byteCount) override {
    if (!CSoundFile::Write(data, byteCount)) return 0;
    ++attempts;
    if (attempts == failOnAttempt) return 0;
    std::int16_t first = 0;
    std::memcpy(&first, data, sizeof first);
    writes.push_back({data, byteCount, first});
    return 1;
  }
  void MarkOpen() { m_bOpen = 1; }

  int failOnAttempt = 0;  // 1 = the first write fails; 0 = none
  int attempts = 0;
  std::vector<Write_> writes;
};

// Handles what is posted now and what those handlers post in turn.
void Pump() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

class CaptureRing : public ::testing::Test {
 protected:
  // Sets the ring size, allocates it and starts capture, as start-up does.
  void Start(std::uint32_t seconds) {
    dlg = std::make_unique<CRecorderDlg>(CRecorderServices{&device, &dialogs, &clock});
    dlg->SetBufferSeconds(seconds);
    dlg->Engine().InstallRing(AllocateRing(seconds), false);
    ASSERT_NE(dlg->Engine().Ring(), nullptr);
    ASSERT_EQ(dlg->StartCapture(), 1);
  }
  // The next buffer comes back filled with `fill`, recorded bytes as given.
  void Arrive(std::int16_t fill, std::uint32_t recorded = kBlock) {
    ASSERT_NE(device.ReturnNextFilled(fill, recorded), nullptr);
    QCoreApplication::processEvents();
  }
  const char* Block(std::uint32_t i) const { return dlg->Engine().Ring() + static_cast<std::size_t>(i) * kBlock; }
  std::int16_t FirstSample(std::uint32_t i) const {
    std::int16_t s;
    std::memcpy(&s, Block(i), sizeof s);
    return s;
  }
  // The device holds the eight buffers for blocks write .. write+7, in order.
  void ExpectQueuedAheadOfWrite() const {
    ASSERT_EQ(device.QueuedCount(), 8u);
    for (std::uint32_t j = 0; j < 8; ++j) {
      const WAVEHDR* h = device.Queue()[j];
      const std::uint32_t block = (dlg->Engine().WriteIndex() + j) % dlg->Engine().Blocks();
      ASSERT_EQ(h->dwUser, block) << "queue position " << j;
      ASSERT_EQ(h->lpData, Block(block));
      ASSERT_EQ(h->dwBufferLength, kBlock);
    }
  }

  CSimulatedWaveIn device;
  CFakeUserDialogs dialogs;
  CFixedClock clock;
  std::unique_ptr<CRecorderDlg> dlg;  // last, so it goes before the device
};

TEST_F(CaptureRing, StartQueuesBufferIOnBlockIAndShowsTheReadyText) {
  Start(30);
  EXPECT_TRUE(device.IsOpen());
  EXPECT_TRUE(device.IsStarted());
  EXPECT_EQ(device.Target(), &dlg->Engine()) << "the device hands its buffers to the engine";
  EXPECT_EQ(device.Format().nSamplesPerSec, 44100u);
  EXPECT_EQ(device.Format().nChannels, 2u);
  EXPECT_EQ(device.Format().wBitsPerSample, 16u);
  EXPECT_EQ(dlg->Engine().Capturing(), 1);
  EXPECT_EQ(dlg->Engine().Blocks(), 120u);
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(device.Queue()[i], dlg->Engine().CaptureBuffer(i));
  ExpectQueuedAheadOfWrite();
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), kReadyText);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// For rings of several sizes, including the smallest and ones that are no
// multiple of eight: the buffered count rises by one per arrival to N - 8 and
// stays, the oldest index then moves one block per arrival, and the ring
// holds the last N - 8 blocks in arrival order.
class RingSizes : public CaptureRing, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(RingSizes, BufferedCountRisesToNMinusEightAndStays) {
  const std::uint32_t seconds = GetParam();
  Start(seconds);
  const std::uint32_t n = seconds * 4;
  for (std::uint32_t k = 1; k <= 3 * n + 5; ++k) {
    const std::uint32_t writeBefore = dlg->Engine().WriteIndex();
    ASSERT_EQ(device.Queue().front()->dwUser, writeBefore);  // the returning buffer fills block write
    Arrive(static_cast<std::int16_t>(k));
    ASSERT_EQ(ring::BufferedCount(dlg->Engine().WriteIndex(), dlg->Engine().Oldest(), n), std::min(k, n - 8)) << "arrival " << k;
    ASSERT_EQ(dlg->Engine().Oldest(), k < n - 8 ? 0 : (k - (n - 8)) % n);
    ASSERT_NO_FATAL_FAILURE(ExpectQueuedAheadOfWrite());
  }
  // The buffered blocks, oldest first, are the last N - 8 arrivals.
  const std::uint32_t total = 3 * n + 5;
  for (std::uint32_t b = 0; b < n - 8; ++b) {
    const std::uint32_t block = (dlg->Engine().Oldest() + b) % n;
    EXPECT_EQ(FirstSample(block), static_cast<std::int16_t>(total - (n - 8) + 1 + b)) << "block " << block;
  }
  EXPECT_EQ(device.TouchedWhileQueued(), 0);
}

INSTANTIATE_TEST_SUITE_P(CaptureRing, RingSizes, ::testing::Values(3u, 10u, 15u, 30u, 31u));

TEST_F(CaptureRing, OddRingKeepsAllEightBuffersCyclingOverThousandsOfArrivals) {
  Start(15);  // 60 blocks: not a multiple of eight, so targets wrap unevenly
  std::map<const WAVEHDR*, int> returns;
  const int arrivals = 4000;
  for (int k = 0; k < arrivals; ++k) {
    const WAVEHDR* h = device.ReturnNextFilled(static_cast<std::int16_t>(k % 1000));
    ASSERT_NE(h, nullptr) << "arrival " << k;
    ++returns[h];
    QCoreApplication::processEvents();
    ASSERT_EQ(device.QueuedCount(), 8u) << "arrival " << k;
  }
  ASSERT_EQ(returns.size(), 8u);
  for (const auto& [h, count] : returns) EXPECT_EQ(count, arrivals / 8);
  EXPECT_NO_FATAL_FAILURE(ExpectQueuedAheadOfWrite());
  EXPECT_EQ(ring::BufferedCount(dlg->Engine().WriteIndex(), dlg->Engine().Oldest(), 60), 52u);
  EXPECT_EQ(device.TouchedWhileQueued(), 0);
}

// A short block is padded with silence from its recorded length and measured
// by it; a device that claims more than the buffer holds delivered a full one.
TEST_F(CaptureRing, ShortBlockIsZeroFilledAndMeasuredByItsRecordedLength) {
  struct Case {
    std::uint32_t recorded;
    std::uint32_t keptBytes;  // bytes of the block that keep the device's data
    std::uint32_t level;      // what the meter sees
  } cases[] = {
      {1000, 1000, 5},   // only the first 500 samples are measured: they are at level 5
      {1001, 1001, 5},   // an odd count keeps its last byte; the meter sees 500 samples
      {0, 0, 0},         // nothing recorded: an all-silent block
      {2000, 2000, 20},  // the loud part begins at byte 2000 - 2 = sample 999
      {kBlock, kBlock, 20},
      {kBlock + 1, kBlock, 20},
      {0xFFFFFFFFu, kBlock, 20},
  };
  Start(10);
  // Every byte the device writes is set: the first 999 samples at level 5,
  // the rest at full scale, so what the meter measured shows in the level.
  std::vector<std::int16_t> data(kBlock / 2, 32767);
  for (int i = 0; i < 999; ++i) data[i] = 9000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "recorded " << c.recorded);
    const std::uint32_t block = dlg->Engine().WriteIndex();
    ASSERT_NE(device.ReturnNext(data.data(), kBlock, c.recorded), nullptr);
    QCoreApplication::processEvents();
    const auto* bytes = reinterpret_cast<const unsigned char*>(Block(block));
    const auto* sent = reinterpret_cast<const unsigned char*>(data.data());
    EXPECT_EQ(std::memcmp(bytes, sent, c.keptBytes), 0);
    bool zeroTail = true;
    for (std::uint32_t i = c.keptBytes; i < kBlock; ++i) zeroTail = zeroTail && bytes[i] == 0;
    EXPECT_TRUE(zeroTail);
    EXPECT_EQ(dlg->m_pMeter->GetLevel(), c.level);
    EXPECT_NO_FATAL_FAILURE(ExpectQueuedAheadOfWrite());
  }
  EXPECT_EQ(device.TouchedWhileQueued(), 0);
}

TEST_F(CaptureRing, ForeignBufferIsIgnored) {
  Start(10);
  Arrive(100);
  WAVEHDR stranger{};
  std::vector<char> memory(kBlock, 1);
  stranger.lpData = memory.data();
  stranger.dwBufferLength = kBlock;
  stranger.dwBytesRecorded = 10;
  const std::uint32_t write = dlg->Engine().WriteIndex(), oldest = dlg->Engine().Oldest();
  const int unprepares = device.Calls(CSimulatedWaveIn::kUnprepare);
  const std::uint32_t blocksSincePeak = dlg->m_pMeter->GetBlocksSincePeak();
  PostMessage(dlg.get(), MM_WIM_DATA, 0, reinterpret_cast<LPARAM>(&stranger));
  PostMessage(dlg.get(), MM_WIM_DATA, 0, reinterpret_cast<LPARAM>(dlg->Engine().CaptureBuffer(0)) + 1);
  Pump();
  EXPECT_EQ(dlg->Engine().WriteIndex(), write);
  EXPECT_EQ(dlg->Engine().Oldest(), oldest);
  EXPECT_EQ(device.Calls(CSimulatedWaveIn::kUnprepare), unprepares);
  EXPECT_EQ(dlg->m_pMeter->GetBlocksSincePeak(), blocksSincePeak);
  EXPECT_EQ(FirstSample(dlg->Engine().WriteIndex()), 0);  // the queued block was not touched
  EXPECT_NO_FATAL_FAILURE(ExpectQueuedAheadOfWrite());
}

TEST_F(CaptureRing, BufferThatCannotBeReleasedOrPreparedLeavesTheCycleAndCaptureGoesOn) {
  Start(10);
  device.FailStep(CSimulatedWaveIn::kUnprepare);
  Arrive(1);
  EXPECT_EQ(device.QueuedCount(), 7u);
  device.FailStep(CSimulatedWaveIn::kPrepare);
  Arrive(2);
  EXPECT_EQ(device.QueuedCount(), 6u);
  for (int k = 0; k < 100; ++k) Arrive(3);
  EXPECT_EQ(device.QueuedCount(), 6u);
  EXPECT_EQ(device.TouchedWhileQueued(), 0);
}

TEST_F(CaptureRing, BuffersReturnedAfterStopChangeNothing) {
  Start(10);
  auto* writer = new CFakeSoundFile;
  writer->MarkOpen();
  dlg->Engine().AdoptTake(std::unique_ptr<CSoundFile>(writer));
  for (int k = 0; k < 5; ++k) Arrive(20000);
  dlg->Engine().PlaceTakeReader(2, 3);

  EXPECT_EQ(dlg->StopCapture(), 1);
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(dlg->Engine().Capturing(), 0);
  EXPECT_FALSE(dlg->Engine().DeviceOpen());
  EXPECT_EQ(dlg->m_pMeter->GetLevel(), 0u);  // the one silent sample
  const std::uint32_t blocksSincePeak = dlg->m_pMeter->GetBlocksSincePeak();
  const int unprepares = device.Calls(CSimulatedWaveIn::kUnprepare);
  std::vector<char> before(dlg->Engine().Ring(), dlg->Engine().Ring() + 40 * kBlock);
  const auto writesBefore = writer->writes.size();
  const int attemptsBefore = writer->attempts;

  Pump();  // the reset handed all eight back

  EXPECT_EQ(dlg->Engine().WriteIndex(), 5u);
  EXPECT_EQ(dlg->Engine().Oldest(), 0u);
  EXPECT_EQ(dlg->Engine().ReadIndex(), 2u);
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), 3u);
  EXPECT_EQ(dlg->m_pMeter->GetBlocksSincePeak(), blocksSincePeak);
  EXPECT_EQ(device.Calls(CSimulatedWaveIn::kUnprepare), unprepares);
  EXPECT_EQ(device.Calls(CSimulatedWaveIn::kAdd), 8 + 5);
  EXPECT_EQ(writer->writes.size(), writesBefore);
  EXPECT_EQ(writer->attempts, attemptsBefore);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), dlg->Engine().Ring()));
}

TEST_F(CaptureRing, ANewRingIsUsedAsItIsAndEveryLaterStartClearsTheRing) {
  // As start-up hands it over: fresh from AllocateRing, not yet used.
  dlg = std::make_unique<CRecorderDlg>(CRecorderServices{&device, &dialogs, &clock});
  dlg->SetBufferSeconds(10);
  dlg->Engine().InstallRing(AllocateRing(10), false);
  ASSERT_NE(dlg->Engine().Ring(), nullptr);
  dlg->Engine().InstallRing(const_cast<char*>(dlg->Engine().Ring()), true);
  ASSERT_EQ(dlg->StartCapture(), 1);
  EXPECT_FALSE(dlg->Engine().RingUnused());
  for (int k = 0; k < 12; ++k) Arrive(static_cast<std::int16_t>(1000 + k));
  ASSERT_EQ(FirstSample(0), 1000);

  for (int restart = 0; restart < 2; ++restart) {
    EXPECT_EQ(dlg->StopCapture(), 1);
    Pump();
    ASSERT_EQ(dlg->StartCapture(), 1);
    const std::size_t bytes = ring::RingBytes(10);
    EXPECT_EQ(std::count(dlg->Engine().Ring(), dlg->Engine().Ring() + bytes, 0), static_cast<std::ptrdiff_t>(bytes))
        << "restart " << restart;
    for (int k = 0; k < 3; ++k) Arrive(-7);
  }
}

TEST_F(CaptureRing, StopReportsAFailedCloseAndStillLetsGoOfTheDevice) {
  Start(10);
  device.FailStep(CSimulatedWaveIn::kClose);
  EXPECT_EQ(dlg->StopCapture(), 0);
  EXPECT_FALSE(dlg->Engine().DeviceOpen());
  EXPECT_EQ(dlg->Engine().Capturing(), 0);
}

// WritePending drains read .. write-1: at most two blocks, or all of them,
// in order, across the end of the ring, stopping at the first failure with
// the read index on the failed block.
TEST_F(CaptureRing, WritePendingDrainsInOrderAndStopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    std::uint32_t pending;
    int all;
    int failOnAttempt;
    int result;
    std::uint32_t written;
    int attempts;
  } cases[] = {
      {"none pending", 0, 0, 0, 1, 0, 0},
      {"none pending, all", 0, 1, 0, 1, 0, 0},
      {"one pending", 1, 0, 0, 1, 1, 1},
      {"two pending", 2, 0, 0, 1, 2, 2},
      {"five pending, at most two", 5, 0, 0, 1, 2, 2},
      {"five pending, all", 5, 1, 0, 1, 5, 5},
      {"first of two fails", 2, 0, 1, 0, 0, 1},
      {"first of five fails, all", 5, 1, 1, 0, 0, 1},
      {"third of five fails, all", 5, 1, 3, 0, 2, 3},
  };
  Start(10);  // 40 blocks
  // 43 arrivals: write is 3, so five pending blocks start at 38 and wrap.
  for (int k = 1; k <= 43; ++k) Arrive(static_cast<std::int16_t>(k));
  ASSERT_EQ(dlg->Engine().WriteIndex(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* writer = new CFakeSoundFile;
    writer->MarkOpen();
    writer->failOnAttempt = c.failOnAttempt;
    dlg->Engine().AdoptTake(std::unique_ptr<CSoundFile>(writer));
    const std::uint32_t read = (dlg->Engine().WriteIndex() + 40 - c.pending) % 40;
    dlg->Engine().PlaceTakeReader(read, dlg->Engine().ElapsedBlocks());

    EXPECT_EQ(dlg->Engine().WritePending(c.all), c.result);
    EXPECT_EQ(writer->attempts, c.attempts);
    ASSERT_EQ(writer->writes.size(), c.written);
    for (std::uint32_t i = 0; i < c.written; ++i) {
      const std::uint32_t block = (read + i) % 40;
      EXPECT_EQ(writer->writes[i].data, Block(block));
      EXPECT_EQ(writer->writes[i].bytes, kBlock);
      EXPECT_EQ(writer->writes[i].firstSample, 43 - static_cast<int>(c.pending) + 1 + static_cast<int>(i));
    }
    EXPECT_EQ(dlg->Engine().ReadIndex(), (read + c.written) % 40);
  }
  EXPECT_EQ(device.TouchedWhileQueued(), 0);
}

TEST_F(CaptureRing, WritePendingWithoutAnOpenWriterWritesNothing) {
  Start(10);
  for (int k = 0; k < 3; ++k) Arrive(1);
  EXPECT_EQ(dlg->Engine().WritePending(1), 0);  // no writer
  auto* writer = new CFakeSoundFile;   // a writer that is not open refuses every block
  dlg->Engine().AdoptTake(std::unique_ptr<CSoundFile>(writer));
  EXPECT_EQ(dlg->Engine().WritePending(0), 0);
  EXPECT_EQ(dlg->Engine().ReadIndex(), 0u);
  EXPECT_TRUE(writer->writes.empty());
}

TEST_F(CaptureRing, StartCaptureFailuresShowTheMessage) {
  struct Case {
    const char* name;
    CSimulatedWaveIn::Step failing;
    int times;  // the failing step fails this many times in a row
    int capturing;
    bool deviceOpen;
    std::size_t queued;
  } cases[] = {
      {"open fails", CSimulatedWaveIn::kOpen, 1, 0, false, 0},
      // The device stays open and the flag set, so the window's teardown closes it.
      {"start fails", CSimulatedWaveIn::kStart, 1, 1, true, 8},
      // With no buffer queued no block could ever arrive: the device is let go at once.
      {"no buffer can be prepared", CSimulatedWaveIn::kPrepare, 8, 0, false, 0},
      {"no buffer can be queued", CSimulatedWaveIn::kAdd, 8, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSimulatedWaveIn dev;
    CFakeUserDialogs boxes;
    {
      CRecorderDlg window(CRecorderServices{&dev, &boxes, &clock});
      window.Engine().InstallRing(AllocateRing(30), false);
      dev.FailStep(c.failing, MMSYSERR_ERROR, c.times);
      EXPECT_EQ(window.StartCapture(), 0);
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].text, kFailedText);
      EXPECT_EQ(boxes.boxes[0].caption, "");
      EXPECT_EQ(boxes.boxes[0].type, MB_OK);
      EXPECT_EQ(window.Engine().Capturing(), c.capturing);
      EXPECT_EQ(window.Engine().DeviceOpen(), c.deviceOpen);
      EXPECT_EQ(dev.IsOpen(), c.deviceOpen);
      EXPECT_EQ(dev.QueuedCount(), c.queued);
      EXPECT_NE(window.GetDlgItemText(IDC_MESSAGE), kReadyText);
    }
    EXPECT_FALSE(dev.IsOpen());  // closed by the window's destruction
  }
}

TEST_F(CaptureRing, OneBufferTheDeviceTakesIsEnoughToCapture) {
  dlg = std::make_unique<CRecorderDlg>(CRecorderServices{&device, &dialogs, &clock});
  dlg->Engine().InstallRing(AllocateRing(30), false);
  device.FailStep(CSimulatedWaveIn::kAdd, MMSYSERR_ERROR, 7);
  EXPECT_EQ(dlg->StartCapture(), 1);
  EXPECT_EQ(device.QueuedCount(), 1u);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), kReadyText);
}

TEST_F(CaptureRing, StartCaptureWithoutARingFailsWithTheMessage) {
  dlg = std::make_unique<CRecorderDlg>(CRecorderServices{&device, &dialogs, &clock});
  EXPECT_EQ(dlg->StartCapture(), 0);
  EXPECT_FALSE(device.IsOpen());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, kFailedText);
}

TEST_F(CaptureRing, SetBufferSecondsKeepsTheSizeWhenTheNewOneIsUnusable) {
  dlg = std::make_unique<CRecorderDlg>(CRecorderServices{&device, &dialogs, &clock});
  EXPECT_EQ(dlg->Engine().BufferSeconds(), 30u);
  EXPECT_EQ(dlg->Engine().Blocks(), 120u);
  struct Case {
    std::uint32_t seconds, windowSecs, blocks;
  } cases[] = {
      {600, 600, 2400}, {2, 600, 2400}, {3, 3, 12}, {0, 3, 12}, {24348, 3, 12}, {0x40000000u, 3, 12}, {15, 15, 60},
  };
  for (const Case& c : cases) {
    dlg->SetBufferSeconds(c.seconds);
    EXPECT_EQ(dlg->Engine().BufferSeconds(), c.windowSecs) << c.seconds;
    EXPECT_EQ(dlg->Engine().Blocks(), c.blocks) << c.seconds;
  }
}

TEST_F(CaptureRing, CaptureRunsAt48kHzForA48kHzWavOrFlacAndFollowsTheSettingWhenNoTakeIsOpen) {
  dlg = std::make_unique<CRecorderDlg>(CRecorderServices{&device, &dialogs, &clock});
  dlg->SetBufferSeconds(15);
  dlg->Engine().InstallRing(AllocateRing(15), false);
  ASSERT_NE(dlg->Engine().Ring(), nullptr);
  dlg->WavFreq = 3;
  ASSERT_EQ(dlg->StartCapture(), 1);
  auto expectRate = [&](std::uint32_t rate) {
    EXPECT_EQ(device.Format().nSamplesPerSec, rate);
    EXPECT_EQ(device.Format().nAvgBytesPerSec, rate * 4);
    EXPECT_EQ(dlg->Engine().BlockBytes(), rate) << "a block is a quarter second";
    ASSERT_EQ(device.QueuedCount(), 8u);
    for (std::uint32_t j = 0; j < 8; ++j) {
      EXPECT_EQ(device.Queue()[j]->dwBufferLength, rate);
      EXPECT_EQ(device.Queue()[j]->lpData, dlg->Engine().Ring() + device.Queue()[j]->dwUser * rate);
    }
  };
  expectRate(48000);
  // Every block of the ring fits at the higher rate.
  for (int k = 0; k < 100; ++k) ASSERT_NO_FATAL_FAILURE(Arrive(3, 48000));
  // The same rate for FLAC; MP3 is encoded from 44100 Hz.
  struct Case {
    std::int32_t recType, wavFreq;
    std::uint32_t rate;
  } cases[] = {{2, 3, 48000}, {1, 3, 44100}, {2, 0, 44100}, {0, 3, 48000}, {0, 1, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "RecType " << c.recType << " WavFreq " << c.wavFreq);
    dlg->RecType = c.recType;
    dlg->WavFreq = c.wavFreq;
    dlg->FollowCaptureRate();
    Pump();
    expectRate(c.rate);
    EXPECT_EQ(dlg->Engine().Capturing(), 1);
  }
  // A take that is open ends at the rate it began; capture follows after it.
  auto take = std::make_unique<CFakeSoundFile>();
  take->MarkOpen();
  dlg->Engine().AdoptTake(std::move(take));
  dlg->WavFreq = 3;
  dlg->FollowCaptureRate();
  Pump();
  expectRate(44100);
  (void)dlg->Engine().DropTake();
  dlg->FollowCaptureRate();
  Pump();
  expectRate(48000);
}

TEST_F(CaptureRing, RingReplacedResetsTheIndicesAndRestartsWithBufferIOnBlockI) {
  Start(30);
  for (int k = 0; k < 50; ++k) Arrive(500);
  dlg->Engine().PlaceTakeReader(17, 99);
  dlg->StopCapture();  // as the Options sheet does before it posts
  char* memory = AllocateRing(15);
  ASSERT_NE(memory, nullptr);
  std::memset(memory, 0x55, ring::RingBytes(15));
  PostMessage(dlg.get(), WM_RING_REPLACED, reinterpret_cast<WPARAM>(memory), 15);
  Pump();

  EXPECT_EQ(dlg->Engine().Ring(), memory);
  EXPECT_EQ(dlg->Engine().BufferSeconds(), 15u);
  EXPECT_EQ(dlg->Engine().Blocks(), 60u);
  EXPECT_EQ(dlg->Engine().Oldest(), 0u);
  EXPECT_EQ(dlg->Engine().WriteIndex(), 0u);
  EXPECT_EQ(dlg->Engine().ReadIndex(), 0u);
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), 0u);
  EXPECT_EQ(dialogs.waitCount, 1);
  EXPECT_EQ(dialogs.waitDepth, 0);
  EXPECT_TRUE(device.IsStarted());
  EXPECT_EQ(dlg->Engine().Capturing(), 1);
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(device.Queue()[i], dlg->Engine().CaptureBuffer(i));
  EXPECT_NO_FATAL_FAILURE(ExpectQueuedAheadOfWrite());
  EXPECT_EQ(memory[ring::RingBytes(15) - 1], 0);  // the new ring starts silent
  for (int k = 0; k < 200; ++k) Arrive(7);
  EXPECT_EQ(ring::BufferedCount(dlg->Engine().WriteIndex(), dlg->Engine().Oldest(), 60), 52u);
  EXPECT_EQ(device.TouchedWhileQueued(), 0);
}

// A replacement that cannot be installed is refused whole: its memory is
// freed, the ring there was stays and capture restarts on it.
TEST_F(CaptureRing, RingReplacedWithAnUnusableSizeKeepsTheRingThereWas) {
  struct Case {
    const char* name;
    bool memory;
    LPARAM seconds;
  } cases[] = {
      {"too few blocks", true, 2},
      {"no blocks", true, 0},
      {"bytes beyond 32 bits", true, 24348},
      {"negative", true, -15},
      {"beyond 32 bits", true, static_cast<LPARAM>(0x100000000ll + 15)},
      {"no memory", false, 15},
  };
  Start(10);
  const char* const original = dlg->Engine().Ring();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 0; k < 12; ++k) Arrive(3);
    dlg->Engine().PlaceTakeReader(4, dlg->Engine().ElapsedBlocks());
    dlg->StopCapture();
    // Freed by the handler; ASan and the leak checkers see it go.
    char* offered = c.memory ? static_cast<char*>(std::malloc(64)) : nullptr;  // as AllocateRing gives it
    PostMessage(dlg.get(), WM_RING_REPLACED, reinterpret_cast<WPARAM>(offered), c.seconds);
    Pump();
    EXPECT_EQ(dlg->Engine().Ring(), original);
    EXPECT_EQ(dlg->Engine().BufferSeconds(), 10u);
    EXPECT_EQ(dlg->Engine().Blocks(), 40u);
    EXPECT_EQ(dlg->Engine().WriteIndex(), 0u);
    EXPECT_EQ(dlg->Engine().ReadIndex(), 0u);
    EXPECT_TRUE(device.IsStarted());
    EXPECT_NO_FATAL_FAILURE(ExpectQueuedAheadOfWrite());
  }
  EXPECT_EQ(device.TouchedWhileQueued(), 0);
}

// Should the sender not have stopped capture, the device lets go of the old
// ring before it is freed, and the buffers the stop hands back are ignored.
TEST_F(CaptureRing, RingReplacedWhileCapturingStopsFirst) {
  Start(10);
  for (int k = 0; k < 20; ++k) Arrive(9);
  char* memory = AllocateRing(12);
  PostMessage(dlg.get(), WM_RING_REPLACED, reinterpret_cast<WPARAM>(memory), 12);
  Pump();
  EXPECT_EQ(dlg->Engine().Ring(), memory);
  EXPECT_EQ(dlg->Engine().Blocks(), 48u);
  EXPECT_EQ(device.Calls(CSimulatedWaveIn::kClose), 1);
  EXPECT_EQ(dlg->Engine().WriteIndex(), 0u);
  EXPECT_NO_FATAL_FAILURE(ExpectQueuedAheadOfWrite());
  for (int k = 0; k < 60; ++k) Arrive(4);
  EXPECT_EQ(ring::BufferedCount(dlg->Engine().WriteIndex(), dlg->Engine().Oldest(), 48), 40u);
  EXPECT_EQ(device.TouchedWhileQueued(), 0);
}

TEST_F(CaptureRing, DestructionStopsCaptureBeforeTheRingGoes) {
  Start(10);
  Arrive(1);
  dlg.reset();
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.QueuedCount(), 0u);
}

}  // namespace
