// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/SimulatedWaveIn.h"

#include "platform/messages/Messages.h"

#include <algorithm>
#include <cstring>

MMRESULT CSimulatedWaveIn::Step_(Step step) {
  ++m_calls[step];
  if (m_failTimes[step] > 0) {
    --m_failTimes[step];
    return m_fail[step];
  }
  return MMSYSERR_NOERROR;
}

void CSimulatedWaveIn::FailStep(Step step, MMRESULT result, int times) {
  m_fail[step] = result;
  m_failTimes[step] = result == 0 ? 0 : times;
}

MMRESULT CSimulatedWaveIn::Open(const WAVEFORMATEX& format, QObject* target) {
  if (MMRESULT r = Step_(kOpen)) return r;
  m_format = format;
  m_pTarget = target;
  m_bOpen = true;
  return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveIn::PrepareHeader(WAVEHDR* header) {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = Step_(kPrepare)) return r;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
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
  auto word = [p](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, p + at, sizeof w);
    return w;
  };
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    a = (a ^ word(i)) * kPrime;
    b = (b ^ word(i + 8)) * kPrime;
    c = (c ^ word(i + 16)) * kPrime;
    d = (d ^ word(i + 24)) * kPrime;
  }
  std::uint64_t h = (((a ^ b) * kPrime ^ c) * kPrime ^ d) * kPrime;
  for (; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= kPrime;
  }
  return h;
}

MMRESULT CSimulatedWaveIn::AddBuffer(WAVEHDR* header) {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = Step_(kAdd)) return r;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  m_queue.push_back(header);
  m_stamps.push_back({header, Stamp(header)});
  return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveIn::Start() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = Step_(kStart)) return r;
  m_bStarted = true;
  return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveIn::Stop() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = Step_(kStop)) return r;
  m_bStarted = false;
  return MMSYSERR_NOERROR;
}

void CSimulatedWaveIn::HandBack(WAVEHDR* header) {
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  PostMessage(m_pTarget, MM_WIM_DATA, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(header));
}

void CSimulatedWaveIn::ReportGap(std::uint32_t frames) { PostMessage(m_pTarget, WM_CAPTURE_GAP, frames, 0); }

void CSimulatedWaveIn::ReportSource(bool gone) { PostMessage(m_pTarget, WM_CAPTURE_SOURCE, gone ? 1 : 0, 0); }

MMRESULT CSimulatedWaveIn::Reset() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = Step_(kReset)) return r;
  m_bStarted = false;
  while (!m_queue.empty()) {
    WAVEHDR* h = m_queue.front();
    m_queue.pop_front();
    m_stamps.erase(m_stamps.begin());
    h->dwBytesRecorded = 0;
    HandBack(h);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveIn::UnprepareHeader(WAVEHDR* header) {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (MMRESULT r = Step_(kUnprepare)) return r;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT CSimulatedWaveIn::Close() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (!m_queue.empty()) return WAVERR_STILLPLAYING;
  if (MMRESULT r = Step_(kClose)) return r;
  m_bOpen = false;
  m_bStarted = false;
  return MMSYSERR_NOERROR;
}

WAVEHDR* CSimulatedWaveIn::ReturnNext(const void* data, std::size_t bytes, std::uint32_t recorded) {
  if (m_queue.empty()) return nullptr;
  WAVEHDR* h = m_queue.front();
  m_queue.pop_front();
  if (Stamp(h) != m_stamps.front().stamp) ++m_nTouched;
  m_stamps.erase(m_stamps.begin());
  const std::size_t n = std::min<std::size_t>(bytes, h->dwBufferLength);
  if (data != nullptr && n > 0) std::memcpy(h->lpData, data, n);
  h->dwBytesRecorded = recorded;
  HandBack(h);
  return h;
}

WAVEHDR* CSimulatedWaveIn::ReturnNextFilled(std::int16_t fill, std::uint32_t recorded) {
  if (m_queue.empty()) return nullptr;
  WAVEHDR* h = m_queue.front();
  const std::uint32_t n = std::min(recorded, h->dwBufferLength) / 2;
  std::vector<std::int16_t> samples(n, fill);
  return ReturnNext(samples.data(), std::size_t{n} * 2, recorded);
}
