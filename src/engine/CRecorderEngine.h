// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recording engine: the capture ring and its eight buffers' cycle, the
// take (record, stop, automatic stop, failed write), its final drain, every
// saved past, where a take begins after a pause, and the lost-time count.
// It shows nothing and asks nothing: the window (or a run without one)
// makes the writers, names the files, and hears what happened through
// IEngineHost. It links Qt Core at most, so it runs under QCoreApplication.
//
// Threads: everything here runs on the thread that owns the engine (the
// user-interface thread). The capture device posts its buffers to the
// engine, as messages (MM_WIM_DATA, WM_CAPTURE_GAP, WM_CAPTURE_SOURCE).
//
// Readers: every consumer of ring blocks (the take, its drain, each saved
// past) reads with a position of its own. Before capture re-aims a buffer at
// a block, every reader that still needs that block has it written first
// (WriteBeforeReuse), so a slow reader never loses sound to the cycle. The
// blocks' size and rate are the ring's format: the rate they were captured
// at. A change of rate converts the past the ring holds to the new rate.

#include "engine/EngineStates.h"
#include "format/CaptureFormat.h"
#include "platform/messages/Messages.h"

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class CPastTier;
class CSoundFile;
class IWaveIn;
class ICaptureBatching;

// What the engine tells its owner, on the engine's thread.
class IEngineHost {
 public:
  virtual ~IEngineHost() = default;
  // A block has arrived (the meter measures it); count is in samples.
  virtual void OnBlockArrived(const std::int16_t* samples, std::uint32_t count) = 0;
  // The arrival is handled and the ring in order again.
  virtual void OnArrivalHandled() = 0;
  // Capture has stopped: the level falls to zero.
  virtual void OnCaptureStopped() = 0;
  // Capture started on the ring (1), or could not (0).
  virtual void OnCaptureStarted(int started) = 0;
  // The chosen capture source went away (1) or came back (0).
  virtual void OnInputChanged(int gone) = 0;
  // The take's clock moved on one block (sound that arrived, or lost time).
  virtual void OnTakeStep(std::uint32_t elapsedBlocks) = 0;
  // The minutes after which a take stops by itself.
  virtual std::uint32_t TakeLimitMinutes() const = 0;
  // The seconds of quiet after which a take begins (StartAtPause); 0: a take
  // begins with the oldest block.
  virtual double TakeStartPauseSeconds() const = 0;
  // The recording step ended the take (kStopAutomatic after `minutes`, or
  // kStopFailed) and its drain is over; drained 0 when a write failed in it.
  virtual void OnTakeEnded(int how, int drained, std::uint32_t minutes) = 0;
  // A step that may take a moment (freeing a ring, converting the past)
  // begins (1) or has ended (0): the window shows the wait cursor.
  virtual void OnBusy(int busy) = 0;
  // An action posted behind the blocks the device had kept has come up.
  virtual void OnBehindCapture(std::uint32_t command) = 0;
  // The disk refused the past kept on it: it grows no more (told once a run).
  virtual void OnPastTierFull() {}
};

class CRecorderEngine : public QObject {
  Q_OBJECT
 public:
  enum { kStopAutomatic = 1, kStopFailed = 2 };

  // waveIn may be null (no capture); both outlive the engine.
  CRecorderEngine(IWaveIn* waveIn, IEngineHost* host, QObject* parent = nullptr);
  ~CRecorderEngine() override;

  // ---- the ring ----
  // Sizes that ring::IsValidRingSeconds refuses are ignored.
  void SetBufferSeconds(std::uint32_t seconds);
  std::uint32_t BufferSeconds() const { return WindowSecs; }
  // Takes the ring memory (from AllocateRing, or null); the engine frees it.
  // fresh: as AllocateRing made it, all zero, so the start need not clear it.
  void InstallRing(char* memory, bool fresh);
  // The rate capture is to run at, from the settings; taken at the next start.
  void SetCaptureRate(std::uint32_t rate) { m_nWantedRate = rate; }
  // Starts capture on a silent ring. 1 when started; the host hears it either way.
  int StartCapture();
  int StopCapture();
  // Writes what the take needs of the ring, stops capture and installs the
  // new memory (null: the same) once the buffers handed back by the stop have
  // come by; capture then starts again on it. 1 when it goes ahead; 0 when a
  // take could not be written up to now (its step reports the failed write).
  int ReplaceRing(char* memory, std::uint32_t seconds);
  // The same ring, restarted at the wanted rate with its past converted.
  void RestartAtWantedRate();
  // Capture follows a new rate, unless a take is open (it ends at the rate it
  // began). The past the ring holds is converted to the new rate; when there
  // is no memory for that it starts afresh. 1 when capture runs at `rate`.
  int FollowCaptureRate(std::uint32_t rate);
  // Before an action that takes what the ring holds: true when blocks heard
  // before it still waited in the device. They are posted now, and the host's
  // OnBehindCapture(command) comes behind them.
  bool RunBehindWaitingCapture(std::uint32_t command);
  void UpdateCaptureBatch();
  // The device's batching, when it has any (the meter's repaint takes the blocks that wait).
  ICaptureBatching* Batching() const { return m_pBatching; }

  // ---- the take ----
  // Record pressed: 1 when a take may be prepared now (the writer made by the caller).
  int BeginTake();
  // The writer is made and opened (or not: null). 1 when the take records;
  // a writer for another rate than the ring's is refused (the rate is changing).
  int StartTake(std::unique_ptr<CSoundFile> file);
  // The final drain: the rest of the ring up to now, the file closed and
  // synced. 1 when all of it reached the disk. The window names it next.
  int StopTake();
  // The window names the closed take (NameTake), then lets it go.
  int NameTake();
  std::unique_ptr<CSoundFile> ReleaseTake();
  // Sound the device lost while a take runs (sample frames): counted, and its
  // time runs the take's clock as blocks would.
  void CountLostFrames(std::uint64_t frames);
  // Writes the take's pending blocks now and records on (before the ring goes).
  int CatchUpTake();
  // The take's writes: all 1, every pending block (CatchUpTake); else the
  // recording step's share, at most two. 1 when every write asked for succeeded.
  int WritePending(int all);

  // ---- seams for tests and benchmarks ----
  // Makes `file` the take: an open one records from the ring's oldest block,
  // a closed one waits to be named. Whatever take there was is dropped.
  void AdoptTake(std::unique_ptr<CSoundFile> file);
  // Puts the take's reader at `read` with that many blocks on its clock.
  void PlaceTakeReader(std::uint32_t read, std::uint32_t elapsedBlocks);
  // Lets the take go in whatever state it is, unwritten and unnamed.
  std::unique_ptr<CSoundFile> DropTake();

  // ---- the saves of the past ----
  // Where a save of what the ring holds now would begin: 1 with the block in
  // *start, 0 when the ring holds nothing (or nothing after the last pause).
  int PastStart(std::uint32_t* start) const;
  struct CPastWritten {
    CSoundFile* file;
    std::uint32_t blocks;  // of the ring
    bool failed;           // a block could not be written (or a segment of the disk's past read)
    int closed;
    int synced;
    std::uint64_t diskFrames;  // sample frames taken from the past on disk, before the ring's
    std::int64_t gapMs;        // time within the stretch when nothing was heard (the program did not run)
  };
  using PastFinished = std::function<void(const CPastWritten&)>;
  // Queues a save of blocks start .. now (a block that capture has taken
  // since is skipped: the save begins at the oldest). The file is open. The
  // first save of the queue is written at once, in slices; one queued
  // meanwhile waits, its blocks kept from reuse. `finished` is told once each
  // file is closed and synced; the file is then destroyed. Returns the first
  // save's `finished` having run (1) or the save being queued (0).
  int QueuePast(std::unique_ptr<CSoundFile> file, std::uint32_t start, PastFinished finished);
  // Writes every block of every queued save at once (the ring goes next).
  void FinishPastNow();
  bool SavingPast() const { return !m_pastSaves.empty(); }

  // ---- the past on disk, behind the ring ----
  // Every block that leaves the ring goes to the tier too (null: none is kept).
  void SetPastTier(std::unique_ptr<CPastTier> tier);
  CPastTier* PastTier() const { return m_pTier.get(); }
  // Milliseconds since the epoch for each block's time (tests hand in their own).
  void SetWallClock(std::function<std::int64_t()> clock) { m_wallClock = std::move(clock); }
  // A stretch of the one timeline, disk and ring: the last `seconds` (when
  // not 0), or fromMs .. toMs of the wall clock.
  struct CTimelineStretch {
    std::uint32_t seconds = 0;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
  };
  // Writes the stretch's sound from the disk into the open file at once, then
  // queues the ring's share as QueuePast does (`finished` as there). Without a
  // tier, the last seconds are the ring's. 0 when there is nothing in the
  // stretch (the file is left open for the caller to close).
  int QueueTimeline(std::unique_ptr<CSoundFile>* file, const CTimelineStretch& stretch, PastFinished finished);

  // ---- where a take begins ----
  std::uint32_t TakeStartOffset() const;

  // ---- what the window shows ----
  engine::TakeState Take() const { return m_take.State(); }
  engine::CaptureState Capture() const { return m_capture.State(); }
  engine::PastState Past() const { return m_past.State(); }
  bool BehindPending() const { return m_behind.State() == engine::BehindState::kWaiting; }
  bool Draining() const;
  CSoundFile* TakeFile() const { return m_pSoundFile.get(); }
  bool TakeOpen() const;
  std::uint32_t ElapsedBlocks() const { return m_nElapsedBlocks; }
  std::uint64_t LostFrames() const { return m_nLostFrames; }
  std::uint32_t CaptureRate() const { return m_nCaptureRate; }
  std::uint32_t BlockBytes() const { return m_nBlockBytes; }
  bool Capturing() const { return m_bCapturing != 0; }
  bool RingUnused() const { return m_bRingUnused; }
  // The last drain's sync failed: the take keeps its temporary name.
  bool SyncFailed() const { return m_bSyncFailed; }
  bool DeviceOpen() const { return m_bDeviceOpen; }
  // The ring as it stands: its memory, its size in blocks, and its indices.
  const char* Ring() const { return m_pRing; }
  const char* Block(std::uint32_t index) const { return m_pRing + std::size_t{index} * m_nBlockBytes; }
  std::uint32_t Blocks() const { return m_nBlocks; }
  std::uint32_t Oldest() const { return m_nOldest; }
  std::uint32_t WriteIndex() const { return m_nWrite; }
  std::uint32_t ReadIndex() const { return m_nRead; }
  std::uint32_t BufferedBlocks() const;
  // The buffers queued with the device (for tests that hand one back themselves).
  const WAVEHDR* CaptureBuffer(std::uint32_t i) const { return &m_waveHdr[i % 8]; }
  // A drain or a save of the past writes in slices of this many ms, and
  // handles what came in between, so the window stays live.
  void SetFlushSliceMs(std::uint32_t ms) { m_nFlushSliceMs = ms; }

  // ---- messages from the device ----
  LRESULT OnWaveInData(WPARAM device, LPARAM buffer);
  LRESULT OnCaptureGap(WPARAM frames, LPARAM);
  LRESULT OnCaptureSource(WPARAM gone, LPARAM);
  LRESULT OnRingReplaced(WPARAM memory, LPARAM seconds);
  LRESULT OnBehindCapture(WPARAM command, LPARAM);

 protected:
  bool event(QEvent* e) override;

 private:
  // One reader of the ring: blocks read .. end-1 still go to its file. The
  // take's reader follows the ring (its end is the write index) until its
  // drain fixes the end.
  struct CReader {
    CSoundFile* file = nullptr;
    std::uint32_t read = 0;
    std::uint32_t end = 0;
    bool follows = false;
    bool failed = false;
  };
  struct CPastSave {
    std::unique_ptr<CSoundFile> file;
    CReader reader;
    std::uint32_t blocks = 0;
    PastFinished finished;
    std::uint64_t diskFrames = 0;
    std::int64_t gapMs = 0;
    bool diskFailed = false;
  };

  std::uint32_t ReaderEnd(const CReader& reader) const { return reader.follows ? m_nWrite : reader.end; }
  std::uint32_t ReaderPending(const CReader& reader) const;
  // Writes the next `count` blocks of the reader one by one (fewer when a write fails).
  void WriteReaderBlocks(CReader& reader, std::uint32_t count);
  // One write of the reader's blocks that lie one after another, at most a drain's worth. 1 when all were.
  int WriteRingRun(CReader& reader);
  // Writes every block of the reader in slices, handling what comes between. 1 when all were.
  int WriteReaderInSlices(CReader& reader);
  // The one rule: before capture re-aims a buffer at `block`, every reader
  // that still needs it has it, and the blocks before it, written.
  void WriteBeforeReuse(std::uint32_t block);
  void RecordingStep();
  void EndTakeFromStep(int how);
  void FinishStopAfterArrival();
  int FlushAndCloseAt(std::uint32_t end);
  int FinishFirstPast();
  // Queues the ring's share of a save, blocks start .. end-1.
  int QueueRingPart(CPastSave save, std::uint32_t start, std::uint32_t end);
  // The block leaves the ring: the tier keeps it.
  void PushToTier(std::uint32_t block);
  // The whole ring leaves (it is cleared, replaced or freed next).
  void DrainRingToTier();
  void SyncTakeReader() { m_nRead = m_takeReader.read; }
  int StartCaptureOn(bool keepPast);
  // Converts the past the ring holds to the wanted rate: blocks 0 .. K-1 then
  // hold it and capture restarts behind them. 0 when there was no memory for it.
  int ConvertPastToWantedRate();

  IWaveIn* m_services_waveIn;
  IEngineHost* m_host;
  ICaptureBatching* m_pBatching = nullptr;

  // ---- ring members ----
  bool m_bDeviceOpen = false;
  WAVEHDR m_waveHdr[8] = {};
  std::uint32_t WindowSecs = 0;
  std::uint32_t m_nBlocks = 0;  // N
  char* m_pRing = nullptr;      // room for N blocks at the highest capture rate, one allocation
  std::uint32_t m_nCaptureRate = kCaptureFormat.nSamplesPerSec;
  std::uint32_t m_nBlockBytes = kCaptureBlockBytes;
  bool m_bRingUnused = false;
  std::uint32_t m_nOldest = 0;
  std::uint32_t m_nWrite = 0;
  std::uint32_t m_nRead = 0;  // the take's read index, as its reader has it
  int m_bCapturing = 0;
  mutable std::vector<float> m_blockLevels;
  // ---- the past on disk ----
  std::unique_ptr<CPastTier> m_pTier;
  std::vector<std::int64_t> m_blockTimes;  // the wall-clock ms of each block's first sample
  std::vector<std::uint8_t> m_blockBreaks;  // 1: it does not go on from the block before it
  bool m_bTierBreak = true;                 // the next block to arrive follows a break
  std::function<std::int64_t()> m_wallClock;

  // ---- the take ----
  std::unique_ptr<CSoundFile> m_pSoundFile;
  CReader m_takeReader;
  std::uint32_t m_nElapsedBlocks = 0;
  std::uint64_t m_nLostFrames = 0;
  std::uint32_t m_nLostCarry = 0;
  int m_nStopHow = 0;  // kStopAutomatic or kStopFailed, while the take is kEnding
  std::uint32_t m_nStopAt = 0;
  std::uint32_t m_nStopMinutes = 0;
  std::uint32_t m_nFlushSliceMs = 8;
  bool m_bSyncFailed = false;

  // ---- the saves of the past, in the order asked for ----
  std::deque<CPastSave> m_pastSaves;

  engine::CTakeMachine m_take{engine::kTakeTable, engine::TakeState::kNone};
  engine::CTakeMachine m_freshTake{engine::kTakeTable, engine::TakeState::kNone};
  engine::CCaptureMachine m_capture{engine::kCaptureTable, engine::CaptureState::kOff};
  engine::CPastMachine m_past{engine::kPastTable, engine::PastState::kIdle};
  engine::CBehindMachine m_behind{engine::kBehindTable, engine::BehindState::kNone};
  std::uint32_t m_nBehindPosted = 0;
  // The rate capture is to run at (the settings'); it starts or restarts at it.
  std::uint32_t m_nWantedRate = kCaptureFormat.nSamplesPerSec;
};
