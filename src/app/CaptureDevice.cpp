#include "app/CaptureDevice.h"

#include "platform/SimulatedWaveIn.h"

std::unique_ptr<IWaveIn> CreateCaptureDevice() {
  // Placeholder until the real capture backends are chosen here.
  return std::make_unique<CSimulatedWaveIn>();
}
