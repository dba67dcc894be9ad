// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A capture device without sound card or sound server: a steady 440 Hz tone,
// one block every 250 ms as a real device delivers it. Its first blocks may
// come as fast as the window takes them, so a large ring fills in a moment.
// Chosen with TOLLISK_CAPTURE=simulated, for benchmarks and tests that need a
// steady source; TOLLISK_CAPTURE_FAST_SECONDS gives the seconds that come at
// full speed (0 unless set).
//
// Threads: everything runs on the user-interface thread, the pace from a
// timer there; buffers go back by posting MM_WIM_DATA, in queue order.

#include "platform/capture/WaveIn.h"

#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CSteadyToneWaveIn : public IWaveIn {
 public:
  explicit CSteadyToneWaveIn(std::uint32_t fastBlocks = 0);

  MMRESULT Open(const WAVEFORMATEX& format, QObject* target) override;
  MMRESULT PrepareHeader(WAVEHDR* header) override;
  MMRESULT AddBuffer(WAVEHDR* header) override;
  MMRESULT Start() override;
  MMRESULT Stop() override;
  MMRESULT Reset() override;
  MMRESULT UnprepareHeader(WAVEHDR* header) override;
  MMRESULT Close() override;

  // Blocks of sound that found no buffer queued.
  std::uint64_t DroppedBlocks() const { return m_nDropped; }

 private:
  void MakeTone(std::uint32_t rate);
  void Deliver();
  void HandBack(WAVEHDR* header);

  QTimer m_timer;
  QObject* m_pTarget = nullptr;
  bool m_bOpen = false;
  bool m_bStarted = false;
  std::uint32_t m_nFastBlocks;
  std::uint64_t m_nDropped = 0;
  std::deque<WAVEHDR*> m_queue;
  std::vector<std::int16_t> m_tone;  // one block; 110 whole periods, so blocks join seamlessly
};

// The steady tone when TOLLISK_CAPTURE is "simulated", otherwise null.
std::unique_ptr<IWaveIn> CreateSteadyToneDeviceIfChosen();
