// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/CaptureDevice.h"

#include "platform/capture/CWaveInDevice.h"
#include "platform/capture/SteadyToneWaveIn.h"

std::unique_ptr<IWaveIn> CreateCaptureDevice() {
  // The steady tone, only when asked for by name: benchmarks and tests.
  if (std::unique_ptr<IWaveIn> steady = CreateSteadyToneDeviceIfChosen()) return steady;
  // PulseAudio (or PipeWire's pulse server) first, ALSA's default device when no server answers.
  return std::make_unique<CWaveInDevice>();
}
