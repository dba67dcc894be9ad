// SPDX-License-Identifier: GPL-3.0-or-later
// The past kept on disk: the tier's CPU and bytes for a minute of sound
// (a 440 Hz tone, a music-like chord with moving levels, silence) side by
// side with `flac -0` of the same PCM; and the first ten minutes of a
// two-hour tier read back (what a save of them decodes) and saved through the
// engine, against `flac -d` of the same segments. cpu_ms_per_min is the
// process's CPU (the worker's encoding and the copies into its queue) per
// minute of sound.

#include "BenchApplication.h"
#include "engine/CRecorderEngine.h"
#include "past/CPastTier.h"
#include "past/PastSegment.h"
#include "platform/system/PastFolder.h"
#include "ring/RingMath.h"
#include "writers/CWavFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kBlockFrames = kRate / 4;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One block of the signal: 0 tone, 1 music-like, 2 silence.
std::vector<std::int16_t> SignalBlock(int signal, std::uint64_t block) {
  std::vector<std::int16_t> s(std::size_t{kBlockFrames} * 2, 0);
  if (signal == 2) return s;
  std::uint32_t noise = static_cast<std::uint32_t>(block) * 2246822519u + 7;
  for (std::uint32_t i = 0; i < kBlockFrames; ++i) {
    const double t = double(block * kBlockFrames + i) / kRate;
    double v = 0;
    if (signal == 0) {
      v = 12000 * std::sin(2 * M_PI * 440 * t);
    } else {
      // A chord whose notes change every half second, over a little noise.
      const int step = static_cast<int>(t * 2);
      for (int n = 0; n < 4; ++n)
        v += (2500 + 700 * ((step + n) % 3)) * std::sin(2 * M_PI * (110.0 * (1 + n + (step % 5) * 0.25)) * t);
      noise = noise * 1664525u + 1013904223u;
      v += static_cast<double>(static_cast<int>(noise >> 20) - 2048) / 4;
    }
    s[2 * i] = static_cast<std::int16_t>(std::lround(v));
    s[2 * i + 1] = static_cast<std::int16_t>(std::lround(0.9 * v));
  }
  return s;
}

std::uint64_t FolderBytes(const QString& folder) {
  std::uint64_t bytes = 0;
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) bytes += static_cast<std::uint64_t>(f.size());
  return bytes;
}

// flac -0 of the same minute, as the raw PCM parec would hand it.
std::uint64_t FlacZeroBytes(int signal, const QString& dir) {
  const QString raw = dir + "/minute.raw", out = dir + "/minute.flac";
  {
    std::ofstream f(raw.toStdString(), std::ios::binary);
    for (std::uint64_t b = 0; b < 240; ++b) {
      const std::vector<std::int16_t> s = SignalBlock(signal, b);
      f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
    }
  }
  QProcess flac;
  flac.start("flac", {"-0", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "--channels=2",
                      "--bps=16", "--sample-rate=44100", "-o", out, raw});
  if (!flac.waitForFinished(60000) || flac.exitCode() != 0) return 0;
  return static_cast<std::uint64_t>(QFileInfo(out).size());
}

void BM_PastTierMinute(benchmark::State& state) {
  const int signal = static_cast<int>(state.range(0));
  std::vector<std::vector<std::int16_t>> blocks;
  for (std::uint64_t b = 0; b < 240; ++b) blocks.push_back(SignalBlock(signal, b));
  QTemporaryDir dir;
  CPosixPastFolder folder;
  double cpu = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const QString past = dir.path() + "/past";
    CPastTierOptions options;
    options.folder = past.toStdString();
    CPastTier tier(&folder, options);
    if (!tier.Start()) {
      state.SkipWithError("no folder");
      break;
    }
    const double before = ProcessCpuSeconds();
    for (std::uint64_t b = 0; b < 240; ++b)
      tier.Push(blocks[b].data(), kRate, kRate, 1767400000000 + static_cast<std::int64_t>(b) * 250, false);
    tier.Flush();
    cpu += ProcessCpuSeconds() - before;
    bytes = FolderBytes(past);
    tier.Clear();
  }
  const std::uint64_t flac0 = FlacZeroBytes(signal, dir.path());
  state.counters["cpu_ms_per_min"] = 1000 * cpu / static_cast<double>(state.iterations());
  state.counters["bytes_per_min"] = static_cast<double>(bytes);
  state.counters["flac0_bytes_per_min"] = static_cast<double>(flac0);
  state.counters["over_flac0_pct"] = flac0 == 0 ? 0 : 100.0 * (double(bytes) - double(flac0)) / double(flac0);
}

constexpr std::int64_t kTierStartMs = 1767400000000;
constexpr int kTierMinutes = 120;

// A tier of two hours of the music-like signal, made fast: one minute is
// encoded as the tier encodes it, and its segment is copied for each later
// minute under that minute's name (each going on from the one before), which
// is what the tier keeps after two hours. The same folder serves every run.
QString TwoHourTier(CPosixPastFolder* folder) {
  static QTemporaryDir dir;
  const QString past = dir.path() + "/past";
  if (QDir(past).entryList({"*.flac"}, QDir::Files).size() >= kTierMinutes) return past;
  CPastTierOptions options;
  options.folder = past.toStdString();
  options.hours = 24;
  CPastSegment first;
  {
    CPastTier tier(folder, options);
    if (!tier.Start()) return QString();
    for (std::uint64_t b = 0; b < 240; ++b) {
      const std::vector<std::int16_t> s = SignalBlock(1, b);
      tier.Push(s.data(), kRate, kRate, kTierStartMs + static_cast<std::int64_t>(b) * 250, false);
    }
    tier.Flush();
    if (tier.Segments().size() != 1) return QString();
    first = tier.Segments().front();
  }
  for (int m = 1; m < kTierMinutes; ++m) {
    CPastSegment next = first;
    next.startMs = kTierStartMs + std::int64_t{m} * 60000;
    next.follows = true;
    if (!QFile::copy(QString::fromStdString(first.path), past + "/" + QString::fromStdString(FinishedSegmentName(next))))
      return QString();
  }
  return past;
}

// The first ten minutes of a two-hour tier: read back as a save reads them,
// and saved as a save of that stretch of the clock is (the engine plans it
// over the whole tier, decodes it from the disk and writes it as WAV, closed
// and synced), against flac -d of the same ten segments.
void BM_PastTierReadTenMinutes(benchmark::State& state) {
  EnsureApplication();
  static CPosixPastFolder folder;
  const QString past = TwoHourTier(&folder);
  if (past.isEmpty()) {
    state.SkipWithError("no tier");
    return;
  }
  CPastTierOptions options;
  options.folder = past.toStdString();
  options.hours = 24;
  auto tier = std::make_unique<CPastTier>(&folder, options);
  if (!tier->Start()) {
    state.SkipWithError("no folder");
    return;
  }
  const std::vector<CPastSegment> segments = tier->Segments();
  CRecorderEngine engine(nullptr, nullptr);  // no device, no host: it only saves
  engine.InstallRing(AllocateRing(10), true);
  CPastTier* kept = tier.get();
  engine.SetPastTier(std::move(tier));
  QTemporaryDir out;
  double read = 0, saved = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::int16_t> samples;
    samples.reserve(std::size_t{600} * kRate * 2);
    for (std::size_t i = 0; i < 10 && i < segments.size(); ++i)
      if (!kept->ReadFrames(segments[i], 0, segments[i].frames, &samples)) state.SkipWithError("read");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    read += took.count();
    state.SetIterationTime(took.count());

    std::unique_ptr<CSoundFile> file = std::make_unique<CWavFile>();
    static_cast<CWavFile*>(file.get())->SetFormat(2, 16, kRate);
    if (!file->Open(out.path().toStdString())) {
      state.SkipWithError("no file");
      break;
    }
    CRecorderEngine::CTimelineStretch stretch;
    stretch.fromMs = kTierStartMs;
    stretch.toMs = kTierStartMs + 600000;
    bool finished = false;
    std::uint64_t frames = 0;
    const auto began = std::chrono::steady_clock::now();
    const int queued = engine.QueueTimeline(&file, stretch, [&](const CRecorderEngine::CPastWritten& written) {
      finished = !written.failed && written.synced;
      frames = written.diskFrames;
      QFile::remove(QString::fromStdString(written.file->GetFileName()));
    });
    while (queued && !finished && engine.SavingPast()) QCoreApplication::processEvents();
    const std::chrono::duration<double> save = std::chrono::steady_clock::now() - began;
    if (!queued || !finished || frames != std::uint64_t{600} * kRate) state.SkipWithError("save");
    saved += save.count();
  }
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < 10 && i < segments.size(); ++i) {
    QProcess flac;
    flac.start("flac", {"-d", "-s", "-f", "-o", out.path() + "/decoded.wav", QString::fromStdString(segments[i].path)});
    flac.waitForFinished(60000);
  }
  const std::chrono::duration<double> cli = std::chrono::steady_clock::now() - start;
  const auto runs = static_cast<double>(state.iterations());
  state.counters["tier_minutes"] = static_cast<double>(segments.size());
  state.counters["read_s"] = read / runs;
  state.counters["save_s"] = saved / runs;
  state.counters["flac_d_s"] = cli.count();
  state.counters["ratio_read_flac_d"] = read / runs / cli.count();
  state.counters["ratio_save_flac_d"] = saved / runs / cli.count();
}

}  // namespace

BENCHMARK(BM_PastTierMinute)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_PastTierReadTenMinutes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
