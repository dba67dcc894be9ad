// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the real backends share: the buffer queue their capture thread fills,
// the open flag, the buffer steps, which only check that the device is open
// and hand the buffer to the queue, and the run steps, where the queue takes
// the step before the backend's own part. User-interface thread only.

#include "platform/capture/CCaptureQueue.h"
#include "platform/capture/CaptureBatching.h"
#include "platform/capture/ICaptureCounters.h"
#include "platform/capture/WaveIn.h"

class CQueuedWaveIn : public IWaveIn, public ICaptureCounters, public ICaptureBatching {
 public:
  MMRESULT PrepareHeader(WAVEHDR* header) final { return m_bOpen ? m_queue.Prepare(header) : MMSYSERR_INVALHANDLE; }
  MMRESULT AddBuffer(WAVEHDR* header) final {
    if (!m_bOpen) return MMSYSERR_INVALHANDLE;
    const MMRESULT result = m_queue.Add(header);
    if (result == MMSYSERR_NOERROR) BufferAdded();
    return result;
  }
  MMRESULT UnprepareHeader(WAVEHDR* header) final { return m_bOpen ? m_queue.Unprepare(header) : MMSYSERR_INVALHANDLE; }
  MMRESULT Start() final { return RunStep(&CCaptureQueue::Start, true); }
  MMRESULT Stop() final { return RunStep(&CCaptureQueue::Stop, false); }
  MMRESULT Reset() final { return RunStep(&CCaptureQueue::Reset, false); }
  // Refused while buffers are still queued.
  MMRESULT Close() final {
    if (!m_bOpen) return MMSYSERR_INVALHANDLE;
    if (m_queue.QueuedCount() > 0) return WAVERR_STILLPLAYING;
    TearDown();
    m_bOpen = false;
    return MMSYSERR_NOERROR;
  }
  std::uint64_t DroppedBytes() const final { return m_queue.DroppedBytes(); }
  // Bytes that came while no buffer was queued and wait for the next one.
  std::size_t HeldBytes() const { return m_queue.HeldBytes(); }
  void SetHandBackBatch(std::uint32_t batch) final { m_queue.SetHandBackBatch(batch); }
  std::uint32_t HandBackWaiting() final { return m_queue.HandBackWaiting(); }
  std::uint32_t WaitingBuffers() const final { return m_queue.WaitingBuffers(); }

 protected:
  CQueuedWaveIn() : m_queue(this) {}

  // The backend's part of Start (true), Stop and Reset (false): read from the
  // device or pause it.
  virtual void SetRunning(bool running) = 0;
  // Lets go of everything Open took.
  virtual void TearDown() = 0;
  // A buffer was queued. A backend that makes its sound on this thread may
  // deliver into it at once; one with a capture thread of its own has nothing to do.
  virtual void BufferAdded() {}

  CCaptureQueue m_queue;
  bool m_bOpen = false;

 private:
  MMRESULT RunStep(void (CCaptureQueue::*step)(), bool running) {
    if (!m_bOpen) return MMSYSERR_INVALHANDLE;
    (m_queue.*step)();
    SetRunning(running);
    return MMSYSERR_NOERROR;
  }
};
