// SPDX-License-Identifier: GPL-3.0-or-later
#include "ring/PauseRule.h"

#include "format/CaptureFormat.h"

#include <cmath>

namespace ring {

float BlockLevelDb(const std::int16_t* samples, std::size_t count) {
  if (samples == nullptr || count == 0) return kSilenceDb;
  // Integer sums: 22050 samples of at most 2^30 each stay far inside 64 bits.
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t s = samples[i];
    sum += static_cast<std::uint64_t>(s * s);
  }
  if (sum == 0) return kSilenceDb;
  const double meanSquare = static_cast<double>(sum) / static_cast<double>(count);
  const double db = 10.0 * std::log10(meanSquare / (32768.0 * 32768.0));
  return db < kSilenceDb ? kSilenceDb : static_cast<float>(db);
}

std::uint32_t PauseBlocks(double seconds) {
  const double blocks = std::ceil(seconds * kCaptureFormat.nSamplesPerSec / kCaptureBlockFrames - 1e-9);
  if (!(blocks >= 1.0)) return 1;
  return blocks > 1e6 ? 1000000u : static_cast<std::uint32_t>(blocks);
}

std::uint32_t StartAfterLastPause(std::span<const float> levelsDb, std::uint32_t pauseBlocks, float floorDb) {
  if (pauseBlocks == 0) pauseBlocks = 1;
  const auto count = static_cast<std::uint32_t>(levelsDb.size());
  // From the newest block back: skip the quiet after the last sound, then the
  // sound, then measure the quiet before it; the first run long enough wins.
  std::uint32_t i = count;
  while (i > 0 && levelsDb[i - 1] < floorDb) --i;  // the quiet after the last sound stays in the take
  while (i > 0) {
    while (i > 0 && levelsDb[i - 1] >= floorDb) --i;  // a passage of sound, i its first block
    const std::uint32_t soundStart = i;
    while (i > 0 && levelsDb[i - 1] < floorDb) --i;  // the quiet before it
    if (soundStart - i >= pauseBlocks) return soundStart - 1;
  }
  return 0;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Pauses(std::span<const float> levelsDb, std::uint32_t pauseBlocks,
                                                            float floorDb) {
  if (pauseBlocks == 0) pauseBlocks = 1;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pauses;
  const auto count = static_cast<std::uint32_t>(levelsDb.size());
  std::uint32_t i = 0;
  while (i < count) {
    if (levelsDb[i] >= floorDb) {
      ++i;
      continue;
    }
    const std::uint32_t first = i;
    while (i < count && levelsDb[i] < floorDb) ++i;
    if (i < count && i - first >= pauseBlocks) pauses.emplace_back(first, i);
  }
  return pauses;
}

}  // namespace ring
