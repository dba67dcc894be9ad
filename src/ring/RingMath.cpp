#include "ring/RingMath.h"

#include <new>

char* AllocateRing(std::uint32_t seconds) {
  if (!ring::IsValidRingSeconds(seconds)) return nullptr;
  return new (std::nothrow) char[ring::RingBytes(seconds)];
}

void FreeRing(char* memory) { delete[] memory; }
