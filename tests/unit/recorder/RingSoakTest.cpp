// SPDX-License-Identifier: GPL-3.0-or-later
// A day of capture on the largest ring, in simulated time: 24 hours of
// arrivals (345 600 blocks) on a 600 s ring, with recordings started and
// stopped every few minutes by Record and Stop, the automatic stop and the
// second start's request. After every arrival the indices must agree with a
// plain count of what has arrived, and every recording must hold exactly the
// blocks from the oldest the ring held at its start to the last before its
// stop, each once and in order.

#include "platform/capture/SimulatedWaveIn.h"
#include "recorder/CRecorderDlg.h"
#include "ring/RingMath.h"
#include "support/FakeUserDialogs.h"
#include "support/FixedClock.h"
#include "writers/CSoundFile.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kBlock = kCaptureBlockBytes;
constexpr std::uint32_t kSeconds = 600;
constexpr std::uint32_t kBlocks = kSeconds * 4;
constexpr std::uint32_t kHeld = kBlocks - ring::kBuffersInFlight;  // what a full ring holds
constexpr std::uint32_t kDay = 24 * 60 * 60 * 4;                   // arrivals in 24 hours
constexpr std::uint32_t kMinute = 240;                             // arrivals in a minute

// Every fourth block comes back full; the others hold a few bytes, as a
// driver's partly filled buffer, and the window pads them with silence (which
// also keeps the meter's share of a day small).
constexpr bool IsFull(std::uint32_t arrival) { return arrival % 4 == 0; }
constexpr std::uint32_t RecordedBytes(std::uint32_t arrival) {
  return IsFull(arrival) ? kBlock : 4 + 2 * (arrival % 61);
}

// What the writer of one recording was given. Each block carries its arrival
// number in its first four bytes, and a full one its complement in its last
// four, so a block that was written twice, skipped, torn or overwritten shows.
struct CTake {
  std::uint32_t first = 0;  // the arrival number the recording must begin with
  std::uint32_t next = 0;   // the arrival number the next write must carry
  std::uint32_t written = 0;
  int closes = 0;
  bool faulty = false;
};

class CSoakWriter : public CSoundFile {
 public:
  explicit CSoakWriter(CTake* take) : m_pTake(take) {}
  const char* GetDescription() const override { return "Soak"; }
  const char* GetFilterPattern() const override { return "*.soak"; }
  const char* GetExtension() const override { return "soak"; }
  int Open(const std::string&) override {
    m_bOpen = 1;
    return 1;
  }
  int Write(const void* data, std::uint32_t byteCount) override {
    if (!CSoundFile::Write(data, byteCount)) return 0;
    std::uint32_t head = 0, tail = 0;
    std::memcpy(&head, data, sizeof head);
    std::memcpy(&tail, static_cast<const char*>(data) + kBlock - sizeof tail, sizeof tail);
    const std::uint32_t wantTail = IsFull(head) ? ~head : 0;
    if (byteCount != kBlock || head != m_pTake->next || tail != wantTail) {
      if (!m_pTake->faulty) {
        ADD_FAILURE() << "take from arrival " << m_pTake->first << ": write " << m_pTake->written << " carries " << head
                      << " (tail " << tail << ", " << byteCount << " bytes), expected " << m_pTake->next;
      }
      m_pTake->faulty = true;
    }
    ++m_pTake->next;
    ++m_pTake->written;
    return 1;
  }
  int Close() override {
    ++m_pTake->closes;
    return CSoundFile::Close();
  }

 private:
  CTake* m_pTake;
};

enum class Ending { kStop, kAutoShutoff, kAutoRecord };

TEST(RingSoak, DayOfArrivalsOnTheLargestRingWithRecordingsComingAndGoing) {
  CSimulatedWaveIn device;
  CFakeUserDialogs dialogs;
  CFixedClock clock;
  CTake take;
  CRecorderServices services;
  services.waveIn = &device;
  services.dialogs = &dialogs;
  services.clock = &clock;
  services.createWriter = [&take](const CRecorderSettings&, IUserDialogs*) {
    return std::make_unique<CSoakWriter>(&take);
  };
  auto dlg = std::make_unique<CRecorderDlg>(services);
  dlg->SetBufferSeconds(kSeconds);
  ASSERT_EQ(dlg->Engine().Blocks(), kBlocks);
  dlg->Engine().InstallRing(AllocateRing(kSeconds), false);
  ASSERT_NE(dlg->Engine().Ring(), nullptr);
  ASSERT_EQ(dlg->StartCapture(), 1);
  // Longer than the ring, so a take can end by hand, by the automatic stop
  // or by a request's minutes.
  const std::uint32_t autoShutoff = 20;
  dlg->AutoShutoff = autoShutoff;

  // Blocks numbered per arrival; what the device fills beyond the recorded
  // bytes must not reach a recording.
  std::vector<char> sound(kBlock, 0x11);
  auto arrive = [&](std::uint32_t k) {
    const std::uint32_t tail = ~k;
    std::memcpy(sound.data(), &k, sizeof k);
    std::memcpy(sound.data() + kBlock - sizeof tail, &tail, sizeof tail);
    ASSERT_NE(device.ReturnNext(sound.data(), kBlock, RecordedBytes(k)), nullptr) << "arrival " << k;
    QCoreApplication::processEvents();
    // An automatic stop posts its ending; let the whole ending run.
    for (int i = 0; i < 8 && dlg->Engine().TakeFile() && !dlg->Engine().TakeFile()->IsOpen(); ++i) QCoreApplication::processEvents();
  };

  std::mt19937 random(20261222);
  auto between = [&random](std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(random);
  };

  bool recording = false;
  Ending ending = Ending::kStop;
  std::uint32_t changeAt = between(1, 3 * kMinute);  // the next Record or Stop, or the expected automatic stop
  std::uint32_t startedAt = 0;                       // arrivals before the recording began
  std::uint32_t buffered = 0;                        // blocks the ring held then
  int takes = 0, stops = 0, shutoffs = 0, autoRecords = 0;

  for (std::uint32_t k = 1; k <= kDay; ++k) {
    if (!recording && k == changeAt) {
      // Record, or a second start's "/a M" request, between arrivals k-1 and k.
      const std::uint32_t arrived = k - 1;
      buffered = std::min(arrived, kHeld);
      take = CTake{};
      take.first = take.next = arrived - buffered + 1;
      const std::uint32_t pick = between(0, 9);
      std::uint32_t limit = autoShutoff;  // minutes
      if (pick < 2) {
        ending = Ending::kAutoRecord;
        limit = std::min(limit, between(1, 3));
        PostMessage(dlg.get(), WM_REMOTE_COMMAND, limit, 0);
      } else {
        ending = pick < 4 ? Ending::kAutoShutoff : Ending::kStop;
        SendMessage(dlg.get(), WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(IDC_RECORD), BN_CLICKED), 0);
      }
      QCoreApplication::processEvents();
      ASSERT_TRUE(dlg->Engine().TakeFile() && dlg->Engine().TakeFile()->IsOpen()) << "take " << takes << " at arrival " << k;
      ASSERT_EQ(dlg->Engine().ReadIndex(), dlg->Engine().Oldest());
      ASSERT_EQ(dlg->Engine().ElapsedBlocks(), buffered);
      recording = true;
      startedAt = arrived;
      ++takes;
      // The automatic stop comes on the first whole minute of elapsed time at
      // or after the limit; the elapsed time began at what the ring held.
      const std::uint32_t atMinute = std::max(limit, buffered / kMinute + 1);
      changeAt = startedAt + (atMinute * kMinute - buffered);
      // A take stopped by hand is stopped before that.
      if (ending == Ending::kStop && changeAt > k)
        changeAt = between(k, changeAt - 1);
      else if (ending == Ending::kStop)
        ending = Ending::kAutoShutoff;
    }

    arrive(k);
    if (HasFatalFailure()) return;

    // The ring: write and oldest follow from the arrival count alone.
    ASSERT_EQ(dlg->Engine().WriteIndex(), k % kBlocks) << "arrival " << k;
    ASSERT_EQ(ring::BufferedCount(dlg->Engine().WriteIndex(), dlg->Engine().Oldest(), kBlocks), std::min(k, kHeld)) << "arrival " << k;
    ASSERT_EQ(device.QueuedCount(), ring::kBuffersInFlight) << "arrival " << k;
    ASSERT_EQ(device.Queue().front()->dwUser, dlg->Engine().WriteIndex()) << "arrival " << k;
    ASSERT_EQ(device.Queue().back()->dwUser, (dlg->Engine().WriteIndex() + ring::kBuffersInFlight - 1) % kBlocks);

    if (!recording) {
      ASSERT_FALSE(dlg->Engine().TakeFile()) << "arrival " << k;
      continue;
    }
    if (ending != Ending::kStop && k == changeAt) {
      // The automatic stop ran inside this arrival: this block is not in the take.
      ASSERT_FALSE(dlg->Engine().TakeFile()) << "take " << takes << " did not stop at arrival " << k;
      ASSERT_EQ(take.closes, 1);
      ASSERT_FALSE(take.faulty);
      ASSERT_EQ(take.next, k) << "take " << takes;
      ASSERT_EQ(dlg->m_nAutoRecordMinutes, NO_AUTO_RECORD);
      ++(ending == Ending::kAutoShutoff ? shutoffs : autoRecords);
      recording = false;
      changeAt = k + between(1, 5 * kMinute);
      continue;
    }
    // While recording, every block from the take's first to the one before
    // this arrival is either written or pending, and the writer's backlog
    // never reaches past the oldest block the ring still holds.
    ASSERT_TRUE(dlg->Engine().TakeFile() && dlg->Engine().TakeFile()->IsOpen()) << "take " << takes << " ended early at " << k;
    ASSERT_FALSE(take.faulty);
    const std::uint32_t pending = ring::PendingCount(dlg->Engine().WriteIndex(), dlg->Engine().ReadIndex(), kBlocks);
    ASSERT_EQ(take.written + pending, k - take.first + 1) << "arrival " << k;
    ASSERT_LE(pending, std::min(k, kHeld)) << "arrival " << k;
    ASSERT_EQ(dlg->Engine().ElapsedBlocks(), buffered + (k - startedAt)) << "arrival " << k;

    if (ending == Ending::kStop && k == changeAt) {
      SendMessage(dlg.get(), WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(IDC_RECORD), BN_CLICKED), 0);
      ASSERT_FALSE(dlg->Engine().TakeFile());
      ASSERT_EQ(take.closes, 1);
      ASSERT_FALSE(take.faulty);
      ASSERT_EQ(take.next, k + 1) << "a stopped take ends with the last arrival";
      ++stops;
      recording = false;
      changeAt = k + between(1, 5 * kMinute);
    }
  }

  EXPECT_EQ(device.TouchedWhileQueued(), 0);
  EXPECT_GT(stops, 50);
  EXPECT_GT(shutoffs, 10);
  EXPECT_GT(autoRecords, 10);
  RecordProperty("takes", takes);
  RecordProperty("stopped", stops);
  RecordProperty("automaticStops", shutoffs);
  RecordProperty("requestedStops", autoRecords);
}

}  // namespace
