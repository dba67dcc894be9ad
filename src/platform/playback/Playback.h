// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Playing a stretch of sound through the sound server's default output, so a
// user can listen before keeping it. Playing never touches capture: it is a
// stream of its own on the server.

#include <cstdint>
#include <memory>
#include <vector>

class IPlayback {
 public:
  virtual ~IPlayback() = default;
  // Plays 16-bit interleaved stereo samples at `rate`, from their start, in
  // place of anything playing. 1 when it began; 0 when no output can be
  // opened (the window says so).
  [[nodiscard]] virtual int Play(std::vector<std::int16_t> samples, std::uint32_t rate) = 0;
  // Stops at once; nothing more is heard.
  virtual void Stop() = 0;
  // True from Play until the last frame was heard or Stop.
  virtual bool Playing() const = 0;
  // The frames of the sound heard so far (the play head), 0 before the first.
  virtual std::uint64_t PlayedFrames() const = 0;
};

// The sound server's output; null when this build has none.
std::unique_ptr<IPlayback> CreatePlayback();
