// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A capture device without sound card or sound server: a steady 440 Hz tone,
// one block every 250 ms as a real device delivers it. Its first blocks may
// come as fast as the window takes them, so a large ring fills in a moment.
// Chosen with TOLLISK_CAPTURE=simulated, for benchmarks and tests that need a
// steady source; TOLLISK_CAPTURE_FAST_SECONDS gives the seconds that come at
// full speed (0 unless set).
//
// The tone goes into the queue the real backends share, so buffers, holding,
// loss and batching follow their rules: a block that finds no buffer queued
// waits in the holding area for the next one.
//
// Threads: everything runs on the user-interface thread, the pace from a
// timer there.

#include "platform/capture/CQueuedWaveIn.h"

#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

class CSteadyToneWaveIn final : public CQueuedWaveIn {
 public:
  explicit CSteadyToneWaveIn(std::uint32_t fastBlocks = 0);

  MMRESULT Open(const WAVEFORMATEX& format, QObject* target) override;
  std::uint32_t OverrunCount() const override { return 0; }

 private:
  void SetRunning(bool running) override;
  void TearDown() override;
  void BufferAdded() override;
  void MakeTone(std::uint32_t rate);
  void DeliverBlock();

  QTimer m_timer;
  std::uint32_t m_nFastBlocks;
  std::vector<std::int16_t> m_tone;  // one block; 110 whole periods, so blocks join seamlessly
};

// The steady tone when TOLLISK_CAPTURE is "simulated", otherwise null.
std::unique_ptr<IWaveIn> CreateSteadyToneDeviceIfChosen();
