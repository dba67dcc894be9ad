// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Index arithmetic of the capture ring: N blocks, an oldest, a write and a
// read index. Plain functions, so they run in tests without a device. Also the
// ring's one allocation, which the start-up and the Options sheet make and
// the main window frees.

#include "format/CaptureFormat.h"

#include <cstddef>
#include <cstdint>

namespace ring {

// Eight capture buffers are always in flight with the device.
constexpr std::uint32_t kBuffersInFlight = 8;

// R1: blocks of complete sound, oldest .. write-1.
constexpr std::uint32_t BufferedCount(std::uint32_t write, std::uint32_t oldest, std::uint32_t n) {
  return (write + n - oldest) % n;
}

// R2: blocks waiting for the writer, read .. write-1.
constexpr std::uint32_t PendingCount(std::uint32_t write, std::uint32_t read, std::uint32_t n) {
  return (write + n - read) % n;
}

// R3: after a buffer came back, write moves on one block and the buffer is
// re-aimed eight blocks ahead; when that block held the oldest sound, the
// oldest index moves on too. Returns the re-aim target.
constexpr std::uint32_t Advance(std::uint32_t* write, std::uint32_t* oldest, std::uint32_t n) {
  const std::uint32_t target = (*write + kBuffersInFlight) % n;
  *write = (*write + 1) % n;
  if (target == *oldest) *oldest = (*oldest + 1) % n;
  return target;
}

// A ring size is usable when the eight buffers in flight leave it at least
// one block of sound (N >= 9, so 3 seconds and up) and its bytes fit one
// 32-bit size at 44100 Hz (N * 44100 < 2^32, so at most 24347 seconds; the
// settings allow no more than 600). Sizes outside this range are never
// installed; a stored WindowSecs is first brought into 10..600 at load.
constexpr bool IsValidRingSeconds(std::uint32_t seconds) {
  const std::uint64_t blocks = static_cast<std::uint64_t>(seconds) * 4;
  return blocks > kBuffersInFlight && blocks * kCaptureBlockBytes <= 0xFFFFFFFFull;
}

// The seconds of sound a full ring of `seconds` holds: the eight buffers in
// flight hold none (28 of a 30-second ring).
constexpr std::uint32_t HeldSeconds(std::uint32_t seconds) {
  return seconds > kBuffersInFlight / 4 ? seconds - kBuffersInFlight / 4 : 0;
}

// R4: a recording opens on everything the ring holds: read starts at the
// oldest block, and the elapsed count at the buffered count. Returns that count.
constexpr std::uint32_t AttachReader(std::uint32_t* read, std::uint32_t write, std::uint32_t oldest, std::uint32_t n) {
  *read = oldest;
  return BufferedCount(write, oldest, n);
}

// Bytes of a ring of a usable size: room for its blocks at the highest
// capture rate, so a change of rate needs no new ring.
constexpr std::size_t RingBytes(std::uint32_t seconds) {
  return static_cast<std::size_t>(seconds) * 4 * kMaxCaptureBlockBytes;
}

}  // namespace ring

// The memory of a ring of `seconds`, every byte zero, or null when the size is
// unusable or memory ran out. Free it with FreeRing.
char* AllocateRing(std::uint32_t seconds);
void FreeRing(char* memory);
