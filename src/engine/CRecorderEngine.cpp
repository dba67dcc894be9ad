// SPDX-License-Identifier: GPL-3.0-or-later
// The capture ring: eight capture buffers cycle through N blocks of one
// allocation, so the ring always holds the most recent N - 8 blocks of sound.
// The device owns the eight queued blocks write .. write+7; nothing here reads
// or writes them until their buffer has come back.

#include "engine/CRecorderEngine.h"

#include "convert/CRateConverter.h"
#include "past/CPastTier.h"
#include "past/PastTimeline.h"
#include "platform/capture/CaptureBatching.h"
#include "platform/capture/RetryWaits.h"
#include "platform/capture/WaveIn.h"
#include "platform/system/Diagnostics.h"
#include "platform/system/PastFolder.h"
#include "ring/PauseRule.h"
#include "ring/RingMath.h"
#include "writers/CSoundFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::uint32_t kWritesPerArrival = 2;
// The final drain hands the writer up to this many blocks at once (about 1 MiB).
constexpr std::uint32_t kBlocksPerDrainWrite = 24;
// While idle, the device hands blocks back this many at once (1.5 s of sound),
// leaving two of the eight buffers queued while the window takes them.
constexpr std::uint32_t kIdleHandBackBatch = ring::kBuffersInFlight - 2;

using engine::CaptureEvent;
using engine::PastEvent;
using engine::TakeEvent;
using engine::TakeState;

const MessageMapEntry<CRecorderEngine> kEngineMessages[] = {
    OnMessage(MM_WIM_DATA, &CRecorderEngine::OnWaveInData),
    OnMessage(WM_CAPTURE_GAP, &CRecorderEngine::OnCaptureGap),
    OnMessage(WM_CAPTURE_SOURCE, &CRecorderEngine::OnCaptureSource),
    OnMessage(WM_RING_REPLACED, &CRecorderEngine::OnRingReplaced),
    OnMessage(WM_BEHIND_CAPTURE, &CRecorderEngine::OnBehindCapture),
    OnMessage(WM_TAKE_SPLIT, &CRecorderEngine::OnTakeSplit),
    OnMessage(WM_SOUND_ROSE, &CRecorderEngine::OnSoundRose),
};

}  // namespace

CRecorderEngine::CRecorderEngine(IWaveIn* waveIn, IEngineHost* host, QObject* parent)
    : QObject(parent), m_services_waveIn(waveIn), m_host(host), m_wallClock(WallClockMs) {
  m_pBatching = dynamic_cast<ICaptureBatching*>(waveIn);
  SetBufferSeconds(30);
  m_serverRetry.setSingleShot(true);
  connect(&m_serverRetry, &QTimer::timeout, this, [this] { RetryCapture(); });
}

CRecorderEngine::~CRecorderEngine() {
  // The device must let go of the ring before it is freed.
  if (m_bCapturing || m_bDeviceOpen) StopCapture();
  FinishPastNow();
  DrainRingToTier();
  m_pTier.reset();  // its worker finishes the segment it writes
  FreeRing(m_pRing);
  m_pRing = nullptr;
}

bool CRecorderEngine::event(QEvent* e) {
  if (DispatchMessageEvent(this, kEngineMessages, e)) return true;
  return QObject::event(e);
}

// ---- the ring ----

void CRecorderEngine::SetBufferSeconds(std::uint32_t seconds) {
  // An unusable size would leave the queued buffers no room or overflow the
  // ring's byte count; the current size stays.
  if (!ring::IsValidRingSeconds(seconds)) return;
  WindowSecs = seconds;
  m_nBlocks = seconds * 4;
}

void CRecorderEngine::InstallRing(char* memory, bool fresh) {
  if (memory != m_pRing) FreeRing(m_pRing);
  m_pRing = memory;
  m_bRingUnused = fresh && memory != nullptr;
}

std::uint32_t CRecorderEngine::BufferedBlocks() const {
  return m_nBlocks == 0 ? 0 : ring::BufferedCount(m_nWrite, m_nOldest, m_nBlocks);
}

int CRecorderEngine::StartCapture() { return StartCaptureOn(false); }

int CRecorderEngine::StartCaptureOn(bool keepPast) {
  IWaveIn* device = m_services_waveIn;
  // This start is the try a waiting retry would have made.
  m_serverRetry.stop();
  if (m_pRing != nullptr && device != nullptr) {
    if (!keepPast) {
      FinishPastNow();  // the ring is cleared next
      DrainRingToTier();
      m_nCaptureRate = m_nWantedRate;
      m_nBlockBytes = CaptureBlockBytesAt(m_nCaptureRate);
      // Capture starts on a silent ring; a new one already is, and so is one
      // cleared for a start that found no server.
      if (!m_bRingUnused) std::memset(m_pRing, 0, static_cast<std::size_t>(m_nBlocks) * kMaxCaptureBlockBytes);
      m_bRingUnused = true;
      m_blockLevels.assign(m_nBlocks, ring::kSilenceDb);
      m_blockTimes.assign(m_nBlocks, 0);
      m_blockBreaks.assign(m_nBlocks, 1);
      m_nOldest = 0;
      m_nWrite = 0;
      // Numbers of blocks a cleared ring no longer holds mean nothing.
      m_nHeard = 0;
      m_bPastSaved = false;
      m_waitingMarks.clear();
    }
    // Until the first block arrives, the time of what the ring holds is now.
    m_nLastArrivalUs = 0;
    // What comes after a start does not go on from what the tier was given last.
    m_bTierBreak = true;
    std::memset(m_waveHdr, 0, sizeof m_waveHdr);
    m_bDeviceOpen = false;
    UpdateCaptureBatch();

    const MMRESULT opened = device->Open(CaptureFormatAt(m_nCaptureRate), this);
    if (opened == WAVERR_NOSERVER) {
      // Nothing reached the ring, which stays as it is for the next try.
      WaitForServer();
      return 0;
    }
    if (opened == MMSYSERR_NOERROR) {
      m_bRingUnused = false;
      m_bDeviceOpen = true;
      std::uint32_t queued = 0;
      for (std::uint32_t i = 0; i < ring::kBuffersInFlight; ++i) {
        WAVEHDR& h = m_waveHdr[i];
        const std::uint32_t block = (m_nWrite + i) % m_nBlocks;
        h.lpData = m_pRing + static_cast<std::size_t>(block) * m_nBlockBytes;
        h.dwBufferLength = m_nBlockBytes;
        h.dwFlags = 0;
        h.dwUser = block;
        // A buffer the device refuses stays out of the cycle; the others still turn.
        if (device->PrepareHeader(&h) == MMSYSERR_NOERROR && device->AddBuffer(&h) == MMSYSERR_NOERROR) ++queued;
      }
      if (queued == 0) {
        // No block could ever arrive: that is no capture at all.
        (void)device->Reset();
        (void)device->Close();
        m_bDeviceOpen = false;
      } else {
        // Set even when the start fails: the device is open and the teardown must close it.
        const MMRESULT started = device->Start();
        m_bCapturing = 1;
        (void)m_capture.Fire(CaptureEvent::kStarted);
        if (started == MMSYSERR_NOERROR) {
          m_nServerRetryMs = 0;
          Diagnostic("capturing");
          if (m_host != nullptr) m_host->OnCaptureStarted(1);
          return 1;
        }
      }
    }
  }
  // A server answered but something else failed: no try will do better.
  if (WaitingForServer()) (void)m_capture.Fire(CaptureEvent::kStopped);
  m_nServerRetryMs = 0;
  if (m_host != nullptr) m_host->OnCaptureStarted(0);
  return 0;
}

void CRecorderEngine::WaitForServer() {
  const bool first = !WaitingForServer();
  (void)m_capture.Fire(CaptureEvent::kNoServer);
  // The same growing waits as a backend's after it lost its server.
  m_nServerRetryMs = first ? kFirstRetryMs : NextRetryMs(m_nServerRetryMs);
  m_serverRetry.start(static_cast<int>(m_nServerRetryMs));
  if (!first) return;
  Diagnostic("capture: no sound server answers; waiting for one");
  if (m_host != nullptr) m_host->OnCaptureWaiting();
}

void CRecorderEngine::RetryCapture() {
  if (!WaitingForServer()) return;
  // Nothing has arrived since the start that found no server: an empty ring
  // starts afresh, at the rate the settings want by now (a take waiting for
  // it keeps the rate it was made for); a past a restart kept is kept.
  (void)StartCaptureOn(BufferedBlocks() > 0 || TakeOpen());
}

int CRecorderEngine::StopCapture() {
  m_serverRetry.stop();
  m_nServerRetryMs = 0;
  m_bCapturing = 0;
  MMRESULT closed = MMSYSERR_INVALHANDLE;
  if (m_bDeviceOpen && m_services_waveIn != nullptr) {
    IWaveIn* device = m_services_waveIn;
    (void)device->Stop();
    // The buffers handed back by the reset arrive after the handle is gone and are ignored.
    (void)device->Reset();
    closed = device->Close();
  }
  m_bDeviceOpen = false;
  (void)m_capture.Fire(CaptureEvent::kStopped);
  if (m_host != nullptr) m_host->OnCaptureStopped();
  return closed == MMSYSERR_NOERROR ? 1 : 0;
}

LRESULT CRecorderEngine::OnWaveInData(WPARAM, LPARAM buffer) {
  if (!m_bDeviceOpen) return 0;
  auto* h = reinterpret_cast<WAVEHDR*>(buffer);
  // Only the eight capture buffers are ours to handle.
  bool ours = false;
  for (const WAVEHDR& own : m_waveHdr) ours = ours || h == &own;
  if (!ours) return 0;
  (void)m_capture.Fire(CaptureEvent::kArrived);
  // The block's last sample was heard about now.
  m_nLastArrivalUs = m_host != nullptr ? m_host->NowMicroseconds() : WallClockMicroseconds();

  char* block = m_pRing + static_cast<std::size_t>(m_nWrite) * m_nBlockBytes;
  // A device that claims more than the buffer holds delivered a full block.
  std::uint32_t recorded = h->dwBytesRecorded;
  if (recorded > m_nBlockBytes) recorded = m_nBlockBytes;
  // The ring always holds whole blocks: a short one is padded with silence.
  if (recorded < m_nBlockBytes) std::memset(block + recorded, 0, m_nBlockBytes - recorded);

  const auto* samples = reinterpret_cast<const std::int16_t*>(block);
  int peak = 0;
  for (std::uint32_t i = 0; i < recorded / 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  m_dLastPeakDbfs = peak == 0 ? kSilenceDbfs : std::max(kSilenceDbfs, 20.0 * std::log10(peak / 32768.0));
  if (m_host != nullptr) m_host->OnBlockArrived(samples, recorded / 2);
  // Measured only when a take's start is looked for (TakeStartOffset, the
  // sound-start rule): otherwise most blocks leave the ring unasked.
  const bool watched = m_host != nullptr && m_host->SoundStartRule().on;
  const float level = watched || m_bLevelsWatched ? ring::BlockLevelDb(samples, m_nBlockBytes / 2)
                                                  : std::numeric_limits<float>::quiet_NaN();
  if (m_nWrite < m_blockLevels.size()) m_blockLevels[m_nWrite] = level;
  if (m_nWrite < m_blockTimes.size() && m_nWrite < m_blockBreaks.size()) StampBlock();

  // The recording step runs before the advance, so the block that has just
  // arrived becomes pending only on the next arrival.
  if (m_take.State() == TakeState::kRecording) RecordingStep();
  if (watched) WatchSoundStart(level);

  const std::uint32_t oldest = m_nOldest;
  const std::uint32_t target = ring::Advance(&m_nWrite, &m_nOldest, m_nBlocks);
  ++m_nHeard;
  WriteBeforeReuse(target);
  // The oldest block is about to be captured over: it leaves the ring.
  if (m_nOldest != oldest) PushToTier(oldest);

  IWaveIn* device = m_services_waveIn;
  // A buffer that cannot be released, prepared or queued again drops out of the cycle.
  if (device->UnprepareHeader(h) == MMSYSERR_NOERROR) {
    h->dwUser = target;
    h->lpData = m_pRing + static_cast<std::size_t>(target) * m_nBlockBytes;
    h->dwBufferLength = m_nBlockBytes;
    if (device->PrepareHeader(h) == MMSYSERR_NOERROR) (void)device->AddBuffer(h);
  }
  (void)m_capture.Fire(CaptureEvent::kHandled);
  if (m_host != nullptr) m_host->OnArrivalHandled();
  // Only now, with this arrival handled and the ring in order, may the final
  // drain let the window handle the arrivals that come meanwhile.
  if (m_take.State() == TakeState::kEnding) FinishStopAfterArrival();
  return 0;
}

LRESULT CRecorderEngine::OnCaptureSource(WPARAM gone, LPARAM) {
  if (!m_bDeviceOpen) return 0;
  if (m_host != nullptr) m_host->OnInputChanged(gone != 0 ? 1 : 0);
  return 0;
}

void CRecorderEngine::UpdateCaptureBatch() {
  if (m_pBatching == nullptr) return;
  m_pBatching->SetHandBackBatch(m_pSoundFile || m_bLevelsWatched ? 1 : kIdleHandBackBatch);
  // A take writes every block, an action waits behind them, the meter and
  // the picture of the past show them, a take that starts itself listens to
  // each: all want them as they come. Otherwise the ring needs them only by
  // the time someone asks.
  const bool wanted = m_pSoundFile || m_bLevelsWatched || m_behind.State() == engine::BehindState::kWaiting ||
                      (m_host != nullptr && (m_host->BlocksWantedAtOnce() || m_host->SoundStartRule().on));
  m_pBatching->SetPromptDelivery(wanted ? 1 : 0);
}

bool CRecorderEngine::RunBehindWaitingCapture(std::uint32_t command) {
  if (m_pBatching == nullptr) return false;
  // The source hands on what it holds from now on; the message comes behind
  // the sound it had heard, or at once when it keeps nothing back.
  int behindHeard = 0;
  if (!m_bInBehind && m_bCapturing) {
    m_pBatching->SetPromptDelivery(1);
    behindHeard = m_pBatching->PostBehindHeard(WM_BEHIND_CAPTURE, command);
  }
  if (behindHeard == 0 && m_pBatching->WaitingBuffers() == 0) {
    UpdateCaptureBatch();
    return false;
  }
  // Posts what waits, and what comes next at once, so the action runs
  // behind every block heard before it and does not wait again.
  m_pBatching->SetHandBackBatch(1);
  ++m_nBehindPosted;
  (void)m_behind.Fire(engine::BehindEvent::kPosted);
  if (behindHeard == 0) PostMessage(this, WM_BEHIND_CAPTURE, command, 0);
  return true;
}

LRESULT CRecorderEngine::OnBehindCapture(WPARAM command, LPARAM) {
  if (m_nBehindPosted > 0 && --m_nBehindPosted == 0) (void)m_behind.Fire(engine::BehindEvent::kLastRan);
  m_bInBehind = true;
  if (m_host != nullptr) m_host->OnBehindCapture(static_cast<std::uint32_t>(command));
  m_bInBehind = false;
  UpdateCaptureBatch();
  return 0;
}

int CRecorderEngine::ReplaceRing(char* memory, std::uint32_t seconds) {
  // The ring there is cannot hold another size.
  if (memory == nullptr && seconds != WindowSecs) return 0;
  // A take can have started while the Options sheet was open (from the tray
  // menu or a second start): what the old ring still holds for it is written
  // before the ring goes, so no block of it is lost.
  if (TakeOpen() && !CatchUpTake()) return 0;
  StopCapture();
  (void)m_capture.Fire(CaptureEvent::kReplace);
  // Installed after everything queued before it: the buffers the stop handed back.
  PostMessage(this, WM_RING_REPLACED, reinterpret_cast<WPARAM>(memory != nullptr ? memory : m_pRing),
              static_cast<LPARAM>(seconds));
  return 1;
}

int CRecorderEngine::FollowCaptureRate(std::uint32_t rate) {
  m_nWantedRate = rate;
  if (!m_bCapturing || m_pSoundFile) return rate == m_nCaptureRate ? 1 : 0;
  if (rate == m_nCaptureRate) return 1;
  RestartAtWantedRate();
  return 1;
}

void CRecorderEngine::RestartAtWantedRate() {
  // A replacement on its way starts capture at the wanted rate anyway; the
  // ring it names may be gone by then.
  if (m_capture.State() == engine::CaptureState::kReplacing) return;
  StopCapture();
  (void)m_capture.Fire(CaptureEvent::kReplace);
  PostMessage(this, WM_RING_REPLACED, reinterpret_cast<WPARAM>(m_pRing), static_cast<LPARAM>(WindowSecs));
}

LRESULT CRecorderEngine::OnRingReplaced(WPARAM memory, LPARAM seconds) {
  // The sender stops capture before it posts. Should the ring still be in
  // use by the device, stop it here and handle the replacement again once
  // the buffers handed back by the stop have gone by.
  if (m_bCapturing || m_bDeviceOpen) {
    StopCapture();
    (void)m_capture.Fire(CaptureEvent::kReplace);
    PostMessage(this, WM_RING_REPLACED, memory, seconds);
    return 0;
  }
  char* offered = reinterpret_cast<char*>(memory);
  const bool usable = offered != nullptr && seconds >= 0 &&
                      seconds <= static_cast<LPARAM>(std::numeric_limits<std::uint32_t>::max()) &&
                      ring::IsValidRingSeconds(static_cast<std::uint32_t>(seconds));
  // The same ring at another rate keeps its past, converted.
  const bool sameRing = offered == m_pRing && usable && static_cast<std::uint32_t>(seconds) == WindowSecs;
  (void)m_capture.Fire(CaptureEvent::kInstalled);
  if (sameRing && !TakeOpen() && m_nWantedRate != m_nCaptureRate && BufferedBlocks() > 0 && ConvertPastToWantedRate())
    return 0;

  FinishPastNow();  // the old ring goes
  DrainRingToTier();
  if (usable) {
    if (m_host != nullptr) m_host->OnBusy(1);
    if (offered != m_pRing) FreeRing(m_pRing);
    if (m_host != nullptr) m_host->OnBusy(0);
    m_pRing = offered;
    SetBufferSeconds(static_cast<std::uint32_t>(seconds));
  } else if (offered != m_pRing) {
    // A size the ring cannot take is refused whole: its memory is freed and
    // capture restarts on the ring there was.
    FreeRing(offered);
  }
  m_nOldest = 0;
  m_nWrite = 0;
  m_nRead = 0;
  m_takeReader.read = 0;
  // A take that runs on keeps its count; everything the old ring held for it
  // was written before it went.
  if (!TakeOpen()) m_nElapsedBlocks = 0;
  // A failure has been told; the engine runs on without capture.
  (void)StartCapture();
  return 0;
}

int CRecorderEngine::ConvertPastToWantedRate() {
  FinishPastNow();
  const std::uint32_t count = BufferedBlocks();
  const std::uint32_t fromBytes = m_nBlockBytes;
  const std::uint32_t toBytes = CaptureBlockBytesAt(m_nWantedRate);
  // The past leaves the ring first, so capture can start again behind it at
  // once and lose no more than the restart itself.
  std::vector<char> past;
  std::vector<char> converted;
  try {
    past.resize(std::size_t{count} * fromBytes);
    converted.reserve(std::size_t{count} * toBytes + toBytes);
  } catch (const std::bad_alloc&) {
    Diagnostic("rate change: no memory to keep the past");
    return 0;
  }
  for (std::uint32_t i = 0; i < count; ++i)
    std::memcpy(past.data() + std::size_t{i} * fromBytes, Block((m_nOldest + i) % m_nBlocks), fromBytes);
  // The converted blocks keep their times; at the new rate they follow nothing the tier has.
  std::vector<std::int64_t> times(count, 0);
  for (std::uint32_t i = 0; i < count && m_blockTimes.size() == m_nBlocks; ++i)
    times[i] = m_blockTimes[(m_nOldest + i) % m_nBlocks];
  m_blockTimes.assign(m_nBlocks, 0);
  m_blockBreaks.assign(m_nBlocks, 0);
  std::copy(times.begin(), times.end(), m_blockTimes.begin());
  if (count > 0) m_blockBreaks[0] = 1;
  const std::uint32_t fromRate = m_nCaptureRate;
  m_nCaptureRate = m_nWantedRate;
  m_nBlockBytes = toBytes;
  m_nOldest = 0;
  m_nWrite = count;
  m_nRead = 0;
  m_blockLevels.assign(m_nBlocks, ring::kSilenceDb);
  for (std::uint32_t i = 0; i < count; ++i) m_blockLevels[i] = std::numeric_limits<float>::quiet_NaN();
  // The blocks the buffers are aimed at, count .. count+7, lie beyond what the
  // converted past fills, 0 .. count-1.
  const int started = StartCaptureOn(true);

  if (m_host != nullptr) m_host->OnBusy(1);
  CRateConverter converter;
  bool ok = converter.Begin(fromRate, m_nCaptureRate) != 0;
  for (std::uint32_t i = 0; ok && i < count; ++i)
    ok = converter.Convert(past.data() + std::size_t{i} * fromBytes, fromBytes, &converted) != 0;
  ok = ok && converter.Finish(&converted) != 0;
  // Exactly the blocks' length at the new rate: a short tail is silence.
  converted.resize(std::size_t{count} * toBytes, 0);
  if (!ok) std::fill(converted.begin(), converted.end(), 0);
  std::memcpy(m_pRing, converted.data(), converted.size());
  if (m_host != nullptr) m_host->OnBusy(0);
  char line[96];
  std::snprintf(line, sizeof line, "rate change: %u blocks of past kept at %u Hz", count, m_nCaptureRate);
  Diagnostic(line);
  (void)started;
  return 1;
}

// ---- readers ----

std::uint32_t CRecorderEngine::ReaderPending(const CReader& reader) const {
  return ring::PendingCount(ReaderEnd(reader), reader.read, m_nBlocks);
}

void CRecorderEngine::WriteReaderBlocks(CReader& reader, std::uint32_t count) {
  for (; count > 0 && !reader.failed; --count) {
    if (reader.file->Write(Block(reader.read), m_nBlockBytes)) {
      reader.read = (reader.read + 1) % m_nBlocks;
      ++reader.written;
    } else
      reader.failed = true;
  }
}

int CRecorderEngine::WriteRingRun(CReader& reader) {
  // The blocks up to the ring's end lie one after another: handed over
  // together, they cost the file system far less than one by one.
  const std::uint32_t end = ReaderEnd(reader);
  const std::uint32_t toEnd = end > reader.read ? end - reader.read : m_nBlocks - reader.read;
  const std::uint32_t run = toEnd < kBlocksPerDrainWrite ? toEnd : kBlocksPerDrainWrite;
  std::uint32_t written = 0;
  const int all = reader.file->WriteBlocks(Block(reader.read), run, &written);
  const std::uint32_t taken = written <= run ? written : 0;
  reader.read = (reader.read + taken) % m_nBlocks;
  reader.written += taken;
  if (!all) reader.failed = true;
  return all;
}

int CRecorderEngine::WriteReaderInSlices(CReader& reader) {
  QElapsedTimer slice;
  slice.start();
  // The arrivals handled between slices may write ahead (WriteBeforeReuse)
  // or, when that fails, end the reader early: both read its position anew.
  while (reader.read != ReaderEnd(reader) && !reader.failed) {
    (void)WriteRingRun(reader);
    if (reader.read != ReaderEnd(reader) && !reader.failed && slice.elapsed() >= m_nFlushSliceMs) {
      QCoreApplication::processEvents();
      slice.restart();
    }
  }
  return reader.failed ? 0 : 1;
}

void CRecorderEngine::WriteBeforeReuse(std::uint32_t block) {
  const auto guard = [this, block](CReader& reader) {
    if (reader.file == nullptr) return;
    // The block is still to be written when it lies in read .. end-1.
    const std::uint32_t before = ring::PendingCount(block, reader.read, m_nBlocks);
    if (before >= ReaderPending(reader)) return;
    WriteReaderBlocks(reader, before + 1);
    // A reader whose write failed cannot have it: capture takes it now, so a
    // later try (the drain's) begins after it and never reads what the device fills.
    if (reader.failed) reader.read = (block + 1) % m_nBlocks;
  };
  if (m_pSoundFile) {
    guard(m_takeReader);
    SyncTakeReader();
    // A failed write ahead ends the take's drain where it is; while it
    // records, its next step finds the failure.
    if (m_takeReader.failed) m_takeReader.end = m_takeReader.read;
  }
  for (CPastSave& save : m_pastSaves) guard(save.reader);
}

// ---- the take ----

bool CRecorderEngine::TakeOpen() const { return m_pSoundFile && m_pSoundFile->IsOpen(); }

bool CRecorderEngine::Draining() const {
  const TakeState s = m_take.State();
  return s == TakeState::kCatchingUp || s == TakeState::kDraining || s == TakeState::kSyncing;
}

int CRecorderEngine::BeginTake() { return m_take.Fire(TakeEvent::kPress); }

int CRecorderEngine::StartTake(std::unique_ptr<CSoundFile> file) {
  if (m_take.State() != TakeState::kPreparing) return 0;
  // The ring holds blocks of the rate capture runs at; a writer for another
  // rate waits until capture has followed the settings.
  if (!file || !file->IsOpen() || file->CaptureBlockBytes() != m_nBlockBytes || m_pRing == nullptr) {
    if (file && file->CaptureBlockBytes() != m_nBlockBytes) Diagnostic("record: capture is changing its rate");
    (void)m_take.Fire(TakeEvent::kNotOpened);
    return 0;
  }
  m_pSoundFile = std::move(file);
  m_takeReader = CReader{};
  m_takeReader.file = m_pSoundFile.get();
  m_takeReader.follows = true;
  m_nElapsedBlocks = ring::AttachReader(&m_takeReader.read, m_nWrite, m_nOldest, m_nBlocks);
  // Started by the sound: from where the rule put its beginning (or the
  // oldest block, when the ring has let that go).
  m_bSoundTake = m_bSoundStartPending;
  m_nQuietRun = 0;
  std::uint32_t from = 0;
  // Chosen in a picture of the past: from that block (the oldest, when the
  // ring has let it go meanwhile).
  const bool chosen = m_bChosenStartPending && !m_bSoundTake;
  const std::uint64_t startAt = chosen ? m_nChosenStartAt : m_nSoundStartAt;
  const std::uint32_t skip = (m_bSoundTake || chosen) && IndexOfHeard(startAt, &from)
                                 ? ring::PendingCount(from, m_nOldest, m_nBlocks)
                             : m_bSoundTake || chosen ? 0
                                                      : TakeStartOffset();
  m_bSoundStartPending = false;
  m_bChosenStartPending = false;
  // Begun after the last pause: the blocks before it are not the take's.
  if (skip > 0 && skip < m_nElapsedBlocks) {
    m_takeReader.read = (m_takeReader.read + skip) % m_nBlocks;
    m_nElapsedBlocks -= skip;
  }
  SyncTakeReader();
  m_nMarksInFile = 0;
  GiveWaitingMarks(HeardOf(m_takeReader.read));
  // Known now as well as the ring's clock tells; the take's first step,
  // with an arrival to go by, states it again.
  m_pSoundFile->SetStartTime(HeardAt(m_takeReader.read));
  m_bTimeAtFirstStep = true;
  m_nLostFrames = 0;
  m_nLostCarry = 0;
  m_nStopHow = 0;
  m_bSyncFailed = false;
  (void)m_take.Fire(TakeEvent::kOpened);
  UpdateCaptureBatch();
  return 1;
}

int CRecorderEngine::CatchUpTake() {
  if (!m_take.Fire(TakeEvent::kCatchUp)) return 0;
  // The ring goes next, and the split point's number with it: the file the
  // take has holds on, and the split asked for is not made.
  DropSplit();
  // The reader keeps following the ring: what arrives between the slices is
  // the take's too, and the ring may go right after this returns, so it is
  // written (and kept from reuse) before the catch-up ends.
  const int ok = WriteReaderInSlices(m_takeReader);
  SyncTakeReader();
  // A failed write stays failed: the next step ends the take.
  (void)m_take.Fire(TakeEvent::kCaughtUp);
  return ok;
}

int CRecorderEngine::WritePending(int all) {
  if (!TakeOpen()) return 0;
  if (all == 1) return CatchUpTake();
  if (m_takeReader.failed) return 0;
  const std::uint32_t pending = ReaderPending(m_takeReader);
  WriteReaderBlocks(m_takeReader, pending < kWritesPerArrival ? pending : kWritesPerArrival);
  SyncTakeReader();
  return m_takeReader.failed ? 0 : 1;
}

void CRecorderEngine::AdoptTake(std::unique_ptr<CSoundFile> file) {
  (void)DropTake();
  if (!file) return;
  const bool open = file->IsOpen() != 0;
  (void)m_take.Fire(TakeEvent::kPress);
  if (open) {
    (void)StartTake(std::move(file));
    return;
  }
  m_pSoundFile = std::move(file);
  for (TakeEvent event : {TakeEvent::kOpened, TakeEvent::kDrain, TakeEvent::kDrained, TakeEvent::kSynced})
    (void)m_take.Fire(event);
}

void CRecorderEngine::PlaceTakeReader(std::uint32_t read, std::uint32_t elapsedBlocks) {
  m_takeReader.read = read % (m_nBlocks == 0 ? 1 : m_nBlocks);
  m_takeReader.failed = false;
  m_nElapsedBlocks = elapsedBlocks;
  SyncTakeReader();
}

std::unique_ptr<CSoundFile> CRecorderEngine::DropTake() {
  m_take = m_freshTake;
  m_bSoundTake = false;
  (void)m_split.Fire(engine::SplitEvent::kDropped);
  m_takeReader = CReader{};
  std::unique_ptr<CSoundFile> file = std::move(m_pSoundFile);
  UpdateCaptureBatch();
  return file;
}

int CRecorderEngine::StopTake() {
  if (m_take.State() == TakeState::kClosed) return 1;  // the automatic stop closed it already
  if (m_take.State() != TakeState::kRecording) return 0;
  return FlushAndCloseAt(m_nWrite);
}

int CRecorderEngine::FlushAndCloseAt(std::uint32_t end) {
  (void)m_take.Fire(TakeEvent::kDrain);
  // A split that waited for its next file is not made: this file takes it all.
  DropSplit();
  Diagnostic("flush-begin");
  m_takeReader.follows = false;
  m_takeReader.end = end;
  // A block the step could not write is tried once more: what the disk takes
  // now still belongs to the take.
  m_takeReader.failed = false;
  const int drained = WriteReaderInSlices(m_takeReader);
  SyncTakeReader();
  m_nElapsedBlocks = 0;
  const int closed = m_pSoundFile->Close();
  Diagnostic("flush-end");
  (void)m_take.Fire(TakeEvent::kDrained);
  // On the disk before it gets its name: a power cut after the save must not
  // leave a named file with stale sizes or missing blocks, as recovery only
  // looks at temporary files. The sync runs on a helper thread; what comes
  // meanwhile is handled, and the take counts as still draining.
  const int synced = m_pSoundFile->SyncFile([] { QCoreApplication::processEvents(); });
  m_bSyncFailed = !synced;
  Diagnostic("sync-end");
  (void)m_take.Fire(TakeEvent::kSynced);
  UpdateCaptureBatch();
  return drained && closed && synced ? 1 : 0;
}

int CRecorderEngine::NameTake() { return m_take.Fire(TakeEvent::kName); }

std::unique_ptr<CSoundFile> CRecorderEngine::ReleaseTake() {
  if (!m_take.Fire(TakeEvent::kReleased)) return nullptr;
  m_bSoundTake = false;
  m_nLoudRun = 0;
  m_takeReader = CReader{};
  std::unique_ptr<CSoundFile> file = std::move(m_pSoundFile);
  UpdateCaptureBatch();
  return file;
}

void CRecorderEngine::EndTakeFromStep(int how) {
  // The take ends before the block that has just arrived.
  m_nStopHow = how;
  m_nStopAt = m_nWrite;
  m_nStopMinutes = m_nElapsedBlocks / 240;
  (void)m_take.Fire(TakeEvent::kStepEnds);
  if (m_capture.State() != engine::CaptureState::kInArrival) FinishStopAfterArrival();
}

void CRecorderEngine::FinishStopAfterArrival() {
  if (m_take.State() != TakeState::kEnding) return;
  const int how = m_nStopHow;
  m_nStopHow = 0;
  const int drained = FlushAndCloseAt(m_nStopAt);
  if (m_host != nullptr) m_host->OnTakeEnded(how, drained, m_nStopMinutes);
}

void CRecorderEngine::RecordingStep() {
  if (m_take.State() != TakeState::kRecording) return;
  const std::uint32_t e = ++m_nElapsedBlocks;
  if (m_bTimeAtFirstStep) {
    // The block that has just arrived, and every one of the take before it.
    m_bTimeAtFirstStep = false;
    const std::uint32_t blocks = ring::PendingCount(m_nWrite, m_takeReader.read, m_nBlocks) + 1;
    m_pSoundFile->SetStartTime(m_nLastArrivalUs - std::int64_t{blocks} * BlockMicroseconds());
  }
  if (DiagnosticsEnabled()) {
    char line[48];
    std::snprintf(line, sizeof line, "recording block %u", e);
    Diagnostic(line);
  }
  const std::uint32_t minutes = e / 240;
  const std::uint32_t seconds = (e / 4) % 60;

  if (!WritePending(0)) {
    EndTakeFromStep(kStopFailed);
    return;
  }
  if (m_host != nullptr) m_host->OnTakeStep(e);
  // The file has its minutes: the next begins with the block after this one
  // (inside an arrival, the one that has just come), made outside the arrival.
  const std::uint32_t splitMinutes = m_host != nullptr ? m_host->SplitMinutes() : 0;
  if (splitMinutes > 0 && e % (splitMinutes * 240) == 0) {
    const bool inArrival = m_capture.State() == engine::CaptureState::kInArrival;
    if (AskSplitAt(m_nHeard + (inArrival ? 1 : 0))) PostMessage(this, WM_TAKE_SPLIT, 0, 0);
  }
  if (e % 4 != 0) return;
  if (seconds == 0 && m_host != nullptr && minutes >= m_host->TakeLimitMinutes()) EndTakeFromStep(kStopAutomatic);
}

void CRecorderEngine::CountLostFrames(std::uint64_t frames) {
  if (!m_bDeviceOpen || !TakeOpen()) return;
  m_nLostFrames += frames;
  // Every block's worth of lost time is a step of the take's clock, so the
  // automatic stop comes on time whether sound arrives or not. Nothing is
  // written for it: the file holds only what was captured.
  std::uint64_t carry = std::uint64_t{m_nLostCarry} + frames;
  const std::uint32_t blockFrames = m_nBlockBytes / kCaptureFormat.nBlockAlign;
  // Past its stop point (the drain, a catch-up) the clock stands: the step does nothing then.
  while (carry >= blockFrames && TakeOpen()) {
    carry -= blockFrames;
    RecordingStep();
  }
  m_nLostCarry = static_cast<std::uint32_t>(carry % blockFrames);
}

LRESULT CRecorderEngine::OnCaptureGap(WPARAM frames, LPARAM) {
  if (m_bDeviceOpen) {
    char line[64];
    std::snprintf(line, sizeof line, "capture gap %llu frames", static_cast<unsigned long long>(frames));
    Diagnostic(line);
  }
  if (m_bDeviceOpen) m_nCaptureLostFrames += frames;
  if (m_bDeviceOpen) m_bTierBreak = true;
  CountLostFrames(frames);
  return 0;
}

// ---- where a take begins ----

std::uint32_t CRecorderEngine::TakeStartOffset() const {
  const double pause = m_host != nullptr ? m_host->TakeStartPauseSeconds() : 0;
  if (pause <= 0 || m_nBlocks == 0 || m_blockLevels.size() != m_nBlocks) return 0;
  const std::uint32_t count = BufferedBlocks();
  // The levels oldest first; the ring's indices wrap.
  std::vector<float> levels(count);
  for (std::uint32_t i = 0; i < count; ++i) levels[i] = LevelOf((m_nOldest + i) % m_nBlocks);
  return ring::StartAfterLastPause(levels, ring::PauseBlocks(pause));
}

float CRecorderEngine::LevelOf(std::uint32_t index) const {
  if (index >= m_blockLevels.size() || m_pRing == nullptr) return ring::kSilenceDb;
  float& level = m_blockLevels[index];
  if (std::isnan(level))
    level = ring::BlockLevelDb(reinterpret_cast<const std::int16_t*>(Block(index)), m_nBlockBytes / 2);
  return level;
}

// ---- the past as a picture ----

void CRecorderEngine::PastPicture(CPastPicture* out) const {
  const bool kept = m_nBlocks != 0 && m_blockTimes.size() == m_nBlocks && m_blockBreaks.size() == m_nBlocks;
  const std::uint32_t count = kept ? BufferedBlocks() : 0;
  out->levels.resize(count);
  out->startMs.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t block = (m_nOldest + i) % m_nBlocks;
    out->levels[i] = LevelOf(block);
    out->startMs[i] = m_blockTimes[block];
  }
  out->oldestHeard = m_nHeard - count;
  out->takeStart = TakeStartOffset();
  out->rate = m_nCaptureRate;
}

void CRecorderEngine::BeginNextTakeAt(std::uint64_t heard) {
  m_bChosenStartPending = true;
  m_nChosenStartAt = heard;
}

void CRecorderEngine::SetLevelsWatched(bool on) {
  m_bLevelsWatched = on;
  UpdateCaptureBatch();
}

void CRecorderEngine::StampBlock() {
  const bool broken = m_bTierBreak;
  m_bTierBreak = false;
  const blockclock::CBlockStamp stamp = blockclock::Stamp(&m_blockClock, m_wallClock(), BlockMicroseconds(), broken);
  m_blockTimes[m_nWrite] = stamp.startMs;
  m_blockBreaks[m_nWrite] = broken ? 1 : 0;
  // The run's blocks still in the ring move with its start; none before the oldest.
  const std::uint32_t held = ring::PendingCount(m_nWrite, m_nOldest, m_nBlocks);
  const std::uint32_t moved = std::min(stamp.movedBlocks, held);
  for (std::uint32_t i = 1; i <= moved; ++i) m_blockTimes[(m_nWrite + m_nBlocks - i) % m_nBlocks] -= stamp.movedBackMs;
}

void CRecorderEngine::AddTierLevel(std::uint32_t block) {
  const std::int64_t ms = m_blockTimes[block];
  const float level = LevelOf(block);
  const std::int64_t second = ms - ((ms % 1000) + 1000) % 1000;
  if (!m_tierLevels.empty() && m_tierLevels.back().startMs == second) {
    m_tierLevels.back().levelDb = std::max(m_tierLevels.back().levelDb, level);
  } else {
    m_tierLevels.push_back(CSecondLevel{second, level});
  }
  // No more than the tier keeps: what it has let go is no longer drawn.
  const std::int64_t keepMs = std::int64_t{m_pTier->Options().hours} * 3600 * 1000;
  while (!m_tierLevels.empty() && m_tierLevels.front().startMs < second - keepMs) m_tierLevels.pop_front();
}

std::int64_t CRecorderEngine::BlockMicroseconds() const {
  // A quarter second at any capture rate: the block's frames over the rate.
  return m_nCaptureRate == 0 ? 0 : std::int64_t{m_nBlockBytes / 4} * 1000000 / m_nCaptureRate;
}

std::int64_t CRecorderEngine::HeardAt(std::uint32_t block) const {
  // The newest block ended as it arrived; before any, the block being filled began about now.
  const std::int64_t newestEnd = m_nLastArrivalUs != 0 ? m_nLastArrivalUs
                                 : m_host != nullptr   ? m_host->NowMicroseconds()
                                                       : WallClockMicroseconds();
  if (m_nBlocks == 0) return newestEnd;
  const std::uint32_t before = ring::PendingCount(m_nWrite, block % m_nBlocks, m_nBlocks);
  return newestEnd - std::int64_t{before} * BlockMicroseconds();
}

// ---- the saves of the past ----

int CRecorderEngine::PastStart(std::uint32_t* start) const {
  if (!m_bDeviceOpen || m_pRing == nullptr) return 0;
  const std::uint32_t buffered = BufferedBlocks();
  const std::uint32_t skip = TakeStartOffset();
  if (buffered == 0 || skip >= buffered) return 0;
  *start = (m_nOldest + skip) % m_nBlocks;
  return 1;
}

int CRecorderEngine::SinceLastSaveStart(std::uint32_t* start) const {
  std::uint32_t index = 0;
  if (m_bDeviceOpen && m_pRing != nullptr && m_bPastSaved && IndexOfHeard(m_nPastSavedUpTo, &index)) {
    if (index == m_nWrite) return 0;  // nothing heard since
    *start = index;
    return 1;
  }
  // Never saved, or so long ago that the ring has let that end go.
  return PastStart(start);
}

int CRecorderEngine::IndexOfHeard(std::uint64_t heard, std::uint32_t* index) const {
  if (m_nBlocks == 0 || heard > m_nHeard || m_nHeard - heard > BufferedBlocks()) return 0;
  *index = static_cast<std::uint32_t>((m_nWrite + m_nBlocks - (m_nHeard - heard)) % m_nBlocks);
  return 1;
}

std::uint64_t CRecorderEngine::HeardOf(std::uint32_t index) const {
  return m_nHeard - ring::PendingCount(m_nWrite, index, m_nBlocks);
}

int CRecorderEngine::PastStartWithin(std::uint32_t seconds, std::uint32_t* start) const {
  std::uint32_t from = 0;
  if (!PastStart(&from)) return 0;
  const std::uint64_t wanted = std::uint64_t{seconds} * 4;
  if (seconds != 0 && ring::PendingCount(m_nWrite, from, m_nBlocks) > wanted)
    from = static_cast<std::uint32_t>((m_nWrite + m_nBlocks - wanted) % m_nBlocks);
  *start = from;
  return 1;
}

int CRecorderEngine::QueuePast(std::unique_ptr<CSoundFile> file, std::uint32_t start, PastFinished finished) {
  // Making the writer may have run a nested loop (the encoder's warning):
  // the ring moved on meanwhile, and a start it has overwritten becomes the oldest.
  if (ring::PendingCount(start, m_nOldest, m_nBlocks) >= BufferedBlocks()) start = m_nOldest;
  CPastSave save;
  save.file = std::move(file);
  save.finished = std::move(finished);
  NotePastSavedToNow();
  return QueueRingPart(std::move(save), start, m_nWrite);
}

int CRecorderEngine::QueueRingPart(CPastSave save, std::uint32_t start, std::uint32_t end) {
  save.reader.file = save.file.get();
  save.reader.read = start;
  save.reader.end = end;
  save.file->SetStartTime(HeardAt(start));
  save.blocks = ring::PendingCount(save.reader.end, save.reader.read, m_nBlocks);
  return EnqueueSave(std::move(save));
}

void CRecorderEngine::NotePastSavedToNow() {
  // The next save since the last one begins where this one ends.
  m_bPastSaved = true;
  m_nPastSavedUpTo = m_nHeard;
}

int CRecorderEngine::EnqueueSave(CPastSave save) {
  m_pastSaves.push_back(std::move(save));
  // A save already runs (this came from one of its nested loops): it writes
  // this one when it is done, and capture keeps this one's blocks till then.
  if (m_past.State() == engine::PastState::kWriting) {
    (void)m_past.Fire(PastEvent::kJoined);
    Diagnostic("past-queued");
    return 0;
  }
  (void)m_past.Fire(PastEvent::kQueued);
  const int first = FinishFirstPast();
  while (!m_pastSaves.empty()) (void)FinishFirstPast();
  return first;
}

int CRecorderEngine::FinishFirstPast() {
  Diagnostic("past-begin");
  // The queue only grows at its end while this runs, so the first stays put.
  CPastSave& save = m_pastSaves.front();
  (void)WriteReaderInSlices(save.reader);
  // On the disk before it is named, as every take is. Another save asked for
  // meanwhile joins the queue behind this one.
  const int closed = save.file->Close();
  const int synced = closed && save.file->SyncFile([] { QCoreApplication::processEvents(); });
  Diagnostic("past-end");
  CPastSave ended = std::move(save);
  m_pastSaves.pop_front();
  (void)m_past.Fire(m_pastSaves.empty() ? PastEvent::kEmptied : PastEvent::kDone);
  if (ended.finished)
    ended.finished(CPastWritten{ended.file.get(), ended.blocks, ended.reader.failed || ended.diskFailed, closed, synced,
                                ended.diskFrames, ended.gapMs});
  return 1;
}

void CRecorderEngine::FinishPastNow() {
  for (CPastSave& save : m_pastSaves) WriteReaderBlocks(save.reader, ReaderPending(save.reader));
}

// ---- splits ----

int CRecorderEngine::AskSplit() { return AskSplitAt(m_nHeard); }

int CRecorderEngine::AskSplitAt(std::uint64_t at) {
  if (m_take.State() != TakeState::kRecording || m_takeReader.failed) return 0;
  std::uint32_t end = 0;
  // Inside an arrival the point lies one block ahead of the write index: the
  // block that has just come, which the advance makes the newest.
  if (at == m_nHeard + 1)
    end = (m_nWrite + 1) % m_nBlocks;
  else if (!IndexOfHeard(at, &end))
    return 0;
  if (!m_split.Fire(engine::SplitEvent::kAsked)) return 0;
  m_nSplitAt = at;
  // The file ends there; the blocks after it wait for the next one.
  m_takeReader.follows = false;
  m_takeReader.end = end;
  return 1;
}

void CRecorderEngine::DropSplit() {
  if (!m_split.Fire(engine::SplitEvent::kDropped)) return;
  // The marks set while the split waited lie after its point, in the file
  // that now goes on past it: that many blocks into it.
  const std::uint64_t atSplit = m_takeReader.written + ReaderPending(m_takeReader);
  // The take's reader follows the ring again (a drain fixes its end anew).
  m_takeReader.follows = true;
  std::vector<std::uint64_t> marks;
  marks.swap(m_waitingMarks);
  for (std::uint64_t at : marks)
    if (at >= m_nSplitAt) AddMarkToTake(atSplit + (at - m_nSplitAt));
}

LRESULT CRecorderEngine::OnTakeSplit(WPARAM, LPARAM) {
  if (SplitWaiting() && m_host != nullptr) m_host->OnSplitDue();
  return 0;
}

int CRecorderEngine::SplitTake(std::unique_ptr<CSoundFile>& next, PastFinished finished) {
  if (!SplitWaiting()) return 0;
  if (!next || !next->IsOpen() || next->CaptureBlockBytes() != m_nBlockBytes ||
      m_take.State() != TakeState::kRecording) {
    // No next file: the take records on in the one it has, none the worse.
    DropSplit();
    return 0;
  }
  (void)m_split.Fire(engine::SplitEvent::kSplit);
  // The ended file is written up to the split point as a save of the past is,
  // its blocks kept from reuse until then.
  CPastSave ended;
  ended.file = std::move(m_pSoundFile);
  ended.reader = m_takeReader;
  ended.reader.file = ended.file.get();
  ended.blocks = static_cast<std::uint32_t>(ended.reader.written + ReaderPending(ended.reader));
  ended.finished = std::move(finished);

  m_pSoundFile = std::move(next);
  m_takeReader = CReader{};
  m_takeReader.file = m_pSoundFile.get();
  m_takeReader.follows = true;
  // The next file begins at the split point, unless the ring has let it go
  // while the file was made (then at the oldest block: what is lost is lost).
  if (!IndexOfHeard(m_nSplitAt, &m_takeReader.read)) m_takeReader.read = m_nOldest;
  SyncTakeReader();
  // Each file of a take states when its own first sample was heard.
  m_pSoundFile->SetStartTime(HeardAt(m_takeReader.read));
  m_nMarksInFile = 0;
  GiveWaitingMarks(HeardOf(m_takeReader.read));
  Diagnostic("split");
  (void)EnqueueSave(std::move(ended));
  return 1;
}

int CRecorderEngine::SplitTakeWith(const std::function<std::unique_ptr<CSoundFile>()>& makeNext, PastFinished finished,
                                   const std::function<void(CSoundFile&)>& discard) {
  if (!SplitWaiting()) return 0;
  // Making it may run a nested loop (the encoder's warning), while the take's
  // file stays fixed at the split point.
  std::unique_ptr<CSoundFile> next = makeNext();
  if (SplitTake(next, std::move(finished))) return 1;
  // Not split (the take ended meanwhile, or no file could be made): the take
  // records on in one file, and the file made for nothing goes.
  Diagnostic("split not made");
  if (next) {
    (void)next->Close();
    discard(*next);
  }
  return 0;
}

// ---- marks ----

void CRecorderEngine::Mark() {
  if (m_nBlocks == 0 || m_pRing == nullptr) return;
  if (m_take.State() == TakeState::kRecording && !SplitWaiting()) {
    AddMarkToTake(m_takeReader.written + ReaderPending(m_takeReader));
    return;
  }
  // No file takes it now (no take, or a split waits for the next file, which
  // begins at or before this block): it waits for the next file, as long as
  // the ring still holds its sound.
  const std::uint32_t held = BufferedBlocks();
  std::erase_if(m_waitingMarks, [this, held](std::uint64_t at) { return m_nHeard - at > held; });
  m_waitingMarks.push_back(m_nHeard);
}

void CRecorderEngine::GiveWaitingMarks(std::uint64_t start) {
  std::vector<std::uint64_t> marks;
  marks.swap(m_waitingMarks);
  for (std::uint64_t at : marks)
    if (at >= start) AddMarkToTake(at - start);
}

void CRecorderEngine::AddMarkToTake(std::uint64_t blocks) {
  if (!m_pSoundFile) return;
  const std::uint64_t frame = blocks * (m_nBlockBytes / kCaptureFormat.nBlockAlign);
  m_pSoundFile->AddMark(frame, "Mark " + std::to_string(++m_nMarksInFile));
  char line[64];
  std::snprintf(line, sizeof line, "mark %u at frame %llu", m_nMarksInFile, static_cast<unsigned long long>(frame));
  Diagnostic(line);
}

// ---- takes that start themselves ----

CSoundStartRule CSoundStartRule::OfPage(bool on, std::uint32_t belowDb, std::uint32_t ms, std::uint32_t beforeSeconds,
                                        std::uint32_t quietSeconds) {
  CSoundStartRule rule;
  rule.on = on;
  rule.levelDb = -static_cast<float>(belowDb);
  rule.riseBlocks = (ms + 249) / 250;
  rule.beforeBlocks = beforeSeconds * 4;
  rule.quietBlocks = quietSeconds * 4;
  return rule;
}

void CRecorderEngine::WatchSoundStart(float levelDb) {
  const CSoundStartRule rule = m_host->SoundStartRule();
  const bool loud = levelDb > rule.levelDb;
  if (m_take.State() == TakeState::kRecording && m_bSoundTake) {
    m_nQuietRun = loud ? 0 : m_nQuietRun + 1;
    // The take ends before the block that has just come: the quiet it kept is its own.
    if (m_nQuietRun >= rule.quietBlocks) EndTakeFromStep(kStopQuiet);
    return;
  }
  if (m_take.State() != TakeState::kNone || m_bSoundStartPending) {
    m_nLoudRun = 0;
    return;
  }
  m_nLoudRun = loud ? m_nLoudRun + 1 : 0;
  if (m_nLoudRun < (rule.riseBlocks > 0 ? rule.riseBlocks : 1)) return;
  // The block that has just come is number m_nHeard (it is counted on the
  // advance); the sound rose with the first of the run.
  const std::uint64_t rose = m_nHeard + 1 - m_nLoudRun;
  m_nSoundStartAt = rose > rule.beforeBlocks ? rose - rule.beforeBlocks : 0;
  m_bSoundStartPending = true;
  m_nLoudRun = 0;
  char line[64];
  std::snprintf(line, sizeof line, "sound rose at block %llu", static_cast<unsigned long long>(rose));
  Diagnostic(line);
  PostMessage(this, WM_SOUND_ROSE, 0, 0);
}

LRESULT CRecorderEngine::OnSoundRose(WPARAM, LPARAM) {
  if (m_bSoundStartPending && m_take.State() == TakeState::kNone && m_host != nullptr) m_host->OnSoundRose();
  // Taken by StartTake, or not taken at all: the rule watches afresh. A
  // Record posted behind the blocks the device kept still takes it.
  if (!BehindPending()) m_bSoundStartPending = false;
  return 0;
}

// ---- the past on disk ----

void CRecorderEngine::SetPastTier(std::unique_ptr<CPastTier> tier) {
  // The tier is gone (its worker joined) before this object is, so the
  // queued call never outlives it; one that finds a newer tier asks that one.
  if (tier) tier->SetFullListener([this] { QMetaObject::invokeMethod(this, [this] { TellPastTierFull(); }, Qt::QueuedConnection); });
  if (!tier) m_tierLevels.clear();
  m_pTier = std::move(tier);
}

void CRecorderEngine::TellPastTierFull() {
  if (m_pTier && m_pTier->TakeFullNotice() && m_host != nullptr) m_host->OnPastTierFull();
}

int CRecorderEngine::FollowPastTier(IPastFolder* folder, const CPastTierOptions& options) {
  if (options.hours == 0) {
    SetPastTier(nullptr);
    return 1;
  }
  if (m_pTier && m_pTier->Options().hours == options.hours && m_pTier->Options().maxBytes == options.maxBytes &&
      m_pTier->Options().folder == options.folder)
    return 1;
  // The old tier finishes its segment before the new one reads the folder.
  SetPastTier(nullptr);
  auto next = std::make_unique<CPastTier>(folder, options);
  if (!next->Start()) {
    Diagnostic(("past: no folder " + options.folder).c_str());
    return 0;
  }
  SetPastTier(std::move(next));
  return 1;
}

double CRecorderEngine::WrittenSeconds(const CPastWritten& written) const {
  // A ring block is a quarter second at any rate; the disk's frames are of the capture rate.
  return written.blocks * 0.25 +
         (m_nCaptureRate != 0 ? static_cast<double>(written.diskFrames) / m_nCaptureRate : 0);
}

void CRecorderEngine::PushToTier(std::uint32_t block) {
  if (!m_pTier || block >= m_blockTimes.size() || block >= m_blockBreaks.size()) return;
  m_pTier->Push(Block(block), m_nBlockBytes, m_nCaptureRate, m_blockTimes[block], m_blockBreaks[block] != 0);
  AddTierLevel(block);
  TellPastTierFull();
}

void CRecorderEngine::DrainRingToTier() {
  if (!m_pTier || m_pRing == nullptr || m_nBlocks == 0) return;
  const std::uint32_t count = BufferedBlocks();
  for (std::uint32_t i = 0; i < count; ++i) PushToTier((m_nOldest + i) % m_nBlocks);
  m_nOldest = m_nWrite;
}

std::vector<CTimelinePiece> CRecorderEngine::TimelinePieces(std::vector<CPastSegment>* segments) const {
  const std::uint32_t blockFrames = m_nBlockBytes / kCaptureFormat.nBlockAlign;
  segments->clear();
  if (m_pTier) {
    // Everything that left the ring is in finished segments, up to the ring's oldest block.
    m_pTier->Flush();
    *segments = m_pTier->Segments();
  }
  std::vector<CTimelinePiece> pieces;
  pieces.reserve(segments->size() + 1);
  for (const CPastSegment& s : *segments) pieces.push_back(CTimelinePiece{s.startMs, s.rate, s.frames, s.follows});
  const std::uint32_t buffered = BufferedBlocks();
  if (m_pRing != nullptr && buffered > 0 && m_nOldest < m_blockTimes.size()) {
    // The ring goes on from the last segment unless capture broke off in between.
    const bool follows = !segments->empty() && m_blockBreaks[m_nOldest] == 0;
    pieces.push_back(CTimelinePiece{m_blockTimes[m_nOldest], m_nCaptureRate, std::uint64_t{buffered} * blockFrames, follows});
  }
  return pieces;
}

std::int64_t CRecorderEngine::TimelineMsOfBlock(std::uint64_t heard) const {
  std::uint32_t index = 0;
  if (m_pRing == nullptr || m_nCaptureRate == 0 || !IndexOfHeard(heard, &index) || index == m_nWrite) return 0;
  std::vector<CPastSegment> segments;
  const std::vector<CTimelinePiece> pieces = TimelinePieces(&segments);
  if (pieces.size() != segments.size() + 1) return 0;
  // The ring's place is counted in samples from the start of the run it
  // goes on from, as the timeline counts it.
  std::size_t first = pieces.size() - 1;
  std::uint64_t before = 0;
  while (first > 0 && pieces[first].follows && pieces[first - 1].rate == m_nCaptureRate && pieces[first - 1].frames > 0) {
    --first;
    before += pieces[first].frames;
  }
  const std::uint64_t blockFrames = m_nBlockBytes / kCaptureFormat.nBlockAlign;
  const std::uint64_t frames = before + std::uint64_t{ring::PendingCount(index, m_nOldest, m_nBlocks)} * blockFrames;
  return pieces[first].startMs + static_cast<std::int64_t>(frames * 1000 / m_nCaptureRate);
}

CTimelineSpan CRecorderEngine::TimelineHeld() const {
  std::vector<CPastSegment> segments;
  return SpanOf(TimelinePieces(&segments));
}

std::uint64_t CRecorderEngine::TimelineFrames(const CTimelineStretch& stretch) const {
  std::vector<CPastSegment> segments;
  const std::vector<CTimelinePiece> pieces = TimelinePieces(&segments);
  return PlanOf(pieces, stretch).frames;
}

CTimelinePlan CRecorderEngine::PlanOf(const std::vector<CTimelinePiece>& pieces, const CTimelineStretch& stretch) const {
  return stretch.seconds > 0
             ? PlanLastSeconds(pieces, m_nCaptureRate, std::uint64_t{stretch.seconds} * m_nCaptureRate, m_wallClock())
             : PlanStretch(pieces, m_nCaptureRate, stretch.fromMs, stretch.toMs);
}

int CRecorderEngine::QueueTimeline(std::unique_ptr<CSoundFile>* file, const CTimelineStretch& stretch,
                                   PastFinished finished) {
  if (file == nullptr || !*file || m_pRing == nullptr || m_nBlocks == 0) return 0;
  const std::uint32_t blockFrames = m_nBlockBytes / kCaptureFormat.nBlockAlign;
  std::vector<CPastSegment> segments;
  const std::vector<CTimelinePiece> pieces = TimelinePieces(&segments);
  const CTimelinePlan plan = PlanOf(pieces, stretch);
  if (plan.frames == 0) return 0;

  CPastSave save;
  save.gapMs = plan.gapMs;
  std::uint32_t start = m_nWrite;
  std::uint32_t end = m_nWrite;
  std::vector<std::int16_t> samples;
  for (const CTimelineCut& cut : plan.cuts) {
    if (cut.piece >= segments.size()) {
      // The ring's share, in whole blocks.
      const std::uint64_t first = cut.from / blockFrames;
      const std::uint64_t last = (cut.from + cut.count + blockFrames - 1) / blockFrames;
      start = static_cast<std::uint32_t>((m_nOldest + first) % m_nBlocks);
      end = static_cast<std::uint32_t>((m_nOldest + last) % m_nBlocks);
      continue;
    }
    samples.clear();
    if (save.diskFailed || !m_pTier->ReadFrames(segments[cut.piece], cut.from, cut.count, &samples)) {
      save.diskFailed = true;
      continue;
    }
    // Handed over a block's worth at a time, as the ring's blocks are.
    const std::size_t bytes = samples.size() * 2;
    const auto* data = reinterpret_cast<const char*>(samples.data());
    for (std::size_t at = 0; at < bytes && !save.diskFailed; at += m_nBlockBytes) {
      const std::size_t n = bytes - at < m_nBlockBytes ? bytes - at : m_nBlockBytes;
      if (!(*file)->Write(data + at, static_cast<std::uint32_t>(n))) save.diskFailed = true;
    }
    if (!save.diskFailed) save.diskFrames += cut.count;
  }
  if (DiagnosticsEnabled()) {
    char line[128];
    std::snprintf(line, sizeof line, "timeline: %llu frames from disk, ring blocks %u..%u, gap %lld ms",
                  static_cast<unsigned long long>(save.diskFrames), start, end, static_cast<long long>(plan.gapMs));
    Diagnostic(line);
  }
  save.file = std::move(*file);
  save.finished = std::move(finished);
  // The last seconds reach the present, as a save of what the ring holds
  // does; a stretch of the clock leaves where the last save ended alone.
  if (stretch.seconds > 0) NotePastSavedToNow();
  // Taken, whether it was written now or waits behind a save that runs: the
  // file is the engine's from here, and `finished` hears how it ended.
  (void)QueueRingPart(std::move(save), start, end);
  return 1;
}
