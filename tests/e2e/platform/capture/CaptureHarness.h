// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives a capture device the way the main window does: eight buffers of one
// capture block, each re-queued as soon as it comes back, and records what
// came back and when. Numbers each queuing in dwUser so the order shows.

#include "E2eSupport.h"
#include "platform/capture/WaveIn.h"
#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

class CCaptureHarness : public QObject {
 public:
  using Clock = std::chrono::steady_clock;
  struct Block {
    Clock::time_point at;
    std::uintptr_t sequence;
    std::uint32_t bytes;
    std::vector<std::int16_t> samples;  // interleaved left, right
  };
  struct Shutdown {
    double stopMs = 0, resetMs = 0, closeMs = 0;
    MMRESULT close = MMSYSERR_ERROR;
    int outstandingAfterReset = -1;  // buffers not back after reset (and a pump)
  };

  explicit CCaptureHarness(IWaveIn& device) : m_device(device) { m_memory.assign(8 * kCaptureBlockBytes, 0); }

  // Open, queue eight buffers and start. Returns the first failing result.
  MMRESULT Begin() {
    if (MMRESULT r = m_device.Open(kCaptureFormat, this)) return r;
    for (std::size_t i = 0; i < 8; ++i) {
      m_headers[i] = WAVEHDR{m_memory.data() + i * kCaptureBlockBytes, kCaptureBlockBytes, 0, m_nextSequence++, 0};
      if (MMRESULT r = m_device.PrepareHeader(&m_headers[i])) return r;
      if (MMRESULT r = m_device.AddBuffer(&m_headers[i])) return r;
      ++m_nOutstanding;
    }
    return m_device.Start();
  }

  // Pumps events until pred() holds or the time is up; returns pred().
  bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred() && Clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QCoreApplication::sendPostedEvents();
    }
    return pred();
  }
  bool PumpBlocks(std::size_t count, int timeoutMs) {
    return PumpUntil([&] { return blocks.size() >= count; }, timeoutMs);
  }

  Shutdown End() {
    Shutdown s;
    m_bRequeue = false;
    auto t = Clock::now();
    m_device.Stop();
    s.stopMs = Ms(t);
    t = Clock::now();
    m_device.Reset();
    s.resetMs = Ms(t);
    PumpUntil([&] { return m_nOutstanding == 0; }, 1000);
    s.outstandingAfterReset = m_nOutstanding;
    for (WAVEHDR& h : m_headers) m_device.UnprepareHeader(&h);
    t = Clock::now();
    s.close = m_device.Close();
    s.closeMs = Ms(t);
    return s;
  }

  // Whole blocks only, numbered without a gap from the first.
  bool InOrderAndWhole(std::size_t upTo) const {
    for (std::size_t i = 0; i < upTo && i < blocks.size(); ++i)
      if (blocks[i].sequence != i || blocks[i].bytes != kCaptureBlockBytes) return false;
    return true;
  }

  // Off: returned buffers are not queued again, so the device runs dry.
  void SetRequeue(bool requeue) { m_bRequeue = requeue; }
  // Queues again every buffer that came back while requeueing was off, and turns it on.
  void QueueReturned() {
    m_bRequeue = true;
    for (WAVEHDR& h : m_headers) {
      if (h.dwFlags & WHDR_INQUEUE) continue;
      h.dwUser = m_nextSequence++;
      if (m_device.AddBuffer(&h) == MMSYSERR_NOERROR) ++m_nOutstanding;
    }
  }
  // The sound of every block so far, one after the other.
  std::vector<std::int16_t> Samples() const {
    std::vector<std::int16_t> all;
    for (const Block& b : blocks) all.insert(all.end(), b.samples.begin(), b.samples.end());
    return all;
  }

  std::vector<Block> blocks;
  std::uint64_t lostFrames = 0;     // the sum of the WM_CAPTURE_GAP reports
  std::vector<bool> sourceNotices;  // each WM_CAPTURE_SOURCE: true gone, false back

 protected:
  bool event(QEvent* e) override {
    if (e->type() != CMessageEvent::EventType()) return QObject::event(e);
    auto* m = static_cast<CMessageEvent*>(e);
    if (m->message == WM_CAPTURE_GAP) lostFrames += m->wParam;
    if (m->message == WM_CAPTURE_SOURCE) sourceNotices.push_back(m->wParam != 0);
    if (m->message != MM_WIM_DATA) return true;
    auto* h = reinterpret_cast<WAVEHDR*>(m->lParam);
    --m_nOutstanding;
    Block b{Clock::now(), h->dwUser, h->dwBytesRecorded, {}};
    b.samples.resize(h->dwBytesRecorded / 2);
    std::memcpy(b.samples.data(), h->lpData, b.samples.size() * 2);
    blocks.push_back(std::move(b));
    if (m_bRequeue && m_device.UnprepareHeader(h) == MMSYSERR_NOERROR) {
      h->dwUser = m_nextSequence++;
      if (m_device.PrepareHeader(h) == MMSYSERR_NOERROR && m_device.AddBuffer(h) == MMSYSERR_NOERROR) ++m_nOutstanding;
    }
    return true;
  }

 private:
  static double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
  }

  IWaveIn& m_device;
  std::vector<char> m_memory;
  WAVEHDR m_headers[8] = {};
  std::uintptr_t m_nextSequence = 0;
  int m_nOutstanding = 0;
  bool m_bRequeue = true;
};

// Frequency of the left channel from its rising zero crossings, over the
// stretch from the first to the last crossing.
inline double ToneFrequency(const std::vector<std::int16_t>& interleaved) {
  long first = -1, last = -1, count = 0;
  const long frames = static_cast<long>(interleaved.size() / 2);
  for (long i = 1; i < frames; ++i) {
    if (interleaved[2 * (i - 1)] < 0 && interleaved[2 * i] >= 0) {
      if (first < 0) first = i;
      last = i;
      ++count;
    }
  }
  if (count < 2) return 0;
  return static_cast<double>(count - 1) * kCaptureFormat.nSamplesPerSec / static_cast<double>(last - first);
}

// Smallest RMS of the left channel over ten equal parts: near zero when any
// part of the block is silent.
inline double QuietestTenth(const std::vector<std::int16_t>& interleaved) {
  const std::size_t frames = interleaved.size() / 2, part = frames / 10;
  double quietest = 1e9;
  for (std::size_t p = 0; p < 10 && part > 0; ++p) {
    double sum = 0;
    for (std::size_t i = p * part; i < (p + 1) * part; ++i) sum += double(interleaved[2 * i]) * interleaved[2 * i];
    quietest = std::min(quietest, std::sqrt(sum / double(part)));
  }
  return quietest;
}

// The spacing of blocks once a stream has settled, after its first second:
// how many gaps, their mean and the largest deviation from a quarter second.
struct Cadence {
  std::size_t gaps = 0;
  double meanMs = 0, worstMs = 0;
};
inline Cadence SettledCadence(const std::vector<CCaptureHarness::Block>& blocks) {
  using namespace std::chrono;
  Cadence c;
  double sum = 0;
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    if (blocks[i - 1].at < blocks[0].at + seconds(1)) continue;
    const double gap = duration<double, std::milli>(blocks[i].at - blocks[i - 1].at).count();
    ++c.gaps;
    sum += gap;
    c.worstMs = std::max(c.worstMs, std::abs(gap - 250.0));
  }
  if (c.gaps > 0) c.meanMs = sum / double(c.gaps);
  return c;
}
// Whether the blocks came at a steady quarter second on either server: on
// average, and without bunching up (a late block followed by one at once).
inline bool IsSteady(const Cadence& c, std::size_t atLeastGaps) {
  return c.gaps >= atLeastGaps && std::abs(c.meanMs - 250.0) <= 10.0 && c.worstMs < 150.0;
}

// One line of figures, for the test log and the closing report.
#define CAPTURE_FIGURE(...) E2E_FIGURE(__VA_ARGS__)
