// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a real capture backend counts of the sound it could not keep.
// Safe to read from any thread.

#include <cstdint>

class ICaptureCounters {
 public:
  virtual ~ICaptureCounters() = default;
  // Bytes of the capture format lost while capture was started: read with no
  // buffer queued, gaps the device reported, and the time the server was gone.
  virtual std::uint64_t DroppedBytes() const = 0;
  // Times the device overran and capture had to recover.
  virtual std::uint32_t OverrunCount() const = 0;
};
