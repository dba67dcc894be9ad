// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture device the program uses: at every Open it tries the PulseAudio
// backend first, then ALSA's default device, and keeps the first that opens.
// When none opens, Open fails: with WAVERR_NOSERVER when a backend found no
// server and the others nothing to open, else with the first other failure
// (a refused format). The environment variable TOLLISK_CAPTURE set to
// "pulse" or "alsa" allows only that backend (for tests and diagnostics).
//
// The chosen capture source and the hand-back batch are kept here, so a choice made before Open (at
// start-up) or while another backend was in use holds for the next backend
// that opens; a backend that offers no choice records from its default.
//
// Threads: as IWaveIn, every function on the user-interface thread; the
// counters may be read from any thread.

#include "platform/capture/CaptureBatching.h"
#include "platform/capture/CaptureSources.h"
#include "platform/capture/ICaptureCounters.h"
#include "platform/capture/WaveIn.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CWaveInDevice : public IWaveIn, public ICaptureCounters, public ICaptureSources, public ICaptureBatching {
 public:
  struct Backend {
    std::string name;
    std::function<std::unique_ptr<IWaveIn>()> make;
  };
  // The backends built into this program, in the order they are tried.
  static std::vector<Backend> BuiltInBackends();

  // The built-in backends, filtered by TOLLISK_CAPTURE.
  CWaveInDevice();
  // The given backends, filtered by `forced` ("" tries them all, in order).
  CWaveInDevice(std::vector<Backend> backends, const std::string& forced);

  MMRESULT Open(const WAVEFORMATEX& format, QObject* target) override;
  MMRESULT PrepareHeader(WAVEHDR* header) override;
  MMRESULT AddBuffer(WAVEHDR* header) override;
  MMRESULT Start() override;
  MMRESULT Stop() override;
  MMRESULT Reset() override;
  MMRESULT UnprepareHeader(WAVEHDR* header) override;
  MMRESULT Close() override;

  // The backend that opened last ("pulse", "alsa"), or "" when none did.
  const std::string& BackendName() const { return m_strName; }
  std::uint64_t DroppedBytes() const override;
  std::uint32_t OverrunCount() const override;

  std::vector<CaptureSource> ListSources() override;
  int SetSource(const std::string& name) override;

  // A backend without batching posts every buffer at once.
  void SetHandBackBatch(std::uint32_t batch) override;
  std::uint32_t HandBackWaiting() override;
  std::uint32_t WaitingBuffers() const override;
  void SetPromptDelivery(int prompt) override;
  [[nodiscard]] int PostBehindHeard(std::uint32_t message, std::uintptr_t wParam) override;

 private:
  std::vector<Backend> m_backends;
  std::unique_ptr<IWaveIn> m_pDevice;
  std::string m_strName;
  std::string m_strSource;
  std::uint32_t m_nBatch = 0;
  int m_nPrompt = 1;
};
