// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A capture device for tests. Nothing happens by itself: the test decides when
// the next queued buffer comes back, with which contents and byte count, and
// can make any step fail. Every buffer is stamped when it is queued, so the
// test can check that nobody touched a queued block.

#include "platform/capture/WaveIn.h"

#include <cstddef>
#include <deque>
#include <vector>

class CSimulatedWaveIn : public IWaveIn {
 public:
  enum Step { kOpen, kPrepare, kAdd, kStart, kStop, kReset, kUnprepare, kClose, kStepCount };

  MMRESULT Open(const WAVEFORMATEX& format, QObject* target) override;
  MMRESULT PrepareHeader(WAVEHDR* header) override;
  MMRESULT AddBuffer(WAVEHDR* header) override;
  MMRESULT Start() override;
  MMRESULT Stop() override;
  MMRESULT Reset() override;
  MMRESULT UnprepareHeader(WAVEHDR* header) override;
  MMRESULT Close() override;

  // Fills the oldest queued buffer with `bytes` copied from data (or with
  // `fill` when data is null), sets its recorded count to `recorded` (which may
  // exceed what was copied, to act as a faulty driver) and posts it back.
  // Returns the buffer, or null when none is queued.
  WAVEHDR* ReturnNext(const void* data, std::size_t bytes, std::uint32_t recorded);
  WAVEHDR* ReturnNextFilled(std::int16_t fill, std::uint32_t recorded = kCaptureBlockBytes);
  // Sound that never arrives: posts WM_CAPTURE_GAP with that many sample
  // frames, as a real backend does when it loses input. No buffer comes back.
  void ReportGap(std::uint32_t frames);
  // The chosen source went away (1) or came back (0): posts WM_CAPTURE_SOURCE.
  void ReportSource(bool gone);

  // The next call of the step fails with `result` (0 clears); `times` calls in a row.
  void FailStep(Step step, MMRESULT result = MMSYSERR_ERROR, int times = 1);

  bool IsOpen() const { return m_bOpen; }
  bool IsStarted() const { return m_bStarted; }
  std::size_t QueuedCount() const { return m_queue.size(); }
  const std::deque<WAVEHDR*>& Queue() const { return m_queue; }
  int Calls(Step step) const { return m_calls[step]; }
  const WAVEFORMATEX& Format() const { return m_format; }
  QObject* Target() const { return m_pTarget; }
  // Queued blocks whose bytes changed between being queued and being filled.
  int TouchedWhileQueued() const { return m_nTouched; }

 private:
  MMRESULT Step_(Step step);
  static std::uint64_t Stamp(const WAVEHDR* header);
  void HandBack(WAVEHDR* header);

  struct Pending {
    WAVEHDR* header;
    std::uint64_t stamp;
  };
  bool m_bOpen = false;
  bool m_bStarted = false;
  QObject* m_pTarget = nullptr;
  WAVEFORMATEX m_format{};
  std::deque<WAVEHDR*> m_queue;
  std::vector<Pending> m_stamps;
  int m_calls[kStepCount] = {};
  MMRESULT m_fail[kStepCount] = {};
  int m_failTimes[kStepCount] = {};
  int m_nTouched = 0;
};
