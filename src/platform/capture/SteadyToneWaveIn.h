// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A capture device without sound card or sound server: a steady 440 Hz tone,
// one block every 250 ms as a real device delivers it. Its first blocks may
// come as fast as the window takes them, so a large ring fills in a moment.
// Chosen with TOLLISK_CAPTURE=simulated, for benchmarks and tests that need a
// steady source; TOLLISK_CAPTURE_FAST_SECONDS gives the seconds that come at
// full speed (0 unless set).
//
// Two more choices serve the tests that look for lost or doubled blocks:
// TOLLISK_CAPTURE_TONE_HZ picks another whole number of hertz (at 440 Hz a
// quarter second holds whole periods, so a block lost or written twice leaves
// the tone without a seam; at 439 Hz every block ends a quarter period off and
// such a fault shows as a phase jump), and TOLLISK_CAPTURE_BLOCK_MS the time
// between blocks after the fast start, so that blocks keep arriving while a
// long write holds the window. TOLLISK_CAPTURE_BURSTS="ON,EVERY" (whole
// seconds) makes the tone a burst of ON seconds at the start of every EVERY
// seconds of blocks, silence between, for the takes that start themselves.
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
  explicit CSteadyToneWaveIn(std::uint32_t fastBlocks = 0, std::uint32_t toneHz = 440, int blockMs = 250);
  // The tone only in the first `onBlocks` of every `everyBlocks` (0: always).
  void SetBursts(std::uint32_t onBlocks, std::uint32_t everyBlocks);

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
  std::uint32_t m_nToneHz;
  // One second of the tone, four blocks: a whole number of hertz fits it in
  // whole periods, so the blocks, taken in turn, join seamlessly.
  std::vector<std::int16_t> m_tone;
  std::size_t m_nNextBlock = 0;  // the tone's block that goes next, 0..3
  std::vector<std::int16_t> m_silence;  // a block of it
  std::uint32_t m_nBurstBlocks = 0;
  std::uint32_t m_nBurstEvery = 0;
  std::uint64_t m_nDelivered = 0;
};

// The steady tone when TOLLISK_CAPTURE is "simulated", otherwise null.
std::unique_ptr<IWaveIn> CreateSteadyToneDeviceIfChosen();
