// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture device: the steps of a wave-input device, behind one interface
// so the ring runs against the real backends and against a simulated device.
//
// Threads: every function is called on the user-interface thread. A backend
// fills the queued buffers on a thread of its own, touches no memory but the
// buffers queued with it, and hands each filled buffer back by posting
// MM_WIM_DATA (wParam: the device, lParam: the WAVEHDR*) to the target window,
// in the order the buffers were queued.
//
// Sound the device could not deliver (the server was lost, the device was
// reopened, or it overran) is not made up: the buffers hold only what was
// captured, and the device posts WM_CAPTURE_GAP with the lost sample frames,
// in order with the buffers, and only while started. While input stays away it
// posts the time as it passes (at least every block's length), so the window's
// clock keeps running.

#include "format/CaptureFormat.h"

#include <QObject>

class IWaveIn {
 public:
  virtual ~IWaveIn() = default;
  // Opens the device for the format; filled buffers go to target as MM_WIM_DATA.
  // WAVERR_NOSERVER: no sound server answered (and nothing else could open),
  // so trying again later may succeed; any other failure is the request's.
  [[nodiscard]] virtual MMRESULT Open(const WAVEFORMATEX& format, QObject* target) = 0;
  [[nodiscard]] virtual MMRESULT PrepareHeader(WAVEHDR* header) = 0;
  // Queues the buffer behind the others.
  [[nodiscard]] virtual MMRESULT AddBuffer(WAVEHDR* header) = 0;
  [[nodiscard]] virtual MMRESULT Start() = 0;
  [[nodiscard]] virtual MMRESULT Stop() = 0;
  // Hands every queued buffer back (MM_WIM_DATA), the partly filled one with its bytes.
  [[nodiscard]] virtual MMRESULT Reset() = 0;
  [[nodiscard]] virtual MMRESULT UnprepareHeader(WAVEHDR* header) = 0;
  [[nodiscard]] virtual MMRESULT Close() = 0;
};
