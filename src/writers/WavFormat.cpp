// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/WavFormat.h"

#include <cstring>

namespace {

// Turns 16-bit stereo capture sound into the WAV format a recording uses, and maps setting indexes
// and frame numbers to match. ConvertCaptureSound chains up to three stages (rate, channels,
// depth), and each leaves its result at the start of the same output buffer for the next to read.
// No state is kept between calls, so frame counting restarts with each one.
constexpr int kCaptureRate = 44100;

// Joining single bytes makes the result independent of host byte order and of p's alignment: 00 80
// gives 0x8000, which becomes -32768.
inline std::int16_t LoadSample(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

inline void StoreSample(std::uint8_t* p, std::int16_t s) {
  const auto u = static_cast<std::uint16_t>(s);
  p[0] = static_cast<std::uint8_t>(u & 0xFF);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}

inline void Store16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

inline void Store32(std::uint8_t* p, std::uint32_t v) {
  Store16(p, v & 0xFFFF);
  Store16(p + 2, v >> 16);
}

}  // namespace

int WavFreqToRate(std::int32_t index) {
  switch (index) {
    case 1: return 22050;
    case 2: return 11025;
    case 3: return 48000;
    default: return 44100;
  }
}

int WavBitDepthToBits(std::int32_t index) { return index == 1 ? 8 : 16; }

int WavChannelToChannels(std::int32_t index) { return index == 1 ? 1 : 2; }

bool IsSupportedWavFormat(int channels, int bits, int rate) {
  return (channels == 1 || channels == 2) && (bits == 8 || bits == 16) &&
         (rate == 44100 || rate == 22050 || rate == 11025 || rate == 48000);
}

int CaptureRateFor(int rate) { return rate == 48000 ? 48000 : kCaptureRate; }

bool IsCaptureWavFormat(int channels, int bits, int rate) {
  return channels == 2 && bits == 16 && rate == CaptureRateFor(rate);
}

std::uint64_t FileFrameOf(std::uint64_t captureFrame, int rate) {
  const int captureRate = CaptureRateFor(rate);
  if (rate <= 0 || rate == captureRate) return captureFrame;
  const auto step = static_cast<std::uint64_t>(captureRate / rate);
  const auto blockFrames = static_cast<std::uint64_t>(captureRate / 4);
  // Whole blocks and the remainder are divided separately because each block rounds down by
  // itself. At 22050 Hz a block of 11025 frames keeps 5512, so capture frame 22050 becomes 11024,
  // where a plain division by 2 would give 11025.
  return captureFrame / blockFrames * (blockFrames / step) + captureFrame % blockFrames / step;
}

void BuildWavFormatRecord(int channels, int bits, int rate, std::uint8_t out[kWavFormatRecordBytes]) {
  // Multiplying before dividing keeps this exact: 2 * 16 / 8 is 4 bytes a frame, hence 176400
  // bytes a second at 44100 Hz.
  const auto blockAlign = static_cast<std::uint32_t>(channels * bits / 8);
  Store16(out + 0, 1);  // PCM
  Store16(out + 2, static_cast<std::uint32_t>(channels));
  Store32(out + 4, static_cast<std::uint32_t>(rate));
  Store32(out + 8, blockAlign * static_cast<std::uint32_t>(rate));
  Store16(out + 12, blockAlign);
  Store16(out + 14, static_cast<std::uint32_t>(bits));
}

std::size_t DropFrames(const std::uint8_t* in, std::size_t frames, int step, std::uint8_t* out) {
  if (step < 1) return 0;
  const auto s = static_cast<std::size_t>(step);
  const std::size_t kept = frames / s;
  for (std::size_t k = 0; k < kept; ++k) {
    // memmove: frame 0 is copied onto itself when working in place.
    std::memmove(out + 4 * k, in + 4 * k * s, 4);
  }
  return kept;
}

std::size_t MixToMono(const std::uint8_t* in, std::size_t frames, std::uint8_t* out) {
  for (std::size_t k = 0; k < frames; ++k) {
    // Both channels are loaded before the store, so the first frame survives being overwritten in
    // place.
    StoreSample(out + 2 * k, MixMonoSample(LoadSample(in + 4 * k), LoadSample(in + 4 * k + 2)));
  }
  return frames;
}

std::size_t ReduceTo8Bits(const std::uint8_t* in, std::size_t samples, std::uint8_t* out) {
  for (std::size_t k = 0; k < samples; ++k) out[k] = EightBitSample(LoadSample(in + 2 * k));
  return samples;
}

std::size_t ConvertCaptureSound(const void* in, std::size_t byteCount, int channels, int bits, int rate,
                                std::uint8_t* out) {
  // Must precede the division by rate below, which a rate of 0 would break.
  if (!IsSupportedWavFormat(channels, bits, rate)) return 0;
  const auto* src = static_cast<const std::uint8_t*>(in);
  std::size_t frames = byteCount / 4;
  if (rate != CaptureRateFor(rate)) {
    frames = DropFrames(src, frames, CaptureRateFor(rate) / rate, out);
    src = out;
  }
  std::size_t samples = frames * 2;
  if (channels == 1) {
    samples = MixToMono(src, frames, out);
    src = out;
  }
  if (bits == 8) return ReduceTo8Bits(src, samples, out);
  // Reached with src still at in only when no stage ran; in-place callers then need no copy, and
  // memcpy must not get overlapping buffers.
  if (src != out) std::memcpy(out, src, samples * 2);
  return samples * 2;
}
