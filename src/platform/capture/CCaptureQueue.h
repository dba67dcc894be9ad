#pragma once
// The buffers queued with a capture backend, and the rules of the wave-input
// contract that every backend shares: filling in queue order, handing each full
// buffer back by posting MM_WIM_DATA, dropping (and counting) sound that finds
// no buffer, and handing every buffer back on reset.
//
// Threads: Deliver and CountLost run on the backend's capture thread; every
// other function on the user-interface thread. One mutex guards the queue, and
// buffers are posted while it is held, so they reach the window in queue order
// whichever thread hands them back. The mutex is never held while calling into
// a sound library, so a backend may call Deliver under its library's own lock.

#include "platform/capture/WaveIn.h"

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

class CCaptureQueue {
 public:
  // device is what the MM_WIM_DATA messages carry as wParam.
  explicit CCaptureQueue(const void* device);

  // The only format the backends record: the capture format.
  static bool IsCaptureFormat(const WAVEFORMATEX& format);

  void SetTarget(QObject* target);

  MMRESULT Prepare(WAVEHDR* header);
  // Queues the buffer behind the others (it must be prepared and not queued).
  MMRESULT Add(WAVEHDR* header);
  MMRESULT Unprepare(WAVEHDR* header);

  // Sound is kept only while started; before that it is ignored, not counted.
  void Start();
  // Stops keeping sound and hands back the partly filled buffer, if it holds
  // any bytes; empty buffers stay queued for the next start.
  void Stop();
  // Stops and hands back every queued buffer, the partly filled one with its
  // bytes. All of them are posted before it returns and none is posted after,
  // so a message the window posts itself afterwards arrives behind them.
  void Reset();

  std::size_t QueuedCount() const;
  bool IsStarted() const;

  // Capture thread: bytes read from the device. data null means a gap of
  // `bytes` the device could not deliver: it is recorded as silence and
  // counted as lost, so the blocks keep their timing.
  void Deliver(const void* data, std::size_t bytes);
  // Capture thread: sound that never arrived (the server was gone), counted
  // with the dropped bytes when capture is started.
  void CountLost(std::uint64_t bytes);

  // Bytes read while started that found no buffer, plus the gaps and lost time.
  std::uint64_t DroppedBytes() const;

 private:
  void HandBackFront(std::uint32_t recorded);

  const void* m_pDevice;
  mutable std::mutex m_mutex;
  QObject* m_pTarget = nullptr;
  std::deque<WAVEHDR*> m_queue;
  std::uint32_t m_nFilled = 0;  // bytes in the front buffer
  bool m_bStarted = false;
  std::uint64_t m_nDropped = 0;
};
