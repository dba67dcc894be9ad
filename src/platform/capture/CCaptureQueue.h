// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The buffers queued with a capture backend, and the rules of the wave-input
// contract that every backend shares: filling in queue order, handing each full
// buffer back by posting MM_WIM_DATA, holding sound that arrives while no
// buffer is queued until one is handed back, dropping (and counting) only what
// overflows that holding area, reporting lost sound as WM_CAPTURE_GAP, and
// handing every buffer back on reset.
//
// Threads: Deliver and the loss functions run on the backend's capture thread; every
// other function on the user-interface thread. One mutex guards the queue, and
// buffers are posted while it is held, so they reach the window in queue order
// whichever thread hands them back. The mutex is never held while calling into
// a sound library, so a backend may call Deliver under its library's own lock.
//
// Batching: with a batch above one, what would be posted waits in a list in
// posting order and goes out when `batch` buffers wait, when the window asks,
// or on Stop and Reset, so the window wakes once for several buffers.

#include "platform/capture/WaveIn.h"

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CCaptureQueue {
 public:
  // device is what the MM_WIM_DATA messages carry as wParam.
  explicit CCaptureQueue(const void* device);

  // Sound that arrives while every buffer is with the window is held, up to
  // this much, and goes into the next buffer handed back before anything newer.
  // Sources deliver in bursts as long as their latency, which a sound server
  // lets grow to 2 s; four seconds hold a whole burst while the window is still
  // busy with the one before, on top of the eight queued blocks. 689 KiB (3.7 s
  // at 48 kHz, still above the longest burst).
  static constexpr std::size_t kHoldBytes = std::size_t{4} * kCaptureFormat.nAvgBytesPerSec;

  // The only formats the backends record: the capture format at 44100 or 48000 Hz.
  static bool IsCaptureFormat(const WAVEFORMATEX& format);

  void SetTarget(QObject* target);
  // The rate the device was opened at, which turns lost time into frames.
  void SetRate(std::uint32_t rate) { m_nRate = rate; }

  [[nodiscard]] MMRESULT Prepare(WAVEHDR* header);
  // Queues the buffer behind the others (it must be prepared and not queued).
  // Held sound goes into it at once; a buffer it fills is handed back at once.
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
  // Held sound that no buffer took is let go and counted as dropped.
  void Reset();

  std::size_t QueuedCount() const;
  // The queued buffers, front (the one being filled) first, and the bytes in the front one.
  std::deque<WAVEHDR*> Queued() const;
  std::uint32_t FilledBytes() const;
  // Hands the front buffer back now with `recorded` as its count, however much
  // of it was filled, in its place among what is posted: a device that ends a
  // buffer early or miscounts it. Returns it, or null when none is queued.
  WAVEHDR* EndFront(std::uint32_t recorded);
  // See ICaptureBatching (user-interface thread).
  void SetHandBackBatch(std::uint32_t batch);
  std::uint32_t HandBackWaiting();
  std::uint32_t WaitingBuffers() const;

  // Bytes held for want of a queued buffer.
  std::size_t HeldBytes() const;
  bool IsStarted() const;

  // Capture thread: bytes read from the device. data null means a hole of
  // `bytes` the device could not deliver: nothing is written for it, it is
  // reported as lost. With no buffer queued the bytes are held; what finds the
  // holding area full is lost.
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
  // Any thread: posts `message` to the window in order with the buffers
  // (behind every one handed back so far).
  void PostInOrder(std::uint32_t message, std::uintptr_t wParam);

  // Bytes read while started that found neither a buffer nor room in the
  // holding area, plus the holes and lost time.
  std::uint64_t DroppedBytes() const;

 private:
  void HandBackFront(std::uint32_t recorded);
  // Posts the message to the window now, or keeps it in the waiting list
  // while batching; mutex held.
  void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
  std::uint32_t PostWaitingLocked();
  void LoseFramesLocked(std::uint64_t frames);
  // Copies into the queued buffers, handing back each one it fills; returns
  // the bytes taken, fewer than `bytes` when the queue ran out.
  std::size_t Fill(const char* src, std::size_t bytes);
  void Hold(const char* src, std::size_t bytes);
  // Moves held sound into the queued buffers, posting each loss once the
  // sound before it has gone.
  void DrainHeld();

  const void* m_pDevice;
  mutable std::mutex m_mutex;
  QObject* m_pTarget = nullptr;
  std::deque<WAVEHDR*> m_queue;
  std::uint32_t m_nFilled = 0;  // bytes in the front buffer
  bool m_bStarted = false;
  std::uint64_t m_nDropped = 0;
  // The holding area: a ring of kHoldBytes, m_nHeld bytes from m_nHeldFrom.
  // Sound is held only while no buffer is queued, so whenever it holds any,
  // the queue is empty.
  // Left uninitialised: its pages are touched only when sound is held.
  std::unique_ptr<char[]> m_held;
  std::size_t m_nHeldFrom = 0;
  std::size_t m_nHeld = 0;
  // Losses that came behind held sound, to be posted after it: the count of
  // bytes ever held when each happened, and its frames.
  struct HeldLoss {
    std::uint64_t at;
    std::uint64_t frames;
  };
  std::deque<HeldLoss> m_heldLosses;
  std::uint64_t m_nHeldIn = 0;   // bytes ever held
  std::uint64_t m_nHeldOut = 0;  // bytes ever taken out of the holding area
  // Messages kept back while batching, oldest first, and the buffers among them.
  struct Waiting {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };
  std::vector<Waiting> m_waiting;
  std::uint32_t m_nWaitingBuffers = 0;
  std::uint32_t m_nBatch = 0;
  // The loss in progress; capture thread only.
  std::uint32_t m_nRate = kCaptureFormat.nSamplesPerSec;  // set before capture starts
  bool m_bInLoss = false;
  std::uint64_t m_lossFromUs = 0;
  std::uint64_t m_lossReported = 0;  // frames of it reported so far
};
