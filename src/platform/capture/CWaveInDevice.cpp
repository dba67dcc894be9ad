// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/CWaveInDevice.h"

#ifdef TOLLISK_HAVE_PULSE
#include "platform/capture/CPulseWaveIn.h"
#endif
#ifdef TOLLISK_HAVE_ALSA
#include "platform/capture/CAlsaWaveIn.h"
#endif

#include <QByteArray>
#include <QtGlobal>

// Tries the capture backends in order at each Open, keeps the first that opens in m_pDevice and
// forwards the later steps to it. With no device open, the buffer and run steps return
// MMSYSERR_INVALHANDLE. Source, batch and prompt choices are stored in members as well as passed
// on, so that Open can give them to each device it makes. What only some backends offer is found
// with dynamic_cast, and a backend without it gets a neutral answer.
std::vector<CWaveInDevice::Backend> CWaveInDevice::BuiltInBackends() {
  std::vector<Backend> backends;
#ifdef TOLLISK_HAVE_PULSE
  backends.push_back({"pulse", [] { return std::make_unique<CPulseWaveIn>(); }});
#endif
#ifdef TOLLISK_HAVE_ALSA
  backends.push_back({"alsa", [] { return std::make_unique<CAlsaWaveIn>(); }});
#endif
  return backends;
}

CWaveInDevice::CWaveInDevice()
    : CWaveInDevice(BuiltInBackends(), qgetenv("TOLLISK_CAPTURE").trimmed().toLower().toStdString()) {}

// The match is exact, which is why the default constructor trims and lowers the variable first. A
// name that fits no backend, such as "oss", leaves the list empty, and every Open then returns
// MMSYSERR_NODRIVER.
CWaveInDevice::CWaveInDevice(std::vector<Backend> backends, const std::string& forced) {
  for (auto& b : backends)
    if (forced.empty() || b.name == forced) m_backends.push_back(std::move(b));
}

MMRESULT CWaveInDevice::Open(const WAVEFORMATEX& format, QObject* target) {
  if (m_pDevice != nullptr) return MMSYSERR_ERROR;
  // The first failure that says more than "nothing there" is the answer; with
  // none, a server that did not answer is (capture may start once it does).
  MMRESULT result = MMSYSERR_NODRIVER;
  bool noServer = false;
  for (const Backend& b : m_backends) {
    std::unique_ptr<IWaveIn> device = b.make();
    if (device == nullptr) continue;
    // The stored choices go in before Open, so the device already knows them when it starts to
    // open.
    if (auto* sources = dynamic_cast<ICaptureSources*>(device.get())) sources->SetSource(m_strSource);
    if (auto* batching = dynamic_cast<ICaptureBatching*>(device.get())) {
      batching->SetHandBackBatch(m_nBatch);
      batching->SetPromptDelivery(m_nPrompt);
    }
    const MMRESULT opened = device->Open(format, target);
    if (opened == MMSYSERR_NOERROR) {
      m_pDevice = std::move(device);
      m_strName = b.name;
      return MMSYSERR_NOERROR;
    }
    // With WAVERR_NOSERVER from the first backend and WAVERR_BADFORMAT from the second, the answer
    // is WAVERR_BADFORMAT; with MMSYSERR_NODRIVER from the second it is WAVERR_NOSERVER.
    if (opened == WAVERR_NOSERVER)
      noServer = true;
    else if (result == MMSYSERR_NODRIVER)
      result = opened;
  }
  // The name outlives Close and is emptied only here, once no backend has opened.
  m_strName.clear();
  return noServer && result == MMSYSERR_NODRIVER ? WAVERR_NOSERVER : result;
}

MMRESULT CWaveInDevice::PrepareHeader(WAVEHDR* header) {
  return m_pDevice ? m_pDevice->PrepareHeader(header) : MMSYSERR_INVALHANDLE;
}
MMRESULT CWaveInDevice::AddBuffer(WAVEHDR* header) {
  return m_pDevice ? m_pDevice->AddBuffer(header) : MMSYSERR_INVALHANDLE;
}
MMRESULT CWaveInDevice::Start() { return m_pDevice ? m_pDevice->Start() : MMSYSERR_INVALHANDLE; }
MMRESULT CWaveInDevice::Stop() { return m_pDevice ? m_pDevice->Stop() : MMSYSERR_INVALHANDLE; }
MMRESULT CWaveInDevice::Reset() { return m_pDevice ? m_pDevice->Reset() : MMSYSERR_INVALHANDLE; }
MMRESULT CWaveInDevice::UnprepareHeader(WAVEHDR* header) {
  return m_pDevice ? m_pDevice->UnprepareHeader(header) : MMSYSERR_INVALHANDLE;
}

MMRESULT CWaveInDevice::Close() {
  if (m_pDevice == nullptr) return MMSYSERR_INVALHANDLE;
  const MMRESULT result = m_pDevice->Close();
  // A backend may refuse, as CQueuedWaveIn does while buffers are queued. The device is kept then,
  // so the caller can Reset it and close again.
  if (result == MMSYSERR_NOERROR) m_pDevice.reset();
  return result;
}

std::uint64_t CWaveInDevice::DroppedBytes() const {
  // A dynamic_cast of a null pointer gives null, so a closed device reads 0 just as a backend
  // without counters does. The count lives in the backend object and goes with it at Close.
  const auto* counters = dynamic_cast<const ICaptureCounters*>(m_pDevice.get());
  return counters ? counters->DroppedBytes() : 0;
}

std::uint32_t CWaveInDevice::OverrunCount() const {
  const auto* counters = dynamic_cast<const ICaptureCounters*>(m_pDevice.get());
  return counters ? counters->OverrunCount() : 0;
}

std::vector<CaptureSource> CWaveInDevice::ListSources() {
  auto* sources = dynamic_cast<ICaptureSources*>(m_pDevice.get());
  return sources ? sources->ListSources() : std::vector<CaptureSource>{};
}

int CWaveInDevice::SetSource(const std::string& name) {
  // Stored before the backend is asked, so the choice holds for the next Open even if this backend
  // refuses it. With no backend to ask, storing it counts as taken and gives 1.
  m_strSource = name;
  auto* sources = dynamic_cast<ICaptureSources*>(m_pDevice.get());
  return sources ? sources->SetSource(name) : 1;
}

void CWaveInDevice::SetHandBackBatch(std::uint32_t batch) {
  m_nBatch = batch;
  if (auto* batching = dynamic_cast<ICaptureBatching*>(m_pDevice.get())) batching->SetHandBackBatch(batch);
}

std::uint32_t CWaveInDevice::HandBackWaiting() {
  auto* batching = dynamic_cast<ICaptureBatching*>(m_pDevice.get());
  return batching ? batching->HandBackWaiting() : 0;
}

std::uint32_t CWaveInDevice::WaitingBuffers() const {
  const auto* batching = dynamic_cast<const ICaptureBatching*>(m_pDevice.get());
  return batching ? batching->WaitingBuffers() : 0;
}

void CWaveInDevice::SetPromptDelivery(int prompt) {
  m_nPrompt = prompt;
  if (auto* batching = dynamic_cast<ICaptureBatching*>(m_pDevice.get())) batching->SetPromptDelivery(prompt);
}

int CWaveInDevice::PostBehindHeard(std::uint32_t message, std::uintptr_t wParam) {
  auto* batching = dynamic_cast<ICaptureBatching*>(m_pDevice.get());
  return batching ? batching->PostBehindHeard(message, wParam) : 0;
}
