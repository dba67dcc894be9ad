// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV writer's cost per capture block, to read beside BM_Memcpy44100:
// the conversion alone (into a buffer, no file), and whole Write calls into a
// real file, pass-through included.

#include "platform/system/FileOps.h"
#include "writers/CWavFile.h"
#include "writers/WavFormat.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> SoundBlock() {
  std::vector<std::uint8_t> b(44100);
  std::uint32_t x = 12345;
  for (auto& byte : b) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

void Convert(benchmark::State& state, int channels, int bits, int rate) {
  const auto in = SoundBlock();
  std::vector<std::uint8_t> out(44100);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConvertCaptureSound(in.data(), in.size(), channels, bits, rate, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 44100);
}

// Whole Write calls into a file in a temporary folder; every 1000 blocks
// (untimed) the file is finished and a new one begun, so the disk stays small.
void WriteToFile(benchmark::State& state, int channels, int bits, int rate) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString();
  const auto in = SoundBlock();
  std::unique_ptr<CWavFile> w;
  auto begin = [&] {
    if (w) {
      (void)w->Close();
      (void)DeleteFile(w->GetFileName());
    }
    w = std::make_unique<CWavFile>();
    w->SetFormat(channels, bits, rate);
    if (!w->Open(path)) state.SkipWithError("cannot open a WAV file");
  };
  begin();
  int blocks = 0;
  for (auto _ : state) {
    if (++blocks == 1000) {
      state.PauseTiming();
      begin();
      blocks = 0;
      state.ResumeTiming();
    }
    if (!w->Write(in.data(), 44100)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  (void)w->Close();
  (void)DeleteFile(w->GetFileName());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 44100);
}

}  // namespace

BENCHMARK_CAPTURE(Convert, To11025Mono8, 1, 8, 11025);
BENCHMARK_CAPTURE(Convert, To22050Stereo16, 2, 16, 22050);
BENCHMARK_CAPTURE(WriteToFile, PassThrough44100Stereo16, 2, 16, 44100);
BENCHMARK_CAPTURE(WriteToFile, To11025Mono8, 1, 8, 11025);
BENCHMARK_CAPTURE(WriteToFile, To22050Stereo16, 2, 16, 22050);
