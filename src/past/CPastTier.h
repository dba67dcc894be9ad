// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The past kept on disk behind the ring: every block that leaves the ring is
// copied into a queue, and a worker thread of the tier's own encodes it into
// FLAC segments of about a minute. The ring is never touched by the worker:
// the queue owns its copies. The oldest segments go when the hours or the
// size cap are reached; a full disk stops the tier growing (the oldest
// segments make room, nothing more is added) and is told once.
//
// Threads: Push, Flush, Segments, ReadFrames, Clear and TakeFullNotice are
// called from the owner's thread (the engine's); the worker runs the encoder
// and every file operation of the writing.

#include "past/PastSegment.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IPastFolder;

struct CPastTierOptions {
  std::string folder;
  std::uint32_t hours = 1;
  std::uint64_t maxBytes = 0;  // 0: only the disk's room limits it
  std::uint32_t segmentSeconds = 60;
  std::uint32_t flacLevel = 0;
  // Blocks waiting for the worker, at most: ten minutes of sound (some 110 MB
  // at 48000 Hz). A disk that slow loses what comes beyond, as a gap in the
  // past; memory never grows without bound.
  std::size_t maxQueuedBlocks = 2400;
};

class CPastTier {
 public:
  // folder outlives the tier.
  CPastTier(IPastFolder* folder, CPastTierOptions options);
  CPastTier(const CPastTier&) = delete;
  CPastTier& operator=(const CPastTier&) = delete;
  // Finishes the segment being written with everything pushed.
  ~CPastTier();

  // Makes the folder, takes the segments of earlier runs as the past (a
  // segment cut off by a crash is cut after its last whole frame) and starts
  // the worker. 1 when the folder is there.
  [[nodiscard]] int Start();

  // A block leaves the ring: 16-bit stereo at `rate`; startMs the wall-clock
  // time of its first sample; broken when it does not go on from the block
  // pushed before it (capture started again, or lost sound between them).
  void Push(const void* data, std::uint32_t bytes, std::uint32_t rate, std::int64_t startMs, bool broken);
  // Waits until everything pushed is in finished segments (the one being
  // written is finished; the next block begins another).
  void Flush();
  // The finished segments, oldest first.
  std::vector<CPastSegment> Segments() const;
  // Appends the samples of frames from .. from+count-1 of a segment. 1 when all were read.
  [[nodiscard]] int ReadFrames(const CPastSegment& segment, std::uint64_t from, std::uint64_t count,
                               std::vector<std::int16_t>* out) const;
  // Removes every segment.
  void Clear();
  // True once, the first time the disk refused the tier.
  bool TakeFullNotice();
  // Called on the worker's thread the first time the disk refuses the tier,
  // so the owner can tell it while no block is pushed (TakeFullNotice then
  // says whether it is still to be told).
  void SetFullListener(std::function<void()> listener);
  // The bytes the tier holds on disk, finished segments and the one being written.
  std::uint64_t HeldBytes() const;
  const CPastTierOptions& Options() const { return m_options; }

 private:
  enum class JobKind { kBlock, kCut, kClear, kStop };
  struct CJob {
    JobKind kind = JobKind::kBlock;
    std::vector<std::int16_t> samples;
    std::uint32_t rate = 0;
    std::int64_t startMs = 0;
    bool broken = false;
    std::uint64_t sequence = 0;
  };
  struct CEncoder;

  std::uint64_t Post(CJob job);
  void WaitFor(std::uint64_t sequence);
  void Run();
  void WriteBlock(const CJob& job);
  int OpenSegment(const CJob& job, bool follows);
  void FinishSegment();
  void DiskRefused();
  void RemoveOldest();
  // Removes the oldest segments beyond the hours (before the end of the last block) or the cap.
  void Rotate();
  void LoadEarlierRuns();
  void RecoverCut(const std::string& name);

  IPastFolder* m_folder;
  CPastTierOptions m_options;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::deque<CJob> m_jobs;
  std::uint64_t m_posted = 0;
  std::uint64_t m_finished = 0;
  std::vector<CPastSegment> m_segments;  // guarded by m_mutex
  std::uint64_t m_segmentBytes = 0;      // their bytes, guarded by m_mutex

  // ---- the worker's own ----
  std::unique_ptr<CEncoder> m_encoder;
  CPastSegment m_open;
  std::uint64_t m_openBytes = 0;
  std::uint64_t m_pushedFrames = 0;  // of the segment being written, encoded or not yet
  std::int64_t m_nextMs = 0;     // where the block after the last one would begin
  std::uint32_t m_lastRate = 0;
  std::uint64_t m_backoffFrames = 0;  // after a refusal with nothing to give up: frames skipped before the next try
  std::uint64_t m_capBytes = 0;       // the size cap in force (the disk's room after a refusal)
  std::atomic<int> m_fullNotice{0};   // 1 refused, not yet told; 2 told
  std::atomic<std::uint64_t> m_openBytesShared{0};
  bool m_bDropped = false;  // the owner's: a block found the queue full
  std::function<void()> m_onFull;  // guarded by m_mutex

  std::thread m_worker;
};
