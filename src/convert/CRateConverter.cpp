// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/CRateConverter.h"

#include "format/CaptureFormat.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kFrameBytes = 4;
constexpr unsigned kChannels = 2;
// Frames the resampler hands back per call: a quarter second at 48 kHz.
constexpr std::size_t kChunkFrames = 12000;

}  // namespace

CRateConverter::~CRateConverter() { Drop(); }

void CRateConverter::Drop() {
  if (m_soxr) soxr_delete(m_soxr);
  m_soxr = nullptr;
  m_bOpen = false;
}

int CRateConverter::Begin(std::uint32_t fromRate, std::uint32_t toRate) {
  Drop();
  if (fromRate == 0 || toRate == 0) return 0;
  m_fromRate = fromRate;
  m_toRate = toRate;
  m_inFrames = 0;
  m_outFrames = 0;
  m_lastFrame.fill(0);
  if (fromRate != toRate) {
    // 16 bits in and out, with no dither: the sound is 16-bit already, and
    // silence must stay silence. Out-of-range results are clipped, not
    // wrapped. One thread: the conversion runs beside capture.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    m_soxr = soxr_create(fromRate, toRate, kChannels, &error, &io, &quality, &runtime);
    if (error || !m_soxr) {
      Drop();
      return 0;
    }
    m_scratch.resize(kChunkFrames * kChannels);
  }
  m_bOpen = true;
  return 1;
}

int CRateConverter::Convert(const void* in, std::uint32_t bytes, std::vector<char>* out) {
  if (!m_bOpen || !out || bytes % kFrameBytes != 0 || (!in && bytes != 0)) {
    Drop();
    return 0;
  }
  const std::size_t frames = bytes / kFrameBytes;
  // Nothing is not the end: the resampler takes a null input for that.
  if (frames == 0) return 1;
  m_inFrames += frames;
  if (!m_soxr) {
    const auto* from = static_cast<const char*>(in);
    out->insert(out->end(), from, from + bytes);
    m_outFrames += frames;
    std::memcpy(m_lastFrame.data(), from + bytes - kFrameBytes, kFrameBytes);
    return 1;
  }
  // The resampler's output lags its input by its filter's delay, so while
  // the stream runs the limit cuts nothing; it keeps the length rule at the
  // end, where the resampler's own rounding may differ by a frame.
  return Run(in, frames, OutputFrames(m_inFrames, m_fromRate, m_toRate), out);
}

int CRateConverter::Finish(std::vector<char>* out) {
  if (!m_bOpen || !out) {
    Drop();
    return 0;
  }
  const std::uint64_t total = OutputFrames(m_inFrames, m_fromRate, m_toRate);
  if (m_soxr && !Run(nullptr, 0, total, out)) return 0;
  // Should the resampler's tail come up short, the last frame is held, which
  // cannot click the way silence would.
  for (; m_outFrames < total; ++m_outFrames) out->insert(out->end(), m_lastFrame.begin(), m_lastFrame.end());
  Drop();
  return 1;
}

int CRateConverter::Run(const void* in, std::size_t frames, std::uint64_t limit, std::vector<char>* out) {
  const auto* from = static_cast<const char*>(in);
  std::size_t used = 0;
  for (;;) {
    std::size_t taken = 0;
    std::size_t made = 0;
    const soxr_error_t error = soxr_process(m_soxr, from ? from + used * kFrameBytes : nullptr, frames - used,
                                            &taken, m_scratch.data(), kChunkFrames, &made);
    // A resampler that neither takes nor gives while input waits would
    // never let the loop end.
    if (error || (from && used < frames && taken == 0 && made == 0)) {
      Drop();
      return 0;
    }
    used += taken;
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(made, limit - std::min(limit, m_outFrames)));
    if (kept) {
      const auto* bytes = reinterpret_cast<const char*>(m_scratch.data());
      out->insert(out->end(), bytes, bytes + kept * kFrameBytes);
      std::memcpy(m_lastFrame.data(), bytes + (kept - 1) * kFrameBytes, kFrameBytes);
      m_outFrames += kept;
    }
    // Input goes in until all is taken; output comes out until a call leaves
    // room to spare (while streaming) or gives nothing more (at the end).
    if (from ? used == frames && made < kChunkFrames : made == 0) return 1;
  }
}

std::uint64_t CRateConverter::OutputFrames(std::uint64_t frames, std::uint32_t fromRate, std::uint32_t toRate) {
  if (fromRate == 0) return 0;
  return (frames * toRate + fromRate / 2) / fromRate;
}

std::uint64_t CRateConverter::OutputBytesOfBlocks(std::span<const std::uint32_t> blockRates, std::uint32_t toRate) {
  std::uint64_t bytes = 0;
  for (std::size_t first = 0; first < blockRates.size();) {
    const std::uint32_t rate = blockRates[first];
    std::size_t end = first;
    while (end < blockRates.size() && blockRates[end] == rate) ++end;
    const std::uint64_t frames = std::uint64_t{end - first} * (CaptureBlockBytesAt(rate) / kFrameBytes);
    bytes += OutputFrames(frames, rate, toRate) * kFrameBytes;
    first = end;
  }
  return bytes;
}
