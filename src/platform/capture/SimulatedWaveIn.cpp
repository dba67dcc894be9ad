// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/SimulatedWaveIn.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Acts as a capture device whose every event is set off by a test. The device steps pass through
// Step_, which counts the call and returns a planned failure before the queue is touched; calls
// refused earlier, such as those on a closed device, are not counted. AddBuffer stamps a buffer's
// bytes, and ReturnNext and Deliver compare the stamp when sound begins to fill it. The buffers
// themselves and the started state are kept by m_queue.
MMRESULT CSimulatedWaveIn::Step_(Step step) {
  ++m_calls[step];
  if (m_failTimes[step] > 0) {
    --m_failTimes[step];
    return m_fail[step];
  }
  return MMSYSERR_NOERROR;
}

// A new plan replaces the step's old one. After FailStep(kAdd, MMSYSERR_ERROR, 2) the next two
// counted AddBuffer calls fail and the third goes through.
void CSimulatedWaveIn::FailStep(Step step, MMRESULT result, int times) {
  m_fail[step] = result;
  m_failTimes[step] = result == 0 ? 0 : times;
}

MMRESULT CSimulatedWaveIn::Open(const WAVEFORMATEX& format, QObject* target) {
  if (MMRESULT r = Step_(kOpen)) return r;
  m_format = format;
  m_pTarget = target;
  m_queue.SetTarget(target);
  m_queue.SetRate(format.nSamplesPerSec);
  m_bOpen = true;
  return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveIn::PrepareHeader(WAVEHDR* header) {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = Step_(kPrepare)) return r;
  return m_queue.Prepare(header);
}

std::uint64_t CSimulatedWaveIn::Stamp(const WAVEHDR* header) {
  // FNV-style multiply-xor over 8-byte words in four independent lanes, so a
  // block costs about what copying it does (long soaks stamp every arrival).
  // Each step is a bijection of its lane, so any one changed word shows.
  constexpr std::uint64_t kPrime = 1099511628211ull;
  std::uint64_t a = 1469598103934665603ull, b = 0x9E3779B97F4A7C15ull, c = 0xC2B2AE3D27D4EB4Full,
                d = 0x165667B19E3779F9ull;
  const char* p = header->lpData;
  const std::size_t n = header->dwBufferLength;
  // Copied with memcpy because the block need not be aligned for 8-byte reads.
  auto word = [p](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, p + at, sizeof w);
    return w;
  };
  std::size_t i = 0;
  // Covers the whole buffer length, not the recorded count. For 70 bytes, two rounds take bytes 0
  // to 63 and the loop below takes the last six singly.
  for (; i + 32 <= n; i += 32) {
    a = (a ^ word(i)) * kPrime;
    b = (b ^ word(i + 8)) * kPrime;
    c = (c ^ word(i + 16)) * kPrime;
    d = (d ^ word(i + 24)) * kPrime;
  }
  // Multiplying by an odd number can be undone modulo 2^64, so a change in a single lane still
  // shows after the lanes are merged.
  std::uint64_t h = (((a ^ b) * kPrime ^ c) * kPrime ^ d) * kPrime;
  for (; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= kPrime;
  }
  return h;
}

void CSimulatedWaveIn::CheckUntouched(const WAVEHDR* header) {
  // No stamp means there is nothing to compare, as for a buffer filled while it was being queued.
  // The stamp is erased after the check, so one queueing counts at most once.
  const auto it = m_stamps.find(header);
  if (it == m_stamps.end()) return;
  if (Stamp(header) != it->second) ++m_nTouched;
  m_stamps.erase(it);
}

MMRESULT CSimulatedWaveIn::AddBuffer(WAVEHDR* header) {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = Step_(kAdd)) return r;
  // Held sound goes into the buffer the moment it is queued: nobody had the chance to touch it.
  const bool fillsAtOnce = m_queue.HeldBytes() > 0;
  // Taken before Add but stored only once Add accepts the buffer, so a refused one leaves no
  // stamp.
  const std::uint64_t stamp = fillsAtOnce ? 0 : Stamp(header);
  const MMRESULT r = m_queue.Add(header);
  if (r != MMSYSERR_NOERROR) return r;
  // A stamp may remain from an earlier queueing that ended without a check, as through Reset; it
  // must not be compared with the new contents.
  if (fillsAtOnce)
    m_stamps.erase(header);
  else
    m_stamps[header] = stamp;
  return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveIn::Start() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = Step_(kStart)) return r;
  m_queue.Start();
  return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveIn::Stop() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = Step_(kStop)) return r;
  m_queue.Stop();
  return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveIn::Reset() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = Step_(kReset)) return r;
  m_queue.Reset();
  return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveIn::UnprepareHeader(WAVEHDR* header) {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  // Refused ahead of Step_, so this neither counts as a call nor uses up a planned failure. Close
  // does the same while buffers are queued.
  if (header != nullptr && (header->dwFlags & WHDR_INQUEUE)) return WAVERR_STILLPLAYING;
  if (MMRESULT r = Step_(kUnprepare)) return r;
  return m_queue.Unprepare(header);
}

MMRESULT CSimulatedWaveIn::Close() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (m_queue.QueuedCount() > 0) return WAVERR_STILLPLAYING;
  if (MMRESULT r = Step_(kClose)) return r;
  m_bOpen = false;
  return MMSYSERR_NOERROR;
}

WAVEHDR* CSimulatedWaveIn::ReturnNext(const void* data, std::size_t bytes, std::uint32_t recorded) {
  if (!IsStarted()) return nullptr;
  const std::deque<WAVEHDR*> queued = m_queue.Queued();
  if (queued.empty()) return nullptr;
  WAVEHDR* h = queued.front();
  // A buffer that sound has begun to fill was checked when it began.
  if (m_queue.FilledBytes() == 0) CheckUntouched(h);
  // Only the copy is limited to the buffer; `recorded` goes on unchanged. With null data the
  // buffer keeps its bytes.
  const std::size_t n = std::min<std::size_t>(bytes, h->dwBufferLength);
  if (data != nullptr && n > 0) std::memcpy(h->lpData, data, n);
  return m_queue.EndFront(recorded);
}

WAVEHDR* CSimulatedWaveIn::ReturnNextFilled(std::int16_t fill) {
  const std::deque<WAVEHDR*> queued = m_queue.Queued();
  return queued.empty() ? nullptr : ReturnNextFilled(fill, queued.front()->dwBufferLength);
}

WAVEHDR* CSimulatedWaveIn::ReturnNextFilled(std::int16_t fill, std::uint32_t recorded) {
  const std::deque<WAVEHDR*> queued = m_queue.Queued();
  if (queued.empty()) return nullptr;
  // Halved because samples are 16-bit. With a 4000-byte buffer and `recorded` 5000, 2000 samples
  // are written and 5000 is still reported.
  const std::uint32_t n = std::min(recorded, queued.front()->dwBufferLength) / 2;
  std::vector<std::int16_t> samples(n, fill);
  return ReturnNext(samples.data(), std::size_t{n} * 2, recorded);
}

void CSimulatedWaveIn::Deliver(const void* data, std::size_t bytes) {
  if (!IsStarted()) return;
  if (data != nullptr) {
    // Every queued buffer this sound begins to fill must still be as it was queued.
    std::size_t left = bytes;
    // Runs before the queue's Deliver, which overwrites the bytes to be compared. With 100-byte
    // buffers, 40 bytes already in the first and 150 arriving, the first takes 60 unchecked, the
    // second is checked and takes 90, and the third is not reached.
    std::uint32_t filled = m_queue.FilledBytes();
    for (const WAVEHDR* h : m_queue.Queued()) {
      if (left == 0) break;
      if (filled == 0) CheckUntouched(h);
      left -= std::min<std::size_t>(left, h->dwBufferLength - filled);
      filled = 0;
    }
  }
  m_queue.Deliver(data, bytes);
}

// Unlike Deliver, this makes no started test of its own and leaves that to the queue.
void CSimulatedWaveIn::ReportGap(std::uint32_t frames) { m_queue.LoseFrames(frames); }

void CSimulatedWaveIn::ReportSource(bool gone) { m_queue.PostSourceState(gone); }
