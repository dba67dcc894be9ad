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

#include "engine/BlockClock.h"
#include "engine/EngineStates.h"
#include "format/CaptureFormat.h"
#include "past/PastTimeline.h"
#include "platform/messages/Messages.h"
#include "platform/system/Clock.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class CPastTier;
struct CPastSegment;
struct CPastTierOptions;
class CSoundFile;
class IPastFolder;
class IWaveIn;

// Takes that start themselves: a take begins `beforeBlocks` before the block
// where the sound rose above `levelDb` and stayed there `riseBlocks`, and
// ends after `quietBlocks` below it.
struct CSoundStartRule {
  bool on = false;
  float levelDb = -30;
  std::uint32_t riseBlocks = 1;
  std::uint32_t beforeBlocks = 8;
  std::uint32_t quietBlocks = 20;
  // The rule as the Recording page states it: above -belowDb dBFS for `ms`,
  // with `beforeSeconds` before it, ended by `quietSeconds` below it. A block
  // is a quarter second; the last one the milliseconds begin is counted whole.
  static CSoundStartRule OfPage(bool on, std::uint32_t belowDb, std::uint32_t ms, std::uint32_t beforeSeconds,
                                std::uint32_t quietSeconds);
};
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
  // Capture could not start because no sound server answers: the engine tries
  // again by itself, with growing waits, and OnCaptureStarted follows once a
  // try gets past the server (or capture is stopped first).
  virtual void OnCaptureWaiting() = 0;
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
  // The minutes after which a take's file is closed and the next opened at
  // the same sample; 0: a take stays in one file.
  virtual std::uint32_t SplitMinutes() const { return 0; }
  // A split asked for (AskSplit, or the minutes above) waits for the take's
  // next file: the host makes it and hands it to SplitTake.
  virtual void OnSplitDue() {}
  // Takes that start themselves, as the settings have them (off: none).
  virtual CSoundStartRule SoundStartRule() const { return {}; }
  // The sound rose: the host starts a take as Record does; StartTake then
  // begins it where the rule says.
  virtual void OnSoundRose() {}
  // The wall clock, in microseconds since 1970: when a file's first sample
  // was heard is reckoned back from it. The system's unless the host has its own.
  virtual std::int64_t NowMicroseconds() const { return WallClockMicroseconds(); }
  // The disk refused the past kept on it: it grows no more (told once a run).
  virtual void OnPastTierFull() {}
  // The blocks are wanted as they are heard (the meter can be seen). Without
  // a take the engine otherwise lets the device hand them on seconds late;
  // the host calls UpdateCaptureBatch when this changes.
  virtual bool BlocksWantedAtOnce() const { return false; }
};

class CRecorderEngine : public QObject {
  Q_OBJECT
 public:
  // kStopQuiet: a take that started itself heard its quiet out.
  enum { kStopAutomatic = 1, kStopFailed = 2, kStopQuiet = 3 };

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
  // Starts capture on a silent ring. 1 when started; the host hears it either
  // way. With no sound server it returns 0 and waits for one (WaitingForServer).
  int StartCapture();
  // Stops capture, and the waiting for a server.
  int StopCapture();
  // No server answered the last start: the next try comes in ServerRetryMs.
  bool WaitingForServer() const { return m_capture.State() == engine::CaptureState::kWaiting; }
  std::uint32_t ServerRetryMs() const { return m_nServerRetryMs; }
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
  // before it may still wait in the device or the sound source. They are
  // posted now (the source asked for what it holds), and the host's
  // OnBehindCapture(command) comes behind them; the action run from there
  // does not wait again.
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
  // Where a save since the last save of the past would begin: where that one
  // ended while the ring still holds it, else as PastStart. 0 when nothing
  // was heard since.
  int SinceLastSaveStart(std::uint32_t* start) const;
  // The same for at most the last `seconds` (0: no limit): a later start when
  // the ring holds more than that.
  int PastStartWithin(std::uint32_t seconds, std::uint32_t* start) const;
  struct CPastWritten {
    CSoundFile* file;
    std::uint32_t blocks;  // of the ring
    bool failed;           // a block could not be written (or a segment of the disk's past read)
    int closed;
    int synced;
    std::uint64_t diskFrames;  // sample frames taken from the past on disk, before the ring's
    std::int64_t gapMs;        // time within the stretch when nothing was heard (the program did not run)
  };
  // The seconds a written past holds, from the disk and the ring.
  double WrittenSeconds(const CPastWritten& written) const;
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
  // Blocks captured since capture began on this ring: the number of the
  // block at the write index. Saves, splits and marks are placed by it.
  std::uint64_t BlocksHeard() const { return m_nHeard; }

  // ---- splits: the take goes on in a next file, from the same sample ----
  // Fixes where the take's file ends: at the block the ring writes next. The
  // take's reader writes no further until SplitTake hands it the next file.
  // 1 when taken: a take records and no split waits.
  int AskSplit();
  // The take's next file (open, the ring's rate): the current one ends at the
  // split point, is written, closed and synced as a save of the past is, and
  // handed to `finished`; `next` records from that point on. Without a split
  // waiting, or with a file that cannot take the ring's blocks, nothing
  // changes and 0 comes back (`next` stays the caller's); the take then
  // records on in the file it has.
  int SplitTake(std::unique_ptr<CSoundFile>& next, PastFinished finished);
  bool SplitWaiting() const { return m_split.State() == engine::SplitState::kWaiting; }
  // A host's answer to OnSplitDue: while a split waits, `makeNext` makes the
  // next file (open, or null), which SplitTake takes; one it does not take
  // is closed and handed to `discard`. 1 when the take went on in it.
  int SplitTakeWith(const std::function<std::unique_ptr<CSoundFile>()>& makeNext, PastFinished finished,
                    const std::function<void(CSoundFile&)>& discard);

  // ---- marks ----
  // A mark at the sample the ring writes next: in the take's file, or, with
  // no take, kept for the next take when it lies inside that take's past.
  // Labelled "Mark 1", "Mark 2", ... in each file.
  void Mark();
  // The marks kept for the next take.
  std::size_t WaitingMarks() const { return m_waitingMarks.size(); }

  // ---- takes that start themselves ----
  // The take in hand was started by the sound (and ends by its quiet).
  bool TakeStartedBySound() const { return m_bSoundTake; }

  // ---- the past on disk, behind the ring ----
  // Every block that leaves the ring goes to the tier too (null: none is kept).
  void SetPastTier(std::unique_ptr<CPastTier> tier);
  // The tier as the settings want it: off (hours 0: nothing more is written,
  // what the disk holds stays for a later run), kept when it already runs
  // with these options, else started anew over `folder`. 0 when the folder
  // cannot be used (the tier is off then).
  int FollowPastTier(IPastFolder* folder, const CPastTierOptions& options);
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
  // tier, the last seconds are the ring's. 1 when the save is taken (written,
  // or waiting behind a save that runs: the file is the engine's then); 0 when
  // there is nothing in the stretch (the file is left open for the caller to close).
  int QueueTimeline(std::unique_ptr<CSoundFile>* file, const CTimelineStretch& stretch, PastFinished finished);
  // What the one timeline holds now, disk and ring: its first and last
  // moment of sound and the gaps between (the tier's segment in writing is
  // finished first, as a save does).
  CTimelineSpan TimelineHeld() const;
  // The sample frames a save of the stretch would take (0: none is held in it).
  std::uint64_t TimelineFrames(const CTimelineStretch& stretch) const;
  // Now, by the clock the blocks' times are taken from.
  std::int64_t WallClockNowMs() const { return m_wallClock(); }

  // ---- where a take begins ----
  std::uint32_t TakeStartOffset() const;
  // When the first sample of ring block `block` was heard (microseconds since
  // 1970): the blocks from it up to the newest lie that long before the
  // newest arrived (before any arrived: before now).
  std::int64_t HeardAt(std::uint32_t block) const;
  std::int64_t BlockMicroseconds() const;

  // ---- the past as a picture ----
  // What a picture of the past draws from: the ring's blocks oldest first,
  // each with its level (RMS, dBFS, as the pause rule measures it) and the
  // wall-clock ms of its first sample; the block number (BlocksHeard) of the
  // oldest; and where a take started now would begin, as an offset from it.
  // The times are reckoned back from the newest block, a block's time each,
  // as far as capture ran without a break: blocks the device handed back
  // several at once keep their own places on the clock.
  struct CPastPicture {
    std::vector<float> levels;
    std::vector<std::int64_t> startMs;
    std::uint64_t oldestHeard = 0;
    std::uint32_t takeStart = 0;
    std::uint32_t rate = 0;
  };
  // Fills *out (its vectors' room is reused). A block no one has measured yet
  // is measured now, once: the next call finds its level kept.
  void PastPicture(CPastPicture* out) const;
  // One level per second of the past on disk: the loudest block's, kept as
  // the blocks leave the ring for the tier, oldest first. Sound an earlier
  // run left on disk has none (its segments are not decoded to draw them).
  struct CSecondLevel {
    std::int64_t startMs = 0;
    float levelDb = 0;
  };
  const std::deque<CSecondLevel>& TierLevels() const { return m_tierLevels; }
  // The tier's segments were removed: their levels go too.
  void ForgetTierLevels() { m_tierLevels.clear(); }
  // While a picture is shown, every block is measured as it arrives, so
  // that a repaint measures nothing. Off, blocks are measured only when asked.
  // Watched, the device hands every block back as it is heard, so that the
  // picture moves on with each one.
  void SetLevelsWatched(bool on);
  // Where the one timeline (QueueTimeline) puts the first sample of ring
  // block number `heard`, in wall-clock ms: a stretch of the clock from the
  // middle of one block to the middle of another holds exactly those blocks
  // and the ones between. 0 when the ring does not hold it.
  std::int64_t TimelineMsOfBlock(std::uint64_t heard) const;
  // Record from a chosen block: the next take begins at block number `heard`
  // (BlocksHeard), when the ring still holds it then, instead of where the
  // pause rule would begin it. Cleared by the take's start.
  void BeginNextTakeAt(std::uint64_t heard);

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
  // Every frame the device lost since capture first started, take or not.
  std::uint64_t CaptureLostFrames() const { return m_nCaptureLostFrames; }
  // The peak of the last block that arrived, in dBFS; kSilenceDbfs for
  // silence and before the first.
  static constexpr double kSilenceDbfs = -96.0;
  double LastPeakDbfs() const { return m_dLastPeakDbfs; }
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
  LRESULT OnTakeSplit(WPARAM, LPARAM);
  LRESULT OnSoundRose(WPARAM, LPARAM);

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
    std::uint64_t written = 0;  // blocks its file holds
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
  // Puts a save in the queue and, unless one runs already, writes the queue.
  int EnqueueSave(CPastSave save);
  // The ring index of block number `heard` (BlocksHeard), when the ring still holds it.
  int IndexOfHeard(std::uint64_t heard, std::uint32_t* index) const;
  std::uint64_t HeardOf(std::uint32_t index) const;
  // Fixes the split point at block number `at`.
  int AskSplitAt(std::uint64_t at);
  // The split that waits is not made; the marks that waited with it go into the take's file.
  void DropSplit();
  // Hands the marks that lie at or after block number `start` to the take's
  // file, which begins there; the others are dropped.
  void GiveWaitingMarks(std::uint64_t start);
  void AddMarkToTake(std::uint64_t frame);
  // The sound-start rule over the block that has just arrived (its level in dBFS).
  void WatchSoundStart(float levelDb);
  // The last save of the past ended at the block the ring writes next.
  void NotePastSavedToNow();
  // The timeline's pieces, oldest first: the tier's finished segments (in
  // *segments) and the ring.
  std::vector<CTimelinePiece> TimelinePieces(std::vector<CPastSegment>* segments) const;
  // The plan of a save of the stretch over those pieces.
  CTimelinePlan PlanOf(const std::vector<CTimelinePiece>& pieces, const CTimelineStretch& stretch) const;
  // Queues the ring's share of a save, blocks start .. end-1.
  int QueueRingPart(CPastSave save, std::uint32_t start, std::uint32_t end);
  // The block leaves the ring: the tier keeps it.
  void PushToTier(std::uint32_t block);
  // Tells the host, once, that the disk refused the tier.
  void TellPastTierFull();
  // The whole ring leaves (it is cleared, replaced or freed next).
  void DrainRingToTier();
  void SyncTakeReader() { m_nRead = m_takeReader.read; }
  // The level of ring block `index`, measured now when no one had.
  float LevelOf(std::uint32_t index) const;
  // The block leaving the ring joins the per-second levels of the tier.
  void AddTierLevel(std::uint32_t block);
  // The block that has just arrived (at m_nWrite) gets its clock time.
  void StampBlock();
  int StartCaptureOn(bool keepPast);
  // A start found no server: the next try is scheduled, its wait grown.
  void WaitForServer();
  void RetryCapture();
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
  std::deque<CSecondLevel> m_tierLevels;
  blockclock::CBlockClock m_blockClock;  // where the blocks of the run being captured begin
  bool m_bLevelsWatched = false;

  // ---- the take ----
  std::unique_ptr<CSoundFile> m_pSoundFile;
  CReader m_takeReader;
  std::uint32_t m_nElapsedBlocks = 0;
  std::uint64_t m_nLostFrames = 0;
  std::uint64_t m_nCaptureLostFrames = 0;
  double m_dLastPeakDbfs = kSilenceDbfs;
  std::uint32_t m_nLostCarry = 0;
  int m_nStopHow = 0;  // kStopAutomatic or kStopFailed, while the take is kEnding
  std::uint32_t m_nStopAt = 0;
  std::uint32_t m_nStopMinutes = 0;
  std::uint32_t m_nFlushSliceMs = 8;
  bool m_bSyncFailed = false;
  // The take's first step states when its first sample was heard.
  bool m_bTimeAtFirstStep = false;
  // When the newest block arrived (host's clock); 0 before one has since capture started.
  std::int64_t m_nLastArrivalUs = 0;

  // ---- the saves of the past, in the order asked for ----
  std::deque<CPastSave> m_pastSaves;
  std::uint64_t m_nHeard = 0;
  // Where the last save of the past ended (a block number), once there was one.
  bool m_bPastSaved = false;
  std::uint64_t m_nPastSavedUpTo = 0;

  // ---- splits and marks ----
  std::uint64_t m_nSplitAt = 0;  // the block number the next file begins at, while a split waits
  std::vector<std::uint64_t> m_waitingMarks;  // block numbers of marks without a file to hold them
  std::uint32_t m_nMarksInFile = 0;

  // ---- takes that start themselves ----
  std::uint32_t m_nLoudRun = 0;   // blocks above the level, one after another, with no take
  std::uint32_t m_nQuietRun = 0;  // blocks below it in a take the sound started
  bool m_bSoundStartPending = false;
  std::uint64_t m_nSoundStartAt = 0;  // the block number the take the sound asked for begins at
  bool m_bSoundTake = false;
  // Record from a chosen block: the block number the next take begins at.
  bool m_bChosenStartPending = false;
  std::uint64_t m_nChosenStartAt = 0;

  engine::CTakeMachine m_take{engine::kTakeTable, engine::TakeState::kNone};
  engine::CTakeMachine m_freshTake{engine::kTakeTable, engine::TakeState::kNone};
  engine::CCaptureMachine m_capture{engine::kCaptureTable, engine::CaptureState::kOff};
  engine::CPastMachine m_past{engine::kPastTable, engine::PastState::kIdle};
  engine::CBehindMachine m_behind{engine::kBehindTable, engine::BehindState::kNone};
  engine::CSplitMachine m_split{engine::kSplitTable, engine::SplitState::kNone};
  std::uint32_t m_nBehindPosted = 0;
  bool m_bInBehind = false;  // the host runs an action that waited behind capture
  // The rate capture is to run at (the settings'); it starts or restarts at it.
  std::uint32_t m_nWantedRate = kCaptureFormat.nSamplesPerSec;
  // While no server answers: the next try of the start, and its wait.
  QTimer m_serverRetry;
  std::uint32_t m_nServerRetryMs = 0;
};
