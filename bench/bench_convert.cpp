// SPDX-License-Identifier: GPL-3.0-or-later
// Converting a full 600 s ring to the other capture rate, block by block as a
// reader hands the blocks to a writer: the time is the seconds per 600 s of
// stereo, which a save of the past spanning a change of rate adds at most.

#include "convert/CRateConverter.h"
#include "format/CaptureFormat.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void BM_RateConvertRing600s(benchmark::State& state) {
  const auto from = static_cast<std::uint32_t>(state.range(0));
  const auto to = static_cast<std::uint32_t>(state.range(1));
  const std::uint32_t blockBytes = CaptureBlockBytesAt(from);
  const std::size_t blocks = 600 * 4;
  // A 1 kHz tone: a quarter second holds whole periods at either rate, so
  // one block repeated is a seamless tone.
  std::vector<std::int16_t> block(blockBytes / 2);
  for (std::size_t i = 0; i < block.size() / 2; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(20000 * std::sin(2 * M_PI * 1000 * double(i) / from)));
    block[2 * i] = block[2 * i + 1] = v;
  }
  std::vector<char> ring(blocks * blockBytes);
  for (std::size_t b = 0; b < blocks; ++b) std::memcpy(ring.data() + b * blockBytes, block.data(), blockBytes);
  std::vector<char> out;
  out.reserve(2 * kMaxCaptureBlockBytes);
  std::uint64_t written = 0;
  for (auto _ : state) {
    CRateConverter conv;
    if (!conv.Begin(from, to)) state.SkipWithError("Begin failed");
    for (std::size_t b = 0; b < blocks; ++b) {
      out.clear();
      if (!conv.Convert(ring.data() + b * blockBytes, blockBytes, &out)) state.SkipWithError("Convert failed");
      written += out.size();
      benchmark::DoNotOptimize(out.data());
    }
    out.clear();
    if (!conv.Finish(&out)) state.SkipWithError("Finish failed");
    written += out.size();
  }
  // The time of an iteration is the figure; this shows it in seconds.
  state.counters["s_per_600s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ring.size()));
  benchmark::DoNotOptimize(written);
}
BENCHMARK(BM_RateConvertRing600s)
    ->Args({44100, 48000})
    ->Args({48000, 44100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
