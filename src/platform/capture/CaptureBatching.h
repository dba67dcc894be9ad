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

  // Whether the blocks are wanted as they are heard (a take runs, the meter
  // can be seen): 1 has the sound source hand its sound on every block; 0 lets
  // it keep up to a few seconds before it does, which wakes the machine, the
  // sound server included, far less often. A device without such a choice
  // ignores it.
  virtual void SetPromptDelivery(int /*prompt*/) {}
  // Posts `message` (wParam as given, lParam 0) to the window behind the sound
  // heard up to now, once that sound has come from the source and every
  // buffer it filled has been posted (the partly filled one excepted). 1 when
  // the device does; 0 when it keeps nothing back beyond the finished
  // buffers, and the caller posts the message itself.
  [[nodiscard]] virtual int PostBehindHeard(std::uint32_t /*message*/, std::uintptr_t /*wParam*/) { return 0; }
};
