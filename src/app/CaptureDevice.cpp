#include "app/CaptureDevice.h"

#include "platform/capture/CWaveInDevice.h"

std::unique_ptr<IWaveIn> CreateCaptureDevice() {
  // PulseAudio (or PipeWire's pulse server) first, ALSA's default device when no server answers.
  return std::make_unique<CWaveInDevice>();
}
