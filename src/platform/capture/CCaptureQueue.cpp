// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/CCaptureQueue.h"

#include "platform/messages/Messages.h"

#include <algorithm>
#include <cstring>

// Moves captured sound from a backend's capture thread into the window's buffers and tells the
// window, by posted messages, what was filled and what was lost. Delivered bytes go straight into
// the front queued buffer; with none queued they enter a ring, which is emptied into the next
// buffer added. Losses travel the same route, so one that follows held sound waits until that
// sound has left the ring. Buffers, gaps and source changes share one posting path, which either
// posts at once or collects a batch. The queue, ring and batch list change only under the one
// mutex.
CCaptureQueue::CCaptureQueue(const void* device)
    : m_pDevice(device), m_held(std::make_unique_for_overwrite<char[]>(kHoldBytes)) {}

// The rate is checked first because the reference format is built from it; the remaining fields
// must then agree with that reference exactly.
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
  // The prepared flag survives a hand-back, so a returned buffer can be added again without
  // another Prepare; only the done mark of its last round is cleared.
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  m_queue.push_back(header);
  // This runs whether or not capture is started, so sound still held after Stop reaches the next
  // buffer added. The new buffer may be filled and posted before Add returns.
  DrainHeld();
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
  // The count arrives by value, so callers may pass m_nFilled itself. Zeroing it here makes
  // Reset's loop give the partial count to the first buffer and 0 to those behind it.
  m_nFilled = 0;
  h->dwBytesRecorded = recorded;
  h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  Post(MM_WIM_DATA, reinterpret_cast<WPARAM>(m_pDevice), reinterpret_cast<LPARAM>(h));
}

// Called with the mutex held.
void CCaptureQueue::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (m_nBatch <= 1) {
    PostMessage(m_pTarget, message, wParam, lParam);
    return;
  }
  m_waiting.push_back({message, wParam, lParam});
  // Only buffers count towards the batch. With a batch of 3, the sequence buffer, gap, buffer,
  // buffer goes out as four messages when the third buffer arrives.
  if (message == MM_WIM_DATA && ++m_nWaitingBuffers >= m_nBatch) PostWaitingLocked();
}

// Called with the mutex held.
std::uint32_t CCaptureQueue::PostWaitingLocked() {
  for (const Waiting& w : m_waiting) PostMessage(m_pTarget, w.message, w.wParam, w.lParam);
  m_waiting.clear();
  const std::uint32_t buffers = m_nWaitingBuffers;
  m_nWaitingBuffers = 0;
  return buffers;
}

void CCaptureQueue::SetHandBackBatch(std::uint32_t batch) {
  std::lock_guard lock(m_mutex);
  m_nBatch = batch;
  // Once the batch is 1 or less, new messages are posted directly, so older waiting ones must
  // leave first or they would be overtaken.
  if (batch <= 1 || m_nWaitingBuffers >= batch) PostWaitingLocked();
}

std::uint32_t CCaptureQueue::HandBackWaiting() {
  std::lock_guard lock(m_mutex);
  return PostWaitingLocked();
}

std::uint32_t CCaptureQueue::WaitingBuffers() const {
  std::lock_guard lock(m_mutex);
  return m_nWaitingBuffers;
}

void CCaptureQueue::Stop() {
  std::lock_guard lock(m_mutex);
  m_bStarted = false;
  if (!m_queue.empty() && m_nFilled > 0) HandBackFront(m_nFilled);
  PostWaitingLocked();
}

void CCaptureQueue::Reset() {
  std::lock_guard lock(m_mutex);
  m_bStarted = false;
  while (!m_queue.empty()) HandBackFront(m_nFilled);
  PostWaitingLocked();
  // No buffer will take it now: the window never gets this sound.
  m_nDropped += m_nHeld;
  // Counting the discarded bytes as taken out keeps m_nHeldIn - m_nHeldOut equal to m_nHeld, which
  // the positions of later losses depend on.
  m_nHeldOut += m_nHeld;
  m_nHeld = 0;
  m_nHeldFrom = 0;
  // These losses were added to the dropped count when they happened; only their gap messages are
  // discarded.
  m_heldLosses.clear();
}

std::size_t CCaptureQueue::QueuedCount() const {
  std::lock_guard lock(m_mutex);
  return m_queue.size();
}

std::deque<WAVEHDR*> CCaptureQueue::Queued() const {
  std::lock_guard lock(m_mutex);
  return m_queue;
}

std::uint32_t CCaptureQueue::FilledBytes() const {
  std::lock_guard lock(m_mutex);
  return m_nFilled;
}

WAVEHDR* CCaptureQueue::EndFront(std::uint32_t recorded) {
  std::lock_guard lock(m_mutex);
  if (m_queue.empty()) return nullptr;
  WAVEHDR* h = m_queue.front();
  HandBackFront(recorded);
  return h;
}

std::size_t CCaptureQueue::HeldBytes() const {
  std::lock_guard lock(m_mutex);
  return m_nHeld;
}

bool CCaptureQueue::IsStarted() const {
  std::lock_guard lock(m_mutex);
  return m_bStarted;
}

// Called with the mutex held.
std::size_t CCaptureQueue::Fill(const char* src, std::size_t bytes) {
  std::size_t taken = 0;
  while (taken < bytes && !m_queue.empty()) {
    WAVEHDR* h = m_queue.front();
    // With 900 of 1000 bytes filled and 300 arriving, the first pass takes 100 and hands the
    // buffer back; the other 200 start the next one.
    const std::size_t n = std::min<std::size_t>(h->dwBufferLength - m_nFilled, bytes - taken);
    std::memcpy(h->lpData + m_nFilled, src + taken, n);
    taken += n;
    m_nFilled += static_cast<std::uint32_t>(n);
    if (m_nFilled == h->dwBufferLength) HandBackFront(m_nFilled);
  }
  return taken;
}

// Called with the mutex held.
void CCaptureQueue::Hold(const char* src, std::size_t bytes) {
  const std::size_t kept = std::min(bytes, kHoldBytes - m_nHeld);
  std::size_t at = (m_nHeldFrom + m_nHeld) % kHoldBytes;
  // Runs at most twice, the second time from the ring's start. In a ring of 10 with the write
  // position at 8, 5 bytes are copied as 2 and then 3.
  for (std::size_t done = 0; done < kept;) {
    const std::size_t n = std::min(kept - done, kHoldBytes - at);
    std::memcpy(m_held.get() + at, src + done, n);
    done += n;
    at = 0;
  }
  m_nHeld += kept;
  // Must be raised before the overflow is reported below, so that the loss is placed behind the
  // bytes just kept.
  m_nHeldIn += kept;
  // The window has not handed a buffer back for longer than the holding area
  // lasts: what does not fit is lost.
  if (kept < bytes) LoseFramesLocked((bytes - kept) / kCaptureFormat.nBlockAlign);
}

// Called with the mutex held.
void CCaptureQueue::DrainHeld() {
  // Losses are looked at before the exit test, so one lying right behind the last held byte is
  // still posted when the ring runs empty.
  for (;;) {
    // A loss is posted where it came in the sound: once what was held before it has gone.
    while (!m_heldLosses.empty() && m_heldLosses.front().at <= m_nHeldOut) {
      Post(WM_CAPTURE_GAP, static_cast<WPARAM>(m_heldLosses.front().frames), 0);
      m_heldLosses.pop_front();
    }
    if (m_nHeld == 0 || m_queue.empty()) break;
    std::size_t n = std::min(m_nHeld, kHoldBytes - m_nHeldFrom);
    // Stops the copy at the next loss. With 1000 bytes held and a loss after 600, 600 are moved,
    // the gap is posted, then 400 follow. Losses already reached were removed above, so the
    // difference is above zero.
    if (!m_heldLosses.empty()) n = std::min<std::size_t>(n, m_heldLosses.front().at - m_nHeldOut);
    n = Fill(m_held.get() + m_nHeldFrom, n);
    m_nHeldFrom = (m_nHeldFrom + n) % kHoldBytes;
    m_nHeld -= n;
    m_nHeldOut += n;
  }
  if (m_nHeld == 0) m_nHeldFrom = 0;
}

void CCaptureQueue::Deliver(const void* data, std::size_t bytes) {
  const auto* src = static_cast<const char*>(data);
  std::lock_guard lock(m_mutex);
  if (!m_bStarted) return;
  if (src == nullptr) {
    LoseFramesLocked(bytes / kCaptureFormat.nBlockAlign);
    return;
  }
  // Held sound is older than this; it is there only while no buffer is queued.
  const std::size_t taken = m_nHeld > 0 ? 0 : Fill(src, bytes);
  if (taken < bytes) Hold(src + taken, bytes - taken);
}

// Called with the mutex held.
void CCaptureQueue::LoseFramesLocked(std::uint64_t frames) {
  if (!m_bStarted || frames == 0) return;
  m_nDropped += frames * kCaptureFormat.nBlockAlign;
  if (m_nHeld == 0) {
    Post(WM_CAPTURE_GAP, static_cast<WPARAM>(frames), 0);
  } else if (!m_heldLosses.empty() && m_heldLosses.back().at == m_nHeldIn) {
    m_heldLosses.back().frames += frames;  // the same stretch of loss goes on
  } else {
    // The position is a running total, not a ring offset, so it stays valid while the ring wraps
    // and drains.
    m_heldLosses.push_back({m_nHeldIn, frames});
  }
}

void CCaptureQueue::LoseFrames(std::uint64_t frames) {
  std::lock_guard lock(m_mutex);
  LoseFramesLocked(frames);
}

void CCaptureQueue::PostSourceState(bool gone) {
  std::lock_guard lock(m_mutex);
  Post(WM_CAPTURE_SOURCE, gone ? 1 : 0, 0);
}

void CCaptureQueue::PostInOrder(std::uint32_t message, std::uintptr_t wParam) {
  std::lock_guard lock(m_mutex);
  Post(message, wParam, 0);
}

void CCaptureQueue::BeginLoss(std::uint64_t nowUs) {
  if (m_bInLoss) return;
  m_bInLoss = true;
  m_lossFromUs = nowUs;
  m_lossReported = 0;
}

void CCaptureQueue::TakeLoss(std::uint64_t nowUs) {
  if (!m_bInLoss || nowUs <= m_lossFromUs) return;
  // Computed from the start of the loss so that rounding does not add up. At 44100 Hz, ten steps
  // of 100 µs rounded singly give 40 frames; the whole 1000 µs gives 44.
  const std::uint64_t total = (nowUs - m_lossFromUs) * m_nRate / 1000000u;
  if (total <= m_lossReported) return;
  LoseFrames(total - m_lossReported);
  m_lossReported = total;
}

std::uint64_t CCaptureQueue::EndLoss(std::uint64_t nowUs) {
  if (!m_bInLoss) return 0;
  // If nowUs lies before the time already reported, nothing is added or taken back, and the
  // returned total is what was reported so far.
  TakeLoss(nowUs);
  m_bInLoss = false;
  return m_lossReported;
}

std::uint64_t CCaptureQueue::DroppedBytes() const {
  std::lock_guard lock(m_mutex);
  return m_nDropped;
}
