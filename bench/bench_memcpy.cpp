// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick the other figures are read against: copying one capture block.

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

static void BM_Memcpy44100(benchmark::State& state) {
  std::vector<char> src(44100, 1), dst(44100);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 44100);
}
BENCHMARK(BM_Memcpy44100);
