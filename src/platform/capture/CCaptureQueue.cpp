#include "platform/capture/CCaptureQueue.h"

#include "platform/ui/Messages.h"

#include <algorithm>
#include <cstring>

CCaptureQueue::CCaptureQueue(const void* device) : m_pDevice(device) {}

bool CCaptureQueue::IsCaptureFormat(const WAVEFORMATEX& f) {
  if (!IsCaptureRate(f.nSamplesPerSec)) return false;
  const WAVEFORMATEX c = CaptureFormatAt(f.nSamplesPerSec);
  return f.wFormatTag == c.wFormatTag && f.nChannels == c.nChannels && f.nSamplesPerSec == c.nSamplesPerSec &&
         f.wBitsPerSample == c.wBitsPerSample && f.nBlockAlign == c.nBlockAlign &&
         f.nAvgBytesPerSec == c.nAvgBytesPerSec;
}

void CCaptureQueue::SetTarget(QObject* target) {
  std::lock_guard lock(m_mutex);
  m_pTarget = target;
}

MMRESULT CCaptureQueue::Prepare(WAVEHDR* header) {
  if (header == nullptr || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(m_mutex);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT CCaptureQueue::Add(WAVEHDR* header) {
  if (header == nullptr) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(m_mutex);
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  m_queue.push_back(header);
  return MMSYSERR_NOERROR;
}

MMRESULT CCaptureQueue::Unprepare(WAVEHDR* header) {
  if (header == nullptr) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(m_mutex);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

void CCaptureQueue::Start() {
  std::lock_guard lock(m_mutex);
  m_bStarted = true;
}

// Called with the mutex held.
void CCaptureQueue::HandBackFront(std::uint32_t recorded) {
  WAVEHDR* h = m_queue.front();
  m_queue.pop_front();
  m_nFilled = 0;
  h->dwBytesRecorded = recorded;
  h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  PostMessage(m_pTarget, MM_WIM_DATA, reinterpret_cast<WPARAM>(m_pDevice), reinterpret_cast<LPARAM>(h));
}

void CCaptureQueue::Stop() {
  std::lock_guard lock(m_mutex);
  m_bStarted = false;
  if (!m_queue.empty() && m_nFilled > 0) HandBackFront(m_nFilled);
}

void CCaptureQueue::Reset() {
  std::lock_guard lock(m_mutex);
  m_bStarted = false;
  while (!m_queue.empty()) HandBackFront(m_nFilled);
}

std::size_t CCaptureQueue::QueuedCount() const {
  std::lock_guard lock(m_mutex);
  return m_queue.size();
}

bool CCaptureQueue::IsStarted() const {
  std::lock_guard lock(m_mutex);
  return m_bStarted;
}

void CCaptureQueue::Deliver(const void* data, std::size_t bytes) {
  const auto* src = static_cast<const char*>(data);
  std::lock_guard lock(m_mutex);
  if (!m_bStarted) return;
  if (src == nullptr) {
    LoseFramesLocked(bytes / kCaptureFormat.nBlockAlign);
    return;
  }
  while (bytes > 0) {
    if (m_queue.empty()) {
      // The window has not handed a buffer back in time: what it misses is lost.
      LoseFramesLocked(bytes / kCaptureFormat.nBlockAlign);
      return;
    }
    WAVEHDR* h = m_queue.front();
    const std::size_t room = h->dwBufferLength - m_nFilled;
    const std::size_t n = std::min(room, bytes);
    std::memcpy(h->lpData + m_nFilled, src, n);
    src += n;
    m_nFilled += static_cast<std::uint32_t>(n);
    bytes -= n;
    if (m_nFilled == h->dwBufferLength) HandBackFront(m_nFilled);
  }
}

// Called with the mutex held.
void CCaptureQueue::LoseFramesLocked(std::uint64_t frames) {
  if (!m_bStarted || frames == 0) return;
  m_nDropped += frames * kCaptureFormat.nBlockAlign;
  PostMessage(m_pTarget, WM_CAPTURE_GAP, static_cast<WPARAM>(frames), 0);
}

void CCaptureQueue::LoseFrames(std::uint64_t frames) {
  std::lock_guard lock(m_mutex);
  LoseFramesLocked(frames);
}

void CCaptureQueue::PostSourceState(bool gone) {
  std::lock_guard lock(m_mutex);
  PostMessage(m_pTarget, WM_CAPTURE_SOURCE, gone ? 1 : 0, 0);
}

void CCaptureQueue::BeginLoss(std::uint64_t nowUs) {
  if (m_bInLoss) return;
  m_bInLoss = true;
  m_lossFromUs = nowUs;
  m_lossReported = 0;
}

void CCaptureQueue::TakeLoss(std::uint64_t nowUs) {
  if (!m_bInLoss || nowUs <= m_lossFromUs) return;
  const std::uint64_t total = (nowUs - m_lossFromUs) * kCaptureFormat.nSamplesPerSec / 1000000u;
  if (total <= m_lossReported) return;
  LoseFrames(total - m_lossReported);
  m_lossReported = total;
}

std::uint64_t CCaptureQueue::EndLoss(std::uint64_t nowUs) {
  if (!m_bInLoss) return 0;
  TakeLoss(nowUs);
  m_bInLoss = false;
  return m_lossReported;
}

std::uint64_t CCaptureQueue::DroppedBytes() const {
  std::lock_guard lock(m_mutex);
  return m_nDropped;
}
