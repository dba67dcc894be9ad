// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/playback/PlaybackTiming.h"

#include <algorithm>

std::uint64_t HeardFrames(const PlaybackReport& report, std::int64_t nowUs, std::uint32_t rate,
                          std::uint64_t totalFrames) {
  // How far what is heard lags what the server took: the sink's hold, less
  // the time that passed since the server's report when it plays on.
  std::int64_t behindUs = report.sinkUs;
  if (report.advancing) behindUs -= report.transportUs + std::max<std::int64_t>(0, nowUs - report.receivedUs);
  const std::int64_t heard = static_cast<std::int64_t>(report.takenFrames) - behindUs * std::int64_t{rate} / 1000000;
  if (heard <= 0) return 0;
  return std::min({static_cast<std::uint64_t>(heard), report.writtenFrames, totalFrames});
}
