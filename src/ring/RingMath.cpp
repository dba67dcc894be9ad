// SPDX-License-Identifier: GPL-3.0-or-later
#include "ring/RingMath.h"

#include <cstdlib>

char* AllocateRing(std::uint32_t seconds) {
  if (!ring::IsValidRingSeconds(seconds)) return nullptr;
  // A block this large comes straight from the system as pages that are
  // already zero, so the ring is silent without a pass over it: a page is
  // touched only when capture first fills it, not all at start-up.
  return static_cast<char*>(std::calloc(ring::RingBytes(seconds), 1));
}

void FreeRing(char* memory) { std::free(memory); }
