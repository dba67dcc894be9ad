#pragma once
// The capture device the program records from.

#include "platform/WaveIn.h"

#include <memory>

// TODO(capture): returns the simulated device until the real device chooser
// (PulseAudio, then ALSA) is switched in here.
std::unique_ptr<IWaveIn> CreateCaptureDevice();
