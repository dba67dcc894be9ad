#pragma once
// The buffers queued with a capture backend, and the rules of the wave-input
// contract that every backend shares: filling in queue order, handing each full
// buffer back by posting MM_WIM_DATA, dropping (and counting) sound that finds
// no buffer, reporting lost sound as WM_CAPTURE_GAP, and handing every buffer
// back on reset.
//
// Threads: Deliver and the loss functions run on the backend's capture thread; every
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

  // The only formats the backends record: the capture format at 44100 or 48000 Hz.
  static bool IsCaptureFormat(const WAVEFORMATEX& format);

  void SetTarget(QObject* target);

  [[nodiscard]] MMRESULT Prepare(WAVEHDR* header);
  // Queues the buffer behind the others (it must be prepared and not queued).
  [[nodiscard]] MMRESULT Add(WAVEHDR* header);
  [[nodiscard]] MMRESULT Unprepare(WAVEHDR* header);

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

  // Capture thread: bytes read from the device. data null means a hole of
  // `bytes` the device could not deliver: nothing is written for it, it is
  // reported as lost.
  void Deliver(const void* data, std::size_t bytes);
  // Capture thread: sample frames that never arrived. While started they are
  // counted with the dropped bytes and posted as WM_CAPTURE_GAP.
  void LoseFrames(std::uint64_t frames);

  // Capture thread: input is away from nowUs on (monotonic microseconds; the
  // server is gone, the device is being reopened). TakeLoss reports the frames
  // of the time passed since the last report; EndLoss reports the rest and
  // returns the frames of the whole loss. The frames follow from the clock
  // since the start of the loss, so the reports add up to exactly its length.
  void BeginLoss(std::uint64_t nowUs);
  void TakeLoss(std::uint64_t nowUs);
  std::uint64_t EndLoss(std::uint64_t nowUs);
  bool InLoss() const { return m_bInLoss; }

  // Any thread: tells the window that the chosen source went away (capture is
  // on the default) or came back, as WM_CAPTURE_SOURCE, in order with the buffers.
  void PostSourceState(bool gone);

  // Bytes read while started that found no buffer, plus the holes and lost time.
  std::uint64_t DroppedBytes() const;

 private:
  void HandBackFront(std::uint32_t recorded);
  void LoseFramesLocked(std::uint64_t frames);

  const void* m_pDevice;
  mutable std::mutex m_mutex;
  QObject* m_pTarget = nullptr;
  std::deque<WAVEHDR*> m_queue;
  std::uint32_t m_nFilled = 0;  // bytes in the front buffer
  bool m_bStarted = false;
  std::uint64_t m_nDropped = 0;
  // The loss in progress; capture thread only.
  bool m_bInLoss = false;
  std::uint64_t m_lossFromUs = 0;
  std::uint64_t m_lossReported = 0;  // frames of it reported so far
};
