// SPDX-License-Identifier: GPL-3.0-or-later
// The past kept on disk behind the ring: the engine hands every block that
// leaves the ring to the tier, and a save of the one timeline takes what it
// needs from both. FLAC keeps every sample, so each saved sample is checked
// against the tone's sample of that instant: no sample twice, none missing.

#include "engine/CRecorderEngine.h"
#include "past/CPastTier.h"
#include "past/PastSegment.h"
#include "past/PastTimeline.h"
#include "platform/capture/SimulatedWaveIn.h"
#include "platform/system/PastFolder.h"
#include "ring/PauseRule.h"
#include "ring/RingMath.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "writers/CSoundFile.h"

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kBlockFrames = kRate / 4;
constexpr std::int64_t kT0 = 1767400000000;  // the wall clock when the first block began

// The tone's sample at frame k: a 440 Hz sine, the same on both channels.
std::int16_t ToneAt(std::uint64_t k) {
  return static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440.0 * double(k) / kRate)));
}

std::vector<std::int16_t> ToneBlock(std::uint64_t firstFrame, std::uint32_t frames = kBlockFrames) {
  std::vector<std::int16_t> s(std::size_t{frames} * 2);
  for (std::uint32_t i = 0; i < frames; ++i) s[2 * i] = s[2 * i + 1] = ToneAt(firstFrame + i);
  return s;
}

// Noise that FLAC cannot make much smaller.
std::vector<std::int16_t> NoiseBlock(std::uint32_t seed) {
  std::vector<std::int16_t> s(std::size_t{kBlockFrames} * 2);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : s) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<std::int16_t>(x >> 16);
  }
  return s;
}

// A writer that keeps every sample it is given.
class CMemorySoundFile : public CSoundFile {
 public:
  CMemorySoundFile() { m_bOpen = 1; }
  const char* GetDescription() const override { return "Memory"; }
  const char* GetFilterPattern() const override { return "*.mem"; }
  const char* GetExtension() const override { return "mem"; }
  int Write(const void* data, std::uint32_t bytes) override {
    if (!m_bOpen) return 0;
    const auto* p = static_cast<const std::int16_t*>(data);
    samples->insert(samples->end(), p, p + bytes / 2);
    return 1;
  }
  std::vector<std::int16_t>* samples = nullptr;
};

class CHost : public IEngineHost {
 public:
  void OnBlockArrived(const std::int16_t*, std::uint32_t) override {}
  void OnArrivalHandled() override {}
  void OnCaptureStopped() override {}
  void OnCaptureStarted(int) override {}
  void OnCaptureWaiting() override {}
  void OnInputChanged(int) override {}
  void OnTakeStep(std::uint32_t) override {}
  std::uint32_t TakeLimitMinutes() const override { return 1000; }
  double TakeStartPauseSeconds() const override { return 0; }
  void OnTakeEnded(int, int, std::uint32_t) override {}
  void OnBusy(int) override {}
  void OnBehindCapture(std::uint32_t) override {}
  void OnPastTierFull() override { ++fullNotices; }
  int fullNotices = 0;
};

// The real folder, with a disk of `room` bytes shared by all its files
// (0: as much as the real disk has).
class CSmallDisk : public IPastFolder {
 public:
  class CFile : public IPastSegmentFile {
   public:
    CFile(std::unique_ptr<IPastSegmentFile> real, CSmallDisk* disk) : m_real(std::move(real)), m_disk(disk) {}
    std::size_t Write(const void* data, std::size_t n) override {
      if (m_disk->room != 0 && m_disk->used + n > m_disk->room) return 0;
      const std::size_t w = m_real->Write(data, n);
      m_disk->used += w;
      return w;
    }
    int Seek(std::uint64_t offset) override { return m_real->Seek(offset); }
    int Truncate(std::uint64_t size) override { return m_real->Truncate(size); }
    int SyncAndClose() override { return m_real->SyncAndClose(); }

   private:
    std::unique_ptr<IPastSegmentFile> m_real;
    CSmallDisk* m_disk;
  };
  int Make(const std::string& dir) override { return m_real.Make(dir); }
  std::vector<std::string> List(const std::string& dir, const std::string& suffix) override {
    return m_real.List(dir, suffix);
  }
  std::unique_ptr<IPastSegmentFile> Create(const std::string& path) override {
    auto file = m_real.Create(path);
    return file ? std::make_unique<CFile>(std::move(file), this) : nullptr;
  }
  int Read(const std::string& path, std::size_t max, std::vector<unsigned char>* bytes) override {
    return m_real.Read(path, max, bytes);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return refuseRenames ? 0 : m_real.Rename(from, to);
  }
  int Remove(const std::string& path) override {
    const long long n = m_real.Length(path);
    const int removed = m_real.Remove(path);
    if (removed && n > 0) used -= std::min<std::uint64_t>(used, static_cast<std::uint64_t>(n));
    return removed;
  }
  int Cut(const std::string& path, std::uint64_t size) override { return m_real.Cut(path, size); }
  long long Length(const std::string& path) override { return m_real.Length(path); }

  std::atomic<std::uint64_t> room{0};
  std::atomic<std::uint64_t> used{0};
  std::atomic<bool> refuseRenames{false};

 protected:
  CPosixPastFolder& RealFolder() { return m_real; }

 private:
  CPosixPastFolder m_real;
};

// The engine over the simulated device, a ring of `ringSeconds`, a tier of
// one-second segments, and a wall clock that moves a block's time per arrival.
class PastTier : public ::testing::Test {
 protected:
  void Start(std::uint32_t ringSeconds, std::uint64_t maxBytes = 0) {
    engine = std::make_unique<CRecorderEngine>(&device, &host);
    engine->SetWallClock([this] { return now; });
    CPastTierOptions options;
    options.folder = dir.Path() + "/past";
    options.hours = 1;
    options.maxBytes = maxBytes;
    options.segmentSeconds = 1;
    auto tier = std::make_unique<CPastTier>(&disk, options);
    ASSERT_EQ(tier->Start(), 1);
    engine->SetPastTier(std::move(tier));
    engine->SetBufferSeconds(ringSeconds);
    engine->InstallRing(AllocateRing(ringSeconds), true);
    ASSERT_EQ(engine->StartCapture(), 1);
  }
  // Blocks of the tone, each handed back and handled as capture would.
  void Arrive(std::uint32_t blocks) {
    for (std::uint32_t i = 0; i < blocks; ++i) {
      const std::vector<std::int16_t> block = ToneBlock(frames);
      now = kT0 + static_cast<std::int64_t>((frames + kBlockFrames) * 1000 / kRate);
      ASSERT_NE(device.ReturnNext(block.data(), block.size() * 2, kRate), nullptr);
      QCoreApplication::processEvents();
      frames += kBlockFrames;
    }
  }
  // Saves a stretch of the timeline into memory; the report as the window hears it.
  std::vector<std::int16_t> Save(const CRecorderEngine::CTimelineStretch& stretch,
                                 CRecorderEngine::CPastWritten* report = nullptr) {
    std::vector<std::int16_t> samples;
    auto file = std::make_unique<CMemorySoundFile>();
    file->samples = &samples;
    std::unique_ptr<CSoundFile> owned = std::move(file);
    bool told = false;
    const int queued = engine->QueueTimeline(&owned, stretch, [&](const CRecorderEngine::CPastWritten& w) {
      told = true;
      if (report != nullptr) *report = w;
    });
    EXPECT_EQ(queued, 1);
    EXPECT_TRUE(told);
    return samples;
  }
  // Every saved frame is the tone's frame `first` on.
  static void ExpectTone(const std::vector<std::int16_t>& samples, std::uint64_t first, std::uint64_t count) {
    ASSERT_EQ(samples.size(), count * 2);
    for (std::uint64_t i = 0; i < count; ++i) {
      ASSERT_EQ(samples[2 * i], ToneAt(first + i)) << "frame " << i << " of the save";
      ASSERT_EQ(samples[2 * i + 1], ToneAt(first + i)) << "frame " << i << " of the save";
    }
  }

  CTempDir dir;
  CSmallDisk disk;
  CSimulatedWaveIn device;
  CHost host;
  std::int64_t now = kT0;
  std::uint64_t frames = 0;
  std::unique_ptr<CRecorderEngine> engine;  // last: it goes before the device
};

// The ring of 4 s holds 2 s; 10 s of tone leave 8 s in one-second segments.
// The last N seconds, across the ring and the disk and across segments, are
// exactly the tone's last N seconds; with less than the ring holds, the ring
// alone gives them.
TEST_F(PastTier, TheLastSecondsAreExactAcrossTheDiskAndTheRing) {
  Start(4);
  Arrive(40);
  engine->PastTier()->Flush();
  ASSERT_GE(engine->PastTier()->Segments().size(), 7u);
  for (std::uint32_t seconds : {7u, 2u, 1u, 10u}) {
    CRecorderEngine::CPastWritten w{};
    const std::vector<std::int16_t> saved = Save({seconds, 0, 0}, &w);
    const std::uint64_t count = std::uint64_t{seconds} * kRate;
    ExpectTone(saved, frames - count, count);
    EXPECT_FALSE(w.failed) << seconds;
    EXPECT_EQ(w.gapMs, 0) << seconds;
    EXPECT_EQ(w.diskFrames, count > 2 * kRate ? count - 2 * kRate : 0) << seconds;
  }
  // Saves cut the segment being written: the timeline goes on whole after them.
  Arrive(12);
  ExpectTone(Save({9, 0, 0}), frames - 9 * kRate, 9 * kRate);
}

// What leaves the ring for the disk leaves one level a second behind, the
// loudest block's, at the second's clock time: seconds of a tone that rings
// only in one block, and seconds of silence, as they were heard. Removing the
// tier removes them.
TEST_F(PastTier, TheDiskKeepsOneLevelASecondTheLoudestBlocks) {
  Start(4);  // the ring holds 2 s
  const std::vector<std::int16_t> silent(std::size_t{kBlockFrames} * 2, 0);
  for (std::uint32_t i = 0; i < 40; ++i) {
    const bool tone = (i / 4) % 2 == 0 && i % 4 == 2;
    const std::vector<std::int16_t> block = tone ? ToneBlock(frames) : silent;
    now = kT0 + static_cast<std::int64_t>((frames + kBlockFrames) * 1000 / kRate);
    ASSERT_NE(device.ReturnNext(block.data(), block.size() * 2, kRate), nullptr);
    QCoreApplication::processEvents();
    frames += kBlockFrames;
  }
  const std::vector<std::int16_t> tone = ToneBlock(0);
  const float toneDb = ring::BlockLevelDb(tone.data(), tone.size());
  const auto& levels = engine->TierLevels();
  ASSERT_EQ(levels.size(), 8u) << "40 blocks, 8 of them still in the ring";
  for (std::size_t s = 0; s < levels.size(); ++s) {
    EXPECT_EQ(levels[s].startMs, kT0 + static_cast<std::int64_t>(s) * 1000) << "second " << s;
    EXPECT_FLOAT_EQ(levels[s].levelDb, s % 2 == 0 ? toneDb : ring::kSilenceDb) << "second " << s;
  }
  engine->SetPastTier(nullptr);
  EXPECT_TRUE(engine->TierLevels().empty());
}

// Where the timeline puts a ring block that goes on from the disk: counted
// in samples from the run's start, so a stretch from the middle of one block
// to the middle of another is exactly those blocks, across the seam too.
TEST_F(PastTier, ARingBlockIsWhereTheTimelinePutsItAcrossTheSeam) {
  Start(4);  // the ring holds 8 blocks
  Arrive(40);
  const std::uint64_t oldest = engine->BlocksHeard() - engine->BufferedBlocks();
  ASSERT_EQ(oldest, 32u);
  for (std::uint64_t heard : {oldest, oldest + 3, oldest + 7})
    EXPECT_EQ(engine->TimelineMsOfBlock(heard), kT0 + static_cast<std::int64_t>(heard) * 250) << heard;
  // From the middle of block 30 on disk (cut at that sample) to the end of
  // block 35, the fourth of the ring's.
  const std::int64_t from = kT0 + 30 * 250 + 125;
  const std::int64_t to = engine->TimelineMsOfBlock(oldest + 3) + 125;
  const std::uint64_t first = 30 * kBlockFrames + kBlockFrames / 2;
  ExpectTone(Save({0, from, to}), first, 36 * kBlockFrames - first);
  // From the middle of a ring block: the ring's share is whole blocks.
  ExpectTone(Save({0, engine->TimelineMsOfBlock(oldest + 1) + 125, engine->TimelineMsOfBlock(oldest + 4) + 125}),
             (oldest + 1) * kBlockFrames, 4 * kBlockFrames);
}

// A stretch by clock time: from 2 s to 5 s after the first block began (all
// on disk), and from 6 s to the end (disk and ring).
TEST_F(PastTier, AStretchByClockTimeIsTheSoundOfThoseTimes) {
  Start(4);
  Arrive(40);
  ExpectTone(Save({0, kT0 + 2000, kT0 + 5000}), 2 * kRate, 3 * kRate);
  ExpectTone(Save({0, kT0 + 6000, kT0 + 10000}), 6 * kRate, 4 * kRate);
  CRecorderEngine::CPastWritten w{};
  // Before the first block nothing was heard: a gap, never silence made up.
  const std::vector<std::int16_t> early = Save({0, kT0 - 3000, kT0 + 1000}, &w);
  ExpectTone(early, 0, kRate);
  EXPECT_EQ(w.gapMs, 3000);
}

// A restart: what the last run kept is still the past; the time between is
// a gap that a save across it reports; a segment cut off by a crash keeps its
// whole frames.
TEST_F(PastTier, TheLastRunsSegmentsAreThePastAfterARestartOrACrash) {
  Start(4);
  Arrive(24);  // 6 s: 4 s on disk
  const std::uint64_t firstRun = frames;
  engine.reset();  // the ring goes to the disk too
  // The next run starts 20 s later, with the tone going on from there.
  frames = firstRun + 20 * kRate;
  now = kT0 + static_cast<std::int64_t>(frames * 1000 / kRate);
  // Before it, the newest segment of the first run is cut short as a crash leaves it.
  const std::string past = dir.Path() + "/past";
  std::vector<std::string> names = disk.List(past, ".flac");
  ASSERT_GE(names.size(), 2u);
  CPastSegment newest;
  ASSERT_EQ(ParseFinishedSegmentName(names.back(), &newest), 1);
  const std::string cut = past + "/" + names.back();
  const long long length = disk.Length(cut);
  ASSERT_EQ(disk.Cut(cut, static_cast<std::uint64_t>(length) * 2 / 3), 1);
  ASSERT_EQ(disk.Rename(cut, past + "/" + OpenSegmentName(newest)), 1);

  // A folder that cannot name it now (a disk that refuses, a file system
  // without links) leaves it with its sound for a later start.
  const std::string open = past + "/" + OpenSegmentName(newest);
  disk.refuseRenames = true;
  Start(4);
  engine.reset();
  // Cut after its last whole frame, at most; never removed.
  EXPECT_GT(disk.Length(open), length / 2) << "the cut-off segment is still there";
  disk.refuseRenames = false;

  Start(4);
  const std::vector<CPastSegment> kept = engine->PastTier()->Segments();
  ASSERT_EQ(kept.size(), names.size());
  const CPastSegment& recovered = kept.back();
  EXPECT_LT(recovered.frames, newest.frames);
  EXPECT_GT(recovered.frames, 0u);
  EXPECT_LT(disk.Length(recovered.path), length * 2 / 3) << "cut after its last whole frame";
  struct stat st{};
  ASSERT_EQ(::stat(past.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(recovered.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Arrive(12);  // 3 s of the second run
  // From the start of the first run to now: the first run's kept sound, the
  // 20 s gap (and what the cut lost), then the second run's.
  CRecorderEngine::CPastWritten w{};
  const std::vector<std::int16_t> saved = Save({0, kT0, now}, &w);
  const std::uint64_t kept1 = firstRun - (newest.frames - recovered.frames);
  ASSERT_EQ(saved.size(), (kept1 + 3 * kRate) * 2);
  ExpectTone(std::vector<std::int16_t>(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(kept1 * 2)), 0,
             kept1);
  EXPECT_NEAR(static_cast<double>(w.gapMs), 20000 + double(newest.frames - recovered.frames) * 1000 / kRate, 2);
  // The last 10 s: 3 s of this run, 7 s of gap.
  const std::vector<std::int16_t> last = Save({10, 0, 0}, &w);
  ExpectTone(last, frames - 3 * kRate, 3 * kRate);
  EXPECT_EQ(w.gapMs, 7000);
}

// A disk that fills: the tier stops growing and says so once, as soon as the
// disk refuses it; the take gets every block and the ring goes on.
TEST_F(PastTier, AFullDiskStopsTheTierOnlyAndIsToldOnce) {
  disk.room = 500000;
  Start(4);
  std::vector<std::int16_t> took;
  auto take = std::make_unique<CMemorySoundFile>();
  take->samples = &took;
  engine->AdoptTake(std::move(take));
  const std::uint64_t first = frames;
  Arrive(120);  // 30 s of tone: some 80 kB a second before the disk is full
  engine->PastTier()->Flush();
  // Told from the worker, with no block after it: the last blocks before a
  // take's end may be the ones that fill the disk.
  QCoreApplication::processEvents();
  EXPECT_EQ(host.fullNotices, 1);
  Arrive(8);
  EXPECT_EQ(host.fullNotices, 1) << "told once";
  EXPECT_LE(disk.used.load(), disk.room.load());
  EXPECT_GE(engine->PastTier()->Segments().size(), 1u) << "the oldest go, the newest are kept";
  ASSERT_EQ(engine->CatchUpTake(), 1);
  ExpectTone(took, first, frames - first);
  // What the disk kept after it filled is still one timeline with the ring.
  ExpectTone(Save({3, 0, 0}), frames - 3 * kRate, 3 * kRate);
}

// A disk that holds up the worker: the queue keeps at most its share of
// blocks, the rest are not kept, and what comes after them begins a run of
// its own rather than pretending to go on.
TEST(PastTierQueue, ADiskThatFallsBehindCostsBlocksNeverUnboundedMemory) {
  class CSlowDisk : public CSmallDisk {
   public:
    // The small disk's file, whose writes wait until the disk opens.
    class CGatedFile : public CFile {
     public:
      CGatedFile(std::unique_ptr<IPastSegmentFile> real, CSlowDisk* disk) : CFile(std::move(real), disk), m_disk(disk) {}
      std::size_t Write(const void* data, std::size_t n) override {
        {
          std::unique_lock<std::mutex> lock(m_disk->mutex);
          m_disk->waiting = true;
          m_disk->open.notify_all();
          m_disk->open.wait(lock, [this] { return m_disk->opened; });
        }
        return CFile::Write(data, n);
      }

     private:
      CSlowDisk* m_disk;
    };
    std::unique_ptr<IPastSegmentFile> Create(const std::string& path) override {
      auto file = RealFolder().Create(path);
      return file ? std::make_unique<CGatedFile>(std::move(file), this) : nullptr;
    }
    void Open() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
      }
      open.notify_all();
    }
    void WaitForAWrite() {
      std::unique_lock<std::mutex> lock(mutex);
      open.wait(lock, [this] { return waiting; });
    }
    std::mutex mutex;
    std::condition_variable open;
    bool opened = false;
    bool waiting = false;
  };
  CTempDir dir;
  CSlowDisk disk;
  CPastTierOptions options;
  options.folder = dir.Path();
  options.maxQueuedBlocks = 8;
  CPastTier tier(&disk, options);
  ASSERT_EQ(tier.Start(), 1);
  std::uint64_t frame = 0;
  const auto push = [&](std::uint32_t blocks) {
    for (std::uint32_t b = 0; b < blocks; ++b, frame += kBlockFrames) {
      const std::vector<std::int16_t> block = ToneBlock(frame);
      tier.Push(block.data(), kRate, kRate, kT0 + static_cast<std::int64_t>(frame * 1000 / kRate), false);
    }
  };
  push(1);
  disk.WaitForAWrite();  // the worker holds the first block
  push(19);              // eight wait; eleven find no room
  disk.Open();
  tier.Flush();
  push(4);
  tier.Flush();
  const std::vector<CPastSegment> kept = tier.Segments();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].frames, std::uint64_t{9} * kBlockFrames);
  EXPECT_EQ(kept[1].frames, std::uint64_t{4} * kBlockFrames);
  EXPECT_FALSE(kept[1].follows) << "the blocks not kept are a gap";
  EXPECT_EQ(kept[1].startMs, kT0 + 20 * 250);
}

// Rotation: segments older than the hours go, and so do the oldest beyond the cap.
TEST(PastTierRotation, TheOldestGoByTheHoursAndByTheCap) {
  CTempDir dir;
  CPosixPastFolder folder;
  CPastTierOptions options;
  options.folder = dir.Path();
  options.hours = 1;
  options.segmentSeconds = 1;
  {
    CPastTier tier(&folder, options);
    ASSERT_EQ(tier.Start(), 1);
    // One second at each of these minutes: each is a segment of its own.
    for (std::int64_t minute : {0, 30, 59, 61, 62}) {
      for (std::uint32_t b = 0; b < 4; ++b) {
        const std::vector<std::int16_t> block = ToneBlock(b * kBlockFrames);
        tier.Push(block.data(), kRate, kRate, kT0 + minute * 60000 + b * 250, false);
      }
      tier.Flush();
    }
    std::vector<std::int64_t> starts;
    for (const CPastSegment& s : tier.Segments()) starts.push_back((s.startMs - kT0) / 60000);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{30, 59, 61, 62})) << "an hour before minute 62 is minute 2";
  }
  options.hours = 24;
  options.maxBytes = 3 * 170000;  // about three seconds of noise
  CPastTier tier(&folder, options);
  ASSERT_EQ(tier.Start(), 1);
  tier.Clear();
  EXPECT_TRUE(folder.List(dir.Path(), ".flac").empty());
  for (std::uint32_t b = 0; b < 40; ++b) {
    const std::vector<std::int16_t> block = NoiseBlock(b);
    tier.Push(block.data(), kRate, kRate, kT0 + b * 250, false);
  }
  tier.Flush();
  EXPECT_LE(tier.HeldBytes(), options.maxBytes);
  ASSERT_FALSE(tier.Segments().empty());
  EXPECT_EQ(tier.Segments().back().EndMs(), kT0 + 10000) << "the newest are kept";
  EXPECT_GT(tier.Segments().front().startMs, kT0) << "the oldest went";
}

// The plan of a stretch over runs: the seam between pieces of one run is
// counted in samples, and a stretch across a gap says the gap.
TEST(PastTimeline, PiecesOfOneRunJoinSampleForSample) {
  // Two pieces of one run whose clock times disagree by 7 ms, then a break.
  const std::vector<CTimelinePiece> pieces = {
      {1000, kRate, kRate, false}, {2007, kRate, kRate / 2, true}, {5000, kRate, kRate, false}};
  const CTimelinePlan last = PlanLastSeconds(pieces, kRate, 9 * kRate / 2, 6000);
  ASSERT_EQ(last.cuts.size(), 3u);
  EXPECT_EQ(last.cuts[0].piece, 0u);
  EXPECT_EQ(last.cuts[0].from, kRate / 2);
  EXPECT_EQ(last.cuts[1].count, kRate / 2);
  EXPECT_EQ(last.frames, 2 * kRate);
  EXPECT_EQ(last.gapMs, 2500) << "from 2.5 s to 5 s, counted as time";
  const CTimelinePlan stretch = PlanStretch(pieces, kRate, 1500, 2500);
  ASSERT_EQ(stretch.cuts.size(), 2u);
  EXPECT_EQ(stretch.cuts[0].from + stretch.cuts[0].count, kRate);
  EXPECT_EQ(stretch.cuts[1].from, 0u);
  EXPECT_EQ(stretch.frames, kRate);
  EXPECT_EQ(stretch.gapMs, 0);
  // Asked 10 s after the newest sound ended: those 10 s were not heard.
  const CTimelinePlan later = PlanLastSeconds(pieces, kRate, 14 * kRate, 16000);
  EXPECT_EQ(later.gapMs, 12500);
  EXPECT_EQ(later.frames, kRate / 2 + kRate) << "the first run's last half second and the second run";
  EXPECT_EQ(PlanLastSeconds(pieces, kRate, 2 * kRate, 8500).frames, kRate) << "2.5 s after it: a hand-over's delay";
}

// Local time is UTC for one scope.
class CUtcZone {
 public:
  CUtcZone() { ::tzset(); }
  ~CUtcZone() {
    m_zone.reset();
    ::tzset();
  }
  CUtcZone(const CUtcZone&) = delete;
  CUtcZone& operator=(const CUtcZone&) = delete;

 private:
  std::unique_ptr<ScopedEnv> m_zone = std::make_unique<ScopedEnv>("TZ", "UTC");
};

// A stretch by clock time is today's, or yesterday's when today's is later than now.
TEST(PastTimeline, AClockTimeIsTodaysOrYesterdaysWhenLaterThanNow) {
  const CUtcZone utc;
  const std::int64_t noon = std::int64_t{1767441600} * 1000;  // 2026-01-03 12:00 UTC
  EXPECT_EQ(LocalClockTimeMs(11 * 3600 + 30 * 60, noon), noon - 30 * 60 * 1000);
  EXPECT_EQ(LocalClockTimeMs(12 * 3600, noon), noon);
  EXPECT_EQ(LocalClockTimeMs(13 * 3600, noon), noon + 3600 * 1000 - 24 * 3600 * 1000) << "yesterday's";
}

// From and To as a user gives them (the "Save the Past" dialog), read as
// /s HH:MM[:SS]-HH:MM[:SS] reads them. Local time is UTC here.
TEST(PastTimeline, ClockTimesGiveTheStretchAsTheCommandLineReadsThem) {
  const CUtcZone utc;
  constexpr std::int64_t kDay = std::int64_t{1767398400} * 1000;  // 2026-01-03 00:00 UTC
  constexpr std::int64_t kH = 3600 * 1000, kM = 60 * 1000, kS = 1000;
  const auto at = [](int h, int m, int s) { return static_cast<std::uint32_t>(h * 3600 + m * 60 + s); };
  const std::int64_t afternoon = kDay + 14 * kH + 30 * kM + 20 * kS;  // 14:30:20
  using V = ClockStretchVerdict;
  const struct {
    const char* what;
    std::uint32_t from, to;
    std::int64_t now, heldFrom, heldTo;
    V verdict;
    std::int64_t fromMs, toMs;
  } rows[] = {
      {"seconds", at(14, 2, 7), at(14, 2, 9), afternoon, afternoon - 2 * kH, afternoon, V::kTaken,
       kDay + 14 * kH + 2 * kM + 7 * kS, kDay + 14 * kH + 2 * kM + 9 * kS},
      {"minutes", at(14, 2, 0), at(14, 5, 0), afternoon, afternoon - 2 * kH, afternoon, V::kTaken,
       kDay + 14 * kH + 2 * kM, kDay + 14 * kH + 5 * kM},
      {"across midnight, just after it", at(23, 50, 0), at(0, 10, 0), kDay + 20 * kM, kDay - kH, kDay + 20 * kM,
       V::kTaken, kDay - 10 * kM, kDay + 10 * kM},
      {"across midnight, the afternoon after", at(23, 50, 0), at(0, 10, 0), afternoon, kDay - kH, afternoon, V::kTaken,
       kDay - 10 * kM, kDay + 10 * kM},
      {"the longest across midnight", at(22, 0, 0), at(1, 20, 0), kDay + 2 * kH, kDay - 3 * kH, kDay + 2 * kH,
       V::kTaken, kDay - 2 * kH, kDay + kH + 20 * kM},
      {"a second longer is a To before its From", at(22, 0, 0), at(1, 20, 1), kDay + 2 * kH, kDay - 3 * kH,
       kDay + 2 * kH, V::kToBeforeFrom, 0, 0},
      {"To minutes before From", at(14, 20, 0), at(14, 10, 0), afternoon, afternoon - 2 * kH, afternoon,
       V::kToBeforeFrom, 0, 0},
      {"From = To", at(14, 20, 0), at(14, 20, 0), afternoon, afternoon - 2 * kH, afternoon, V::kSameTime, 0, 0},
      {"later than now is yesterday's", at(15, 0, 0), at(16, 0, 0), afternoon, afternoon - 24 * kH, afternoon,
       V::kTaken, kDay - 9 * kH, kDay - 8 * kH},
      {"yesterday's, not held", at(15, 0, 0), at(16, 0, 0), afternoon, afternoon - 2 * kH, afternoon,
       V::kNothingHeld, kDay - 9 * kH, kDay - 8 * kH},
      {"reaching past now", at(14, 0, 0), at(15, 0, 0), afternoon, afternoon - 2 * kH, afternoon, V::kTaken,
       kDay + 14 * kH, kDay + 15 * kH},
      {"before what is held", at(10, 0, 0), at(12, 30, 20), afternoon, afternoon - 2 * kH, afternoon, V::kNothingHeld,
       kDay + 10 * kH, kDay + 12 * kH + 30 * kM + 20 * kS},
      {"a second of what is held", at(10, 0, 0), at(12, 30, 21), afternoon, afternoon - 2 * kH, afternoon, V::kTaken,
       kDay + 10 * kH, kDay + 12 * kH + 30 * kM + 21 * kS},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CTimelineSpan held;
    held.any = true;
    held.fromMs = row.heldFrom;
    held.toMs = row.heldTo;
    CClockStretch stretch;
    EXPECT_EQ(ClockStretchOf(row.from, row.to, row.now, held, &stretch), row.verdict);
    if (row.fromMs != 0) {
      EXPECT_EQ(stretch.fromMs, row.fromMs);
      EXPECT_EQ(stretch.toMs, row.toMs);
    }
  }
  CClockStretch none;
  EXPECT_EQ(ClockStretchOf(at(14, 0, 0), at(14, 1, 0), afternoon, CTimelineSpan{}, &none), V::kNothingHeld)
      << "nothing held at all";
}

// What the timeline holds: its first and last sound, and the time between
// runs when nothing was heard.
TEST(PastTimeline, TheSpanHeldRunsFromTheFirstSoundToTheLastWithItsGaps) {
  EXPECT_FALSE(SpanOf({}).any);
  // 2 s and 1 s that follow each other, 4 s of nothing, then 3 s.
  const std::vector<CTimelinePiece> pieces = {
      {1000, kRate, 2 * kRate, false}, {3000, kRate, kRate, true}, {8000, kRate, 3 * kRate, false}};
  const CTimelineSpan span = SpanOf(pieces);
  EXPECT_TRUE(span.any);
  EXPECT_EQ(span.fromMs, 1000);
  EXPECT_EQ(span.toMs, 11000);
  EXPECT_EQ(span.gapMs, 4000);
}

}  // namespace
