#pragma once
// What the real backends share: the buffer queue their capture thread fills,
// the open flag, and the buffer steps, which only check that the device is
// open and hand the buffer to the queue. User-interface thread only.

#include "platform/capture/WaveIn.h"
#include "platform/capture/CCaptureQueue.h"
#include "platform/capture/ICaptureCounters.h"

class CQueuedWaveIn : public IWaveIn, public ICaptureCounters {
 public:
  MMRESULT PrepareHeader(WAVEHDR* header) final {
    return m_bOpen ? m_queue.Prepare(header) : MMSYSERR_INVALHANDLE;
  }
  MMRESULT AddBuffer(WAVEHDR* header) final { return m_bOpen ? m_queue.Add(header) : MMSYSERR_INVALHANDLE; }
  MMRESULT UnprepareHeader(WAVEHDR* header) final {
    return m_bOpen ? m_queue.Unprepare(header) : MMSYSERR_INVALHANDLE;
  }
  std::uint64_t DroppedBytes() const final { return m_queue.DroppedBytes(); }

 protected:
  CQueuedWaveIn() : m_queue(this) {}

  CCaptureQueue m_queue;
  bool m_bOpen = false;
};
