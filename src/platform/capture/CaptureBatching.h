// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lets the window take the capture device's finished buffers a few at a time.
// Every buffer handed back wakes the window's thread; while nothing is being
// recorded the window needs the sound only in the ring, not the moment it
// arrives, so the device may keep finished buffers (and the gap and source
// notices among them, in their places) until several wait or the window asks.
//
// User-interface thread only.

#include <cstdint>

class ICaptureBatching {
 public:
  virtual ~ICaptureBatching() = default;
  // Finished buffers wait until `batch` of them do, and are then all posted at
  // once; 0 or 1 posts each as soon as it is full (what waits is posted now).
  // Stop and Reset post whatever waits before their own buffers.
  virtual void SetHandBackBatch(std::uint32_t batch) = 0;
  // Posts everything that waits, in order; returns the buffers among it.
  virtual std::uint32_t HandBackWaiting() = 0;
  // Finished buffers not yet posted.
  virtual std::uint32_t WaitingBuffers() const = 0;
};
