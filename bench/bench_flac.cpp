// SPDX-License-Identifier: GPL-3.0-or-later
// The FLAC writer against the flac command line on the same PCM, both at
// level 5: a minute of 44100 Hz 16-bit stereo sound, written to a file in a
// temporary folder. x_realtime is the minutes encoded per minute of wall time;
// the command line's figure includes its start and its reading of the PCM.

#include "platform/system/FileOps.h"
#include "writers/CFlacFile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

namespace {

// Generates one fixed PCM buffer and pushes it through two encoders, timing each round by hand and
// reporting speed, size ratio and byte rate through a shared helper. The buffer is built once, on
// first use, so both sides encode identical bytes. One side feeds the writer in 240 blocks of
// 44100 bytes, a quarter second each; the other hands a raw file to a child process. Deleting
// output and reading its size stay outside the timed span.
constexpr int kBlocks = 240;  // one minute
constexpr double kSeconds = kBlocks / 4.0;

// A minute of sound that is neither silence nor noise: three drifting tones
// under a slow swell, with a little hiss.
const std::vector<std::uint8_t>& Minute() {
  static const std::vector<std::uint8_t> pcm = [] {
    std::vector<std::uint8_t> b;
    // Exact size: 240 * 44100 = 10584000 bytes, which is the loop's 2646000 frames at 4 bytes
    // each, so the vector never reallocates.
    b.reserve(std::size_t{kBlocks} * 44100);
    std::uint32_t x = 12345;
    for (int k = 0; k < kBlocks * 11025; ++k) {
      const double t = k / 44100.0;
      const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.2 * t);
      // The swell runs from 0.2 to 1.0 and the tones add up to at most 10000, so even with the
      // hiss the sum fits in 16 bits.
      const double v = swell * (5000 * std::sin(2 * M_PI * (220 + 3 * std::sin(t)) * t) +
                                3000 * std::sin(2 * M_PI * 330.5 * t) + 2000 * std::sin(2 * M_PI * 1240 * t));
      x = x * 1103515245u + 12345u;
      // Gives -200 to 199. The fixed seed makes the sound the same on every run.
      const int hiss = static_cast<int>((x >> 16) % 400) - 200;
      for (int ch = 0; ch < 2; ++ch) {
        const auto s = static_cast<std::int16_t>(std::lround(ch == 0 ? v + hiss : 0.8 * v - hiss));
        // Low byte first, through an unsigned type so the shift brings in no sign bits: -2 is
        // 0xFFFE and is stored as FE, FF.
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF));
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
      }
    }
    return b;
  }();
  return pcm;
}

void Report(benchmark::State& state, double wallSeconds, std::uint64_t fileBytes) {
  // Three rounds in 1.5 s give 60 * 3 / 1.5 = 120.
  state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / wallSeconds;
  state.counters["ratio"] = static_cast<double>(fileBytes) / static_cast<double>(Minute().size() + 44);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Minute().size()));
}

void BM_FlacWriterMinute(benchmark::State& state) {
  QTemporaryDir dir;
  const auto& pcm = Minute();
  double wall = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CFlacFile w;
    w.SetCompressionLevel(static_cast<int>(state.range(0)));
    if (!w.Open(dir.path().toStdString())) {
      state.SkipWithError("cannot open a FLAC file");
      break;
    }
    for (int i = 0; i < kBlocks; ++i)
      if (!w.Write(pcm.data() + std::size_t{44100} * static_cast<std::size_t>(i), 44100)) state.SkipWithError("write");
    if (!w.Close()) state.SkipWithError("close");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    wall += took.count();
    state.SetIterationTime(took.count());
    // Opening at the end makes the position the file's size. It must be read after Close and
    // before the delete.
    bytes = std::ifstream(w.GetFileName(), std::ios::binary | std::ios::ate).tellg();
    (void)DeleteFile(w.GetFileName());
  }
  Report(state, wall, bytes);
}

void BM_FlacCommandLineMinute(benchmark::State& state) {
  QTemporaryDir dir;
  const QString raw = dir.filePath("minute.raw"), out = dir.filePath("minute.flac");
  // The temporary stream closes at the end of this statement, so the whole file is written before
  // flac starts.
  std::ofstream(raw.toStdString(), std::ios::binary)
      .write(reinterpret_cast<const char*>(Minute().data()), static_cast<std::streamsize>(Minute().size()));
  double wall = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QProcess flac;
    // The input has no header, so the options must spell out its format; -f lets each round
    // overwrite the last one's output.
    flac.start("flac", {QString("-%1").arg(state.range(0)), "-s", "-f", "--force-raw-format", "--endian=little",
                        "--sign=signed", "--channels=2", "--bps=16", "--sample-rate=44100", "-o", out, raw});
    // False also when flac could not start or ran past 60 s.
    if (!flac.waitForFinished(60000) || flac.exitCode() != 0) {
      state.SkipWithError("flac failed or is missing");
      break;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    wall += took.count();
    state.SetIterationTime(took.count());
  }
  Report(state, wall,
         static_cast<std::uint64_t>(std::ifstream(out.toStdString(), std::ios::binary | std::ios::ate).tellg()));
}

}  // namespace

// Arg is the compression level, so each benchmark runs at 5 and at 8. Manual time makes the
// figures come from SetIterationTime.
BENCHMARK(BM_FlacWriterMinute)->Arg(5)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FlacCommandLineMinute)->Arg(5)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
