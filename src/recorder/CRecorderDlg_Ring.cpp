// SPDX-License-Identifier: GPL-3.0-or-later
// The capture ring: eight capture buffers cycle through N blocks of one
// allocation, so the ring always holds the most recent N - 8 blocks of sound.
// The device owns the eight queued blocks write .. write+7; nothing here reads
// or writes them until their buffer has come back.

#include "recorder/CRecorderDlg.h"

#include "meter/CLevelMeter.h"
#include "platform/capture/CaptureBatching.h"
#include "platform/capture/CaptureSources.h"
#include "platform/system/Diagnostics.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/RecorderTexts.h"
#include "recorder/WriterFactory.h"
#include "ring/PauseRule.h"
#include "ring/RingMath.h"
#include "writers/CSoundFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstring>
#include <limits>

namespace {

const char* const kCaptureFailedText =
    "Couldn't start recording!  See the Troubleshooting section of help for more information.";

constexpr std::uint32_t kWritesPerArrival = 2;
// The final drain hands the writer up to this many blocks at once (about 1 MiB).
constexpr std::uint32_t kBlocksPerDrainWrite = 24;
// While idle, the device hands blocks back this many at once (1.5 s of sound),
// leaving two of the eight buffers queued while the window takes them.
constexpr std::uint32_t kIdleHandBackBatch = ring::kBuffersInFlight - 2;

}  // namespace

void CRecorderDlg::SetBufferSeconds(std::uint32_t seconds) {
  // An unusable size would leave the queued buffers no room or overflow the
  // ring's byte count; the current size stays.
  if (!ring::IsValidRingSeconds(seconds)) return;
  WindowSecs = seconds;
  m_nBlocks = seconds * 4;
}

int CRecorderDlg::StartCapture() {
  IWaveIn* device = m_services.waveIn;
  if (m_pRing != nullptr && device != nullptr) {
    FinishPastNow();  // the ring is cleared next
    m_nCaptureRate = static_cast<std::uint32_t>(CaptureRateForSettings(*this));
    m_nBlockBytes = CaptureBlockBytesAt(m_nCaptureRate);
    // Capture starts on a silent ring; a new one already is.
    if (!m_bRingUnused) std::memset(m_pRing, 0, static_cast<std::size_t>(m_nBlocks) * kMaxCaptureBlockBytes);
    m_bRingUnused = false;
    m_blockLevels.assign(m_nBlocks, ring::kSilenceDb);
    m_nOldest = 0;
    m_nWrite = 0;
    std::memset(m_waveHdr, 0, sizeof m_waveHdr);
    m_bDeviceOpen = false;
    UpdateCaptureBatch();

    if (device->Open(CaptureFormatAt(m_nCaptureRate), this) == MMSYSERR_NOERROR) {
      m_bDeviceOpen = true;
      std::uint32_t queued = 0;
      for (std::uint32_t i = 0; i < ring::kBuffersInFlight; ++i) {
        WAVEHDR& h = m_waveHdr[i];
        h.lpData = m_pRing + static_cast<std::size_t>(i) * m_nBlockBytes;
        h.dwBufferLength = m_nBlockBytes;
        h.dwFlags = 0;
        h.dwUser = i;
        // A buffer the device refuses stays out of the cycle; the others still turn.
        if (device->PrepareHeader(&h) == MMSYSERR_NOERROR && device->AddBuffer(&h) == MMSYSERR_NOERROR) ++queued;
      }
      if (queued == 0) {
        // No block could ever arrive: that is no capture at all.
        (void)device->Reset();
        (void)device->Close();
        m_bDeviceOpen = false;
      } else {
        // Set even when the start fails: the device is open and the window's
        // teardown must close it.
        const MMRESULT started = device->Start();
        m_bCapturing = 1;
        if (started == MMSYSERR_NOERROR) {
          SetDlgItemText(IDC_MESSAGE, Tr("Main", kReadyMessage));
          Diagnostic("capturing");
          return 1;
        }
      }
    }
  }
  if (m_services.dialogs != nullptr) m_services.dialogs->MessageBox(this, kCaptureFailedText, "", MB_OK);
  return 0;
}

int CRecorderDlg::StopCapture() {
  m_bCapturing = 0;
  MMRESULT closed = MMSYSERR_INVALHANDLE;
  if (m_bDeviceOpen && m_services.waveIn != nullptr) {
    IWaveIn* device = m_services.waveIn;
    (void)device->Stop();
    // The buffers handed back by the reset arrive after the handle is gone and are ignored.
    (void)device->Reset();
    closed = device->Close();
  }
  m_bDeviceOpen = false;
  // The meter's level falls to zero.
  const std::int16_t silence = 0;
  if (m_pMeter != nullptr) m_pMeter->ProcessBlock(&silence, 1);
  return closed == MMSYSERR_NOERROR ? 1 : 0;
}

LRESULT CRecorderDlg::OnWaveInData(WPARAM, LPARAM buffer) {
  if (!m_bDeviceOpen) return 0;
  auto* h = reinterpret_cast<WAVEHDR*>(buffer);
  // Only the eight capture buffers are ours to handle.
  bool ours = false;
  for (const WAVEHDR& own : m_waveHdr) ours = ours || h == &own;
  if (!ours) return 0;

  char* block = m_pRing + static_cast<std::size_t>(m_nWrite) * m_nBlockBytes;
  // A device that claims more than the buffer holds delivered a full block.
  std::uint32_t recorded = h->dwBytesRecorded;
  if (recorded > m_nBlockBytes) recorded = m_nBlockBytes;
  // The ring always holds whole blocks: a short one is padded with silence.
  if (recorded < m_nBlockBytes) std::memset(block + recorded, 0, m_nBlockBytes - recorded);

  if (m_pMeter != nullptr) m_pMeter->ProcessBlock(reinterpret_cast<const std::int16_t*>(block), recorded / 2);
  // Measured only when a take's start is looked for (TakeStartOffset): most
  // blocks leave the ring unasked.
  if (m_nWrite < m_blockLevels.size()) m_blockLevels[m_nWrite] = std::numeric_limits<float>::quiet_NaN();

  // The recording step runs before the advance, so the block that has just
  // arrived becomes pending only on the next arrival. During the final drain
  // the recording has already ended.
  if (m_pSoundFile && m_pSoundFile->IsOpen() && !m_bFlushing) {
    m_bInArrival = 1;
    RecordingStep();
    m_bInArrival = 0;
  }

  const std::uint32_t target = ring::Advance(&m_nWrite, &m_nOldest, m_nBlocks);
  if (m_bFlushing) WriteBeforeReuse(target);
  // A past being saved that still needs the block the buffer is re-aimed at
  // has it (and those before it) written first.
  WritePastBeforeReuse(target);

  IWaveIn* device = m_services.waveIn;
  // A buffer that cannot be released, prepared or queued again drops out of the cycle.
  if (device->UnprepareHeader(h) == MMSYSERR_NOERROR) {
    h->dwUser = target;
    h->lpData = m_pRing + static_cast<std::size_t>(target) * m_nBlockBytes;
    h->dwBufferLength = m_nBlockBytes;
    if (device->PrepareHeader(h) == MMSYSERR_NOERROR) (void)device->AddBuffer(h);
  }
  // A block handed back on its own (as each is while a recording runs) takes
  // the meter's repaint along when one is nearly due.
  if (m_pMeter != nullptr) m_pMeter->TickOnArrival();
  // Only now, with this arrival handled and the ring in order, may the final
  // drain let the window handle the arrivals that come meanwhile.
  if (m_nStopAfterArrival != 0) FinishStopAfterArrival();
  return 0;
}

void CRecorderDlg::UpdateCaptureBatch() {
  if (m_pBatching != nullptr) m_pBatching->SetHandBackBatch(m_pSoundFile ? 1 : kIdleHandBackBatch);
}

bool CRecorderDlg::RunBehindWaitingCapture(std::uint32_t command) {
  if (m_pBatching == nullptr || m_pBatching->WaitingBuffers() == 0) return false;
  // Posts what waits, and what comes next at once, so the action runs
  // behind every block heard before it and does not wait again.
  m_pBatching->SetHandBackBatch(1);
  m_nBehindCapture = command;
  PostMessage(this, WM_BEHIND_CAPTURE, command, 0);
  return true;
}

LRESULT CRecorderDlg::OnBehindCapture(WPARAM command, LPARAM) {
  m_nBehindCapture = 0;
  PastDone done;
  if (command == ID_TRAY_SAVE_PAST && !m_behindSaves.empty()) {
    done = std::move(m_behindSaves.front());
    m_behindSaves.pop_front();
  }
  // The window closed in the same moment: nothing is started on it, and a
  // second start that asked for the save is told it failed.
  if (m_bEnded) {
    if (done) done(PastResult::kFailed);
    return 0;
  }
  if (command == static_cast<WPARAM>(IDC_RECORD))
    OnRecord();
  else if (command == ID_TRAY_SAVE_PAST)
    (void)SavePast(std::move(done));
  UpdateCaptureBatch();
  return 0;
}

std::string InputGoneText(const std::string& name) {
  return FillArgs(Tr("Main", "Input %1 is gone; recording from the system default"), {name});
}

std::string CRecorderDlg::InputShownName() {
  // A source that is gone is no longer listed: the name it was listed under
  // when it was chosen stands for it.
  if (m_services.sources != nullptr && !InputDevice.empty()) {
    for (const CaptureSource& source : m_services.sources->ListSources()) {
      if (source.name == InputDevice && !source.description.empty()) {
        m_inputShownName = {source.name, source.description};
        break;
      }
    }
  }
  return m_inputShownName.first == InputDevice ? m_inputShownName.second : InputDevice;
}

LRESULT CRecorderDlg::OnCaptureSource(WPARAM gone, LPARAM) {
  if (!m_bDeviceOpen) return 0;
  m_bInputGone = gone != 0;
  if (m_bInputGone && m_pSoundFile && m_pSoundFile->IsOpen()) m_bTakeUsedDefault = true;
  if (gone != 0) {
    m_strInputGoneText = InputGoneText(InputShownName());
    SetDlgItemText(IDC_MESSAGE, m_strInputGoneText);
    return 0;
  }
  // Back on the chosen input: the line shows what it would show without the notice.
  (void)InputShownName();  // listed again, perhaps under a new description
  if (!m_strInputGoneText.empty() && GetDlgItemText(IDC_MESSAGE) == m_strInputGoneText)
    SetDlgItemText(IDC_MESSAGE, m_pSoundFile ? ElapsedText(m_nElapsedBlocks) : Tr("Main", kReadyMessage));
  return 0;
}

int CRecorderDlg::WritePending(int all) {
  if (!m_pSoundFile) return 0;
  if (all == 1) return WritePendingUpTo(m_nWrite);
  const std::uint32_t pending = ring::PendingCount(m_nWrite, m_nRead, m_nBlocks);
  const std::uint32_t count = pending < kWritesPerArrival ? pending : kWritesPerArrival;
  for (std::uint32_t i = 0; i < count; ++i)
    if (!WriteNextBlock()) return 0;
  return 1;
}

int CRecorderDlg::WriteNextBlock() {
  const char* block = m_pRing + static_cast<std::size_t>(m_nRead) * m_nBlockBytes;
  // The read index stays on a block that failed.
  if (!m_pSoundFile->Write(block, m_nBlockBytes)) return 0;
  m_nRead = (m_nRead + 1) % m_nBlocks;
  return 1;
}

int CRecorderDlg::WriteRingRun(CSoundFile& file, std::uint32_t* read, std::uint32_t end) {
  // The blocks up to the ring's end lie one after another: handed over
  // together, they cost the file system far less than one by one.
  const std::uint32_t toEnd = end > *read ? end - *read : m_nBlocks - *read;
  const std::uint32_t run = toEnd < kBlocksPerDrainWrite ? toEnd : kBlocksPerDrainWrite;
  std::uint32_t written = 0;
  const int all = file.WriteBlocks(m_pRing + static_cast<std::size_t>(*read) * m_nBlockBytes, run, &written);
  *read = (*read + (written <= run ? written : 0)) % m_nBlocks;
  return all;
}

int CRecorderDlg::WritePendingUpTo(std::uint32_t end) {
  if (!m_pSoundFile) return 0;
  m_bFlushing = 1;
  m_bFlushFailed = 0;
  m_nFlushEnd = end;
  int ok = 1;
  QElapsedTimer slice;
  slice.start();
  // The arrivals handled between slices may write ahead (WriteBeforeReuse)
  // or, when that fails, end the drain early: both read the indices anew.
  while (m_nRead != m_nFlushEnd) {
    if (!WriteRingRun(*m_pSoundFile, &m_nRead, m_nFlushEnd)) {
      ok = 0;
      break;
    }
    if (m_nRead != m_nFlushEnd && slice.elapsed() >= m_nFlushSliceMs) {
      QCoreApplication::processEvents();
      slice.restart();
    }
  }
  if (m_bFlushFailed) ok = 0;  // a write ahead failed
  m_bFlushing = 0;
  return ok;
}

int CRecorderDlg::WriteBeforeReuse(std::uint32_t block) {
  // The block is still to be written when it lies in read .. end-1.
  while (m_bFlushing && m_nRead != m_nFlushEnd &&
         ring::PendingCount(block, m_nRead, m_nBlocks) < ring::PendingCount(m_nFlushEnd, m_nRead, m_nBlocks)) {
    if (!WriteNextBlock()) {
      // The drain fails; the buffer may take the block, which is lost anyway.
      m_nFlushEnd = m_nRead;
      m_bFlushFailed = 1;
      return 0;
    }
  }
  return 1;
}

void CRecorderDlg::FollowCaptureRate() {
  if (!m_bCapturing || (m_pSoundFile && m_pSoundFile->IsOpen())) return;
  if (static_cast<std::uint32_t>(CaptureRateForSettings(*this)) == m_nCaptureRate) return;
  StopCapture();
  // As a new ring is installed: after the buffers handed back by the stop.
  PostMessage(this, WM_RING_REPLACED, reinterpret_cast<WPARAM>(m_pRing), static_cast<LPARAM>(WindowSecs));
}

LRESULT CRecorderDlg::OnRingReplaced(WPARAM memory, LPARAM seconds) {
  // The sender stops capture before it posts. Should a ring still be in use
  // by the device, stop it here and handle the replacement again once the
  // buffers handed back by the stop have gone by, as they are queued before
  // the repost.
  if (m_bCapturing || m_bDeviceOpen) {
    StopCapture();
    PostMessage(this, WM_RING_REPLACED, memory, seconds);
    return 0;
  }

  FinishPastNow();  // the old ring goes
  char* offered = reinterpret_cast<char*>(memory);
  const bool usable = offered != nullptr && seconds >= 0 &&
                      seconds <= static_cast<LPARAM>(std::numeric_limits<std::uint32_t>::max()) &&
                      ring::IsValidRingSeconds(static_cast<std::uint32_t>(seconds));
  if (usable) {
    if (m_services.dialogs != nullptr) m_services.dialogs->BeginWaitCursor();
    if (offered != m_pRing) FreeRing(m_pRing);
    if (m_services.dialogs != nullptr) m_services.dialogs->EndWaitCursor();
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
  // A recording that runs on (one started from the tray or by a second start
  // while the Options sheet was open) keeps its count; the sender has
  // written everything the old ring held for it.
  if (!m_pSoundFile || !m_pSoundFile->IsOpen()) m_nElapsedBlocks = 0;
  // A failure has shown its message; the window runs on without capture.
  StartCapture();
  return 0;
}
