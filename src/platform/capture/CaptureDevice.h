// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture device the program records from.

#include "platform/capture/WaveIn.h"

#include <memory>

// The real device: PulseAudio when a server answers, ALSA's default device otherwise.
std::unique_ptr<IWaveIn> CreateCaptureDevice();
