// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Capture through ALSA's library (the "default" device unless told otherwise),
// for desktops where no sound server answers.
//
// Threads: the IWaveIn functions run on the user-interface thread. After Open,
// only the backend's own capture thread touches the PCM: it reads without
// blocking, woken by poll on the PCM's descriptors and on an eventfd that
// Start, Stop, Reset and Close write, so each returns at once (Close joins the
// thread, which leaves its poll as soon as it is woken). Overruns are
// recovered with snd_pcm_recover and counted. A device that fails (a failed
// poll, a read error, a device that went away) is closed and opened again
// with growing waits, as the PulseAudio backend does with a lost server; the
// time without input is reported as lost (WM_CAPTURE_GAP), as is an overrun's.

#include "platform/capture/CQueuedWaveIn.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// ALSA's own name behind snd_pcm_t, so this header needs no ALSA include.
struct _snd_pcm;  // NOLINT(bugprone-reserved-identifier)

class CAlsaWaveIn : public CQueuedWaveIn {
 public:
  explicit CAlsaWaveIn(std::string device = "default");
  ~CAlsaWaveIn() override;
  CAlsaWaveIn(const CAlsaWaveIn&) = delete;
  CAlsaWaveIn& operator=(const CAlsaWaveIn&) = delete;

  MMRESULT Open(const WAVEFORMATEX& format, QObject* target) override;

  std::uint32_t OverrunCount() const override { return m_nOverruns.load(); }

 private:
  void Run();     // the capture thread
  bool Reopen();  // the capture thread: a fresh PCM in m_pPcm
  void Wake();
  void SetRunning(bool running) final;
  void TearDown() final;

  std::string m_device;
  _snd_pcm* m_pPcm = nullptr;
  int m_wakeFd = -1;
  std::thread m_thread;
  std::atomic<bool> m_bRunning{false};  // what the user-interface thread asks for
  std::atomic<bool> m_bQuit{false};
  std::atomic<std::uint32_t> m_nOverruns{0};
  std::uint32_t m_nPeriodFrames = 0;
  std::uint32_t m_nRate = 0;  // the rate Open was given
};
