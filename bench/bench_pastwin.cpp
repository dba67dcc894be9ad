// SPDX-License-Identifier: GPL-3.0-or-later
// "The Past" window over a full 600-second ring: from making the window to
// its first paint, with no block measured before (the window opened on a
// ring that filled while nobody looked), and one repaint as the window shows
// it live, an arrival between each. Goals: under 100 ms and under 2 ms.
// The strip paints into an image of its size, as it paints into the
// window's backing store; the copy of that to the screen is the window
// system's (the headless platform's own copy costs more than the paint).

#include "engine/CRecorderEngine.h"
#include "pastwin/CPastStrip.h"
#include "pastwin/CPastWindow.h"
#include "platform/capture/SimulatedWaveIn.h"
#include "platform/playback/Playback.h"
#include "ring/RingMath.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr std::uint32_t kRingSeconds = 600;

// The engine over a full ring of bursts (1 s of sound every 5 s), and what the window asks of its program.
class CFullRing final : public IPastWindowHost {
 public:
  CFullRing() {
    if (QCoreApplication::instance() == nullptr) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "tollisk_bench";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // lives until the program ends
    }
    // No host: nothing is told, and a take would begin at the oldest block.
    engine = std::make_unique<CRecorderEngine>(&device, nullptr);
    engine->SetBufferSeconds(kRingSeconds);
    engine->InstallRing(AllocateRing(kRingSeconds), true);
    (void)engine->StartCapture();
    Arrive(kRingSeconds * 4);
  }
  void Arrive(std::uint32_t blocks) {
    for (std::uint32_t i = 0; i < blocks; ++i, ++heard) {
      (void)device.ReturnNextFilled(heard % 20 < 4 ? 8000 : 3);
      QCoreApplication::processEvents();
    }
  }
  CRecorderEngine& PastEngine() override { return *engine; }
  double PicturePauseSeconds() const override { return 2; }
  void SaveStretch(const CRecorderEngine::CTimelineStretch&, bool) override {}
  void RecordFrom(std::uint64_t) override {}
  bool CanRecordFrom() const override { return false; }

  CSimulatedWaveIn device;
  std::unique_ptr<CRecorderEngine> engine;  // after the device: it goes first
  std::uint32_t heard = 0;
};

void BM_PastWindowOpenToFirstPaint(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto ring = std::make_unique<CFullRing>();
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    auto window = std::make_unique<CPastWindow>(ring.get(), nullptr);
    window->Open();
    QImage image(window->Strip()->size(), QImage::Format_ARGB32_Premultiplied);
    window->Strip()->render(&image);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    state.PauseTiming();
    state.counters["blocks"] = static_cast<double>(ring->engine->BufferedBlocks());
    window.reset();
    ring.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PastWindowOpenToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PastWindowRepaint(benchmark::State& state) {
  CFullRing ring;
  CPastWindow window(&ring, nullptr);
  window.Open();
  QImage image(window.Strip()->size(), QImage::Format_ARGB32_Premultiplied);
  window.Strip()->render(&image);
  for (auto _ : state) {
    ring.Arrive(1);
    QElapsedTimer timer;
    timer.start();
    window.Strip()->render(&image);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
  state.counters["strip_px"] = window.Strip()->width();
}
BENCHMARK(BM_PastWindowRepaint)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace
