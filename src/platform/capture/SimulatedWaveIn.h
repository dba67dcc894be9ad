// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A capture device for tests. Nothing happens by itself: the test decides when
// the next queued buffer comes back, with which contents and byte count, and
// can make any step fail. Every buffer is stamped when it is queued, so the
// test can check that nobody touched a queued block.
//
// The buffers sit in the queue the real backends share (CCaptureQueue), so
// they follow the same rules: what may be prepared, queued, released and
// closed, what Stop and Reset hand back, the holding area for sound that finds
// no buffer, and the order of everything posted; and while it is not started
// nothing comes back. Each buffer is posted the moment it comes back; the
// batching device below keeps them back in batches, as the real backends do
// when the window asks.

#include "platform/capture/CCaptureQueue.h"
#include "platform/capture/CaptureBatching.h"
#include "platform/capture/WaveIn.h"

#include <cstddef>
#include <deque>
#include <map>

class CSimulatedWaveIn : public IWaveIn {
 public:
  enum Step { kOpen, kPrepare, kAdd, kStart, kStop, kReset, kUnprepare, kClose, kStepCount };

  CSimulatedWaveIn() : m_queue(this) {}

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
  // Returns the buffer, or null when none is queued or the device is not started.
  WAVEHDR* ReturnNext(const void* data, std::size_t bytes, std::uint32_t recorded);
  // Filled with `fill`; a whole buffer unless `recorded` says otherwise.
  WAVEHDR* ReturnNextFilled(std::int16_t fill);
  WAVEHDR* ReturnNextFilled(std::int16_t fill, std::uint32_t recorded);
  // Sound as a backend's capture thread delivers it: it fills the queued
  // buffers in order, handing back each one it fills; what finds no buffer is
  // held for the next one queued, and only what overflows the holding area is
  // lost. Ignored while not started.
  void Deliver(const void* data, std::size_t bytes);
  // Sound that never arrives: posts WM_CAPTURE_GAP with that many sample
  // frames, as a real backend does when it loses input (only while started,
  // and behind any held sound). No buffer comes back.
  void ReportGap(std::uint32_t frames);
  // The chosen source went away (1) or came back (0): posts WM_CAPTURE_SOURCE.
  void ReportSource(bool gone);

  // The next call of the step fails with `result` (0 clears); `times` calls in a row.
  void FailStep(Step step, MMRESULT result = MMSYSERR_ERROR, int times = 1);

  bool IsOpen() const { return m_bOpen; }
  bool IsStarted() const { return m_bOpen && m_queue.IsStarted(); }
  std::size_t QueuedCount() const { return m_queue.QueuedCount(); }
  std::deque<WAVEHDR*> Queue() const { return m_queue.Queued(); }
  std::size_t HeldBytes() const { return m_queue.HeldBytes(); }
  // Sound lost while started: the holding area's overflow and the gaps.
  std::uint64_t DroppedBytes() const { return m_queue.DroppedBytes(); }
  int Calls(Step step) const { return m_calls[step]; }
  const WAVEFORMATEX& Format() const { return m_format; }
  QObject* Target() const { return m_pTarget; }
  // Queued blocks whose bytes changed between being queued and being filled.
  int TouchedWhileQueued() const { return m_nTouched; }

 protected:
  CCaptureQueue m_queue;

 private:
  MMRESULT Step_(Step step);
  static std::uint64_t Stamp(const WAVEHDR* header);
  // A queued buffer is about to be filled: counts it when its bytes changed since it was queued.
  void CheckUntouched(const WAVEHDR* header);

  bool m_bOpen = false;
  QObject* m_pTarget = nullptr;
  WAVEFORMATEX m_format{};
  // The stamps of the queued buffers that nothing has filled yet.
  std::map<const WAVEHDR*, std::uint64_t> m_stamps;
  int m_calls[kStepCount] = {};
  MMRESULT m_fail[kStepCount] = {};
  int m_failTimes[kStepCount] = {};
  int m_nTouched = 0;
};

// The simulated device with the real backends' batching: while the window
// asks for batches, what comes back waits in the queue until enough does.
class CBatchingSimulatedWaveIn : public CSimulatedWaveIn, public ICaptureBatching {
 public:
  void SetHandBackBatch(std::uint32_t batch) override { m_queue.SetHandBackBatch(batch); }
  std::uint32_t HandBackWaiting() override { return m_queue.HandBackWaiting(); }
  std::uint32_t WaitingBuffers() const override { return m_queue.WaitingBuffers(); }
};
