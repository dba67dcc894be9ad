// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a recording of a steady sine runs on without a break. A pure sine
// obeys x[n-1] + x[n+1] = 2 cos(w) x[n] at every sample; where sound was lost,
// doubled or padded with silence the rule breaks by a good part of the
// amplitude, while rounding to 16 bits leaves only a few units. So every
// stretch of samples where it breaks is one phase jump. The start and end of a
// tone break it too: the tone must run before and after what is looked at,
// except for the silence a stream may begin with (a server's own start-up),
// which is skipped and counted apart.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tone {

struct PhaseReport {
  std::size_t frames = 0;          // frames in all
  std::size_t leadIn = 0;          // frames before the tone begins, not looked at
  int amplitude = 0;               // the largest sample
  std::vector<std::size_t> jumps;  // the frame of each jump
  double Seconds(unsigned rate = 44100) const { return double(frames) / rate; }
  double LeadInSeconds(unsigned rate = 44100) const { return double(leadIn) / rate; }
};

// Looks at one channel of interleaved 16-bit samples of a sine of `hz`.
inline PhaseReport CheckPhase(const std::vector<std::int16_t>& samples, unsigned channels, unsigned channel, double hz,
                              unsigned rate = 44100) {
  PhaseReport r;
  r.frames = samples.size() / channels;
  const auto at = [&](std::size_t frame) { return double(samples[frame * channels + channel]); };
  for (std::size_t i = 0; i < r.frames; ++i) r.amplitude = std::max(r.amplitude, std::abs(int(at(i))));
  if (r.frames < 3) return r;
  // The tone begins where it first reaches a quarter of its amplitude; the
  // fade-in before that and the first 10 ms are its start, not a break.
  while (r.leadIn < r.frames && std::abs(at(r.leadIn)) * 4 < r.amplitude) ++r.leadIn;
  // A server may also ramp a new stream in from its first sample, under the
  // quarter: the first 10 ms are the start whether or not silence came first.
  r.leadIn = std::min(r.frames, r.leadIn + rate / 100);
  const double twoCos = 2 * std::cos(2 * M_PI * hz / rate);
  // A phase jump of a hundredth of a period breaks the rule by up to 6 % of
  // the amplitude; a thirtieth of that is still far above rounding and dither
  // (a few units).
  const double limit = std::max(0.002 * r.amplitude, 16.0);
  // Breaks within 50 ms are the one jump: a stretch of silence breaks the
  // rule where it begins and where it ends.
  const std::size_t within = rate / 20;
  std::size_t last = 0;
  bool any = false;
  for (std::size_t n = std::max<std::size_t>(r.leadIn, 1); n + 1 < r.frames; ++n) {
    if (std::abs(at(n - 1) + at(n + 1) - twoCos * at(n)) <= limit) continue;
    if (!any || n - last > within) r.jumps.push_back(n);
    last = n;
    any = true;
  }
  return r;
}

// The 16-bit samples of a WAV file's data chunk; empty when it has none.
inline std::vector<std::int16_t> ReadWavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, &bytes[pos + 4], 4);
    if (std::memcmp(&bytes[pos], "data", 4) == 0) {
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - pos - 8) / 2;
      samples.resize(n);
      std::memcpy(samples.data(), &bytes[pos + 8], n * 2);
      break;
    }
    pos += 8 + size + (size & 1);
  }
  return samples;
}

// Raw interleaved 16-bit samples, as parec writes them.
inline std::vector<std::int16_t> ReadRawSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace tone
