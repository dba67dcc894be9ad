// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/playback/Playback.h"

#ifdef TOLLISK_HAVE_PULSE
#include "platform/playback/CPulsePlayback.h"
#endif

std::unique_ptr<IPlayback> CreatePlayback() {
#ifdef TOLLISK_HAVE_PULSE
  // It connects at the first Play, so a window that never plays costs nothing.
  return std::make_unique<CPulsePlayback>();
#else
  return nullptr;
#endif
}
