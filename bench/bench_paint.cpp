// SPDX-License-Identifier: GPL-3.0-or-later
// What a paint of the shown main window costs: the meter's whole repaint
// (a tick repaints only the segments whose picture changed, so this is its
// most), the same with the level moving between two blocks, and a repaint
// of the whole window. Offscreen, so the figure is the program's painting
// into its backing store; a display server's share comes on top.
// Target: a meter repaint <= 50 us.

#include "BenchApplication.h"
#include "meter/CLevelMeter.h"
#include "platform/capture/SimulatedWaveIn.h"
#include "recorder/CRecorderDlg.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

// `what` 0: the meter at a standing level; 1: the meter after a block that
// moves the level; 2: the whole window.
void RunPaint(benchmark::State& state, int what) {
  EnsureApplication();
  CSimulatedWaveIn device;
  CRecorderDlg dlg(CRecorderServices{&device, nullptr, nullptr});
  dlg.show();
  QCoreApplication::processEvents();
  auto* meter = dlg.findChild<CLevelMeter*>();
  if (meter == nullptr || !meter->isVisible()) {
    state.SkipWithError("the window shows no meter");
    return;
  }
  const std::vector<std::int16_t> loud(2048, 20000), quiet(2048, 300);
  bool up = false;
  for (auto _ : state) {
    if (what == 1) {
      state.PauseTiming();
      up = !up;
      meter->ProcessBlock(up ? loud.data() : quiet.data(), static_cast<std::uint32_t>(loud.size()));
      state.ResumeTiming();
    }
    if (what == 2)
      dlg.repaint();
    else
      meter->repaint();
  }
  dlg.hide();
}

void BM_MeterRepaint(benchmark::State& state) { RunPaint(state, 0); }
BENCHMARK(BM_MeterRepaint);
void BM_MeterRepaintLevelMoving(benchmark::State& state) { RunPaint(state, 1); }
BENCHMARK(BM_MeterRepaintLevelMoving);
void BM_WindowRepaint(benchmark::State& state) { RunPaint(state, 2); }
BENCHMARK(BM_WindowRepaint);

}  // namespace
