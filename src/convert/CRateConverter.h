// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Converts a stream of capture sound (interleaved signed 16-bit stereo, see
// format/CaptureFormat.h) from one sampling rate to another, so that ring
// blocks captured at one rate can be written into a take at the other.
//
// libsoxr, not libsamplerate: its 20-bit recipe converts 600 s of stereo in 0.3 s (the other's best
// sinc: 10 s), streams in pieces of any size, is LGPL, and is installed already (the sound server links it).
//
// The length rule: a stream of K input frames gives exactly
// round(K * toRate / fromRate) output frames in all (a half rounds up), over
// every Convert and the Finish together, however the input was split. A whole
// quarter-second block (11025 frames at 44100 Hz, 12000 at 48000 Hz) gives a
// whole quarter-second block. Output is always whole frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct soxr;

class CRateConverter {
 public:
  CRateConverter() = default;
  CRateConverter(const CRateConverter&) = delete;
  CRateConverter& operator=(const CRateConverter&) = delete;
  ~CRateConverter();

  // Starts a new stream from fromRate to toRate (hertz, both above 0),
  // dropping whatever an unfinished one still held. Equal rates copy.
  [[nodiscard]] int Begin(std::uint32_t fromRate, std::uint32_t toRate);
  // Takes `bytes` of sound (whole frames, none too) and appends to *out what
  // is ready.
  // 0 when no stream is begun (or it was finished), on a part frame, or when
  // the resampler fails; the stream is then unusable until the next Begin.
  [[nodiscard]] int Convert(const void* in, std::uint32_t bytes, std::vector<char>* out);
  // Ends the stream and appends the rest of its output to *out, so that the
  // total obeys the length rule. A new stream needs Begin.
  [[nodiscard]] int Finish(std::vector<char>* out);

  // The output frames of a stream of `frames` input frames.
  static std::uint64_t OutputFrames(std::uint64_t frames, std::uint32_t fromRate, std::uint32_t toRate);
  // The output bytes at toRate of capture blocks lying one after another,
  // each a quarter second at its own capture rate (`blockRates`, oldest
  // first). A converter converts one rate: the reader begins a new stream
  // wherever the rate changes, so each run of one rate counts on its own.
  static std::uint64_t OutputBytesOfBlocks(std::span<const std::uint32_t> blockRates, std::uint32_t toRate);

 private:
  void Drop();
  // Runs the resampler over `frames` frames of `in` (null: the end of the
  // stream), appending at most `limit` frames to *out.
  [[nodiscard]] int Run(const void* in, std::size_t frames, std::uint64_t limit, std::vector<char>* out);

  soxr* m_soxr = nullptr;
  std::uint32_t m_fromRate = 0;
  std::uint32_t m_toRate = 0;
  bool m_bOpen = false;
  std::uint64_t m_inFrames = 0;
  std::uint64_t m_outFrames = 0;
  std::array<char, 4> m_lastFrame{};     // the last frame handed out
  std::vector<std::int16_t> m_scratch;  // the resampler's output, a chunk at a time
};
