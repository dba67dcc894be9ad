// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/SteadyToneWaveIn.h"

#include "platform/messages/Messages.h"
#include "platform/system/Diagnostics.h"

#include <QByteArray>
#include <cmath>
#include <cstring>

namespace {

constexpr int kBlockMs = 250;
constexpr double kToneHz = 440.0;
constexpr double kAmplitude = 12000.0;

}  // namespace

CSteadyToneWaveIn::CSteadyToneWaveIn(std::uint32_t fastBlocks) : m_nFastBlocks(fastBlocks) {
  MakeTone(kCaptureFormat.nSamplesPerSec);
  m_timer.setTimerType(Qt::PreciseTimer);
  m_timer.setInterval(kBlockMs);
  QObject::connect(&m_timer, &QTimer::timeout, [this] {
    if (m_queue.empty()) {
      ++m_nDropped;
      return;
    }
    Deliver();
  });
}

// One block of the tone at rate: 440 Hz fits a quarter second in whole
// cycles, so blocks follow one another without a seam.
void CSteadyToneWaveIn::MakeTone(std::uint32_t rate) {
  const std::size_t frames = CaptureBlockBytesAt(rate) / 4;
  m_tone.resize(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const auto v = static_cast<std::int16_t>(std::lround(kAmplitude * std::sin(2.0 * M_PI * kToneHz * t)));
    m_tone[2 * i] = v;
    m_tone[2 * i + 1] = v;
  }
}

MMRESULT CSteadyToneWaveIn::Open(const WAVEFORMATEX& format, QObject* target) {
  if (m_bOpen) return MMSYSERR_ERROR;
  if (format.wFormatTag != kCaptureFormat.wFormatTag || format.nChannels != kCaptureFormat.nChannels ||
      !IsCaptureRate(format.nSamplesPerSec) || format.wBitsPerSample != kCaptureFormat.wBitsPerSample)
    return WAVERR_BADFORMAT;
  MakeTone(format.nSamplesPerSec);
  m_pTarget = target;
  m_bOpen = true;
  return MMSYSERR_NOERROR;
}

MMRESULT CSteadyToneWaveIn::PrepareHeader(WAVEHDR* header) {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT CSteadyToneWaveIn::AddBuffer(WAVEHDR* header) {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  m_queue.push_back(header);
  if (m_bStarted && m_nFastBlocks > 0) Deliver();
  return MMSYSERR_NOERROR;
}

MMRESULT CSteadyToneWaveIn::Start() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  m_bStarted = true;
  while (m_nFastBlocks > 0 && !m_queue.empty()) Deliver();
  m_timer.start();
  return MMSYSERR_NOERROR;
}

MMRESULT CSteadyToneWaveIn::Stop() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  m_bStarted = false;
  m_timer.stop();
  return MMSYSERR_NOERROR;
}

void CSteadyToneWaveIn::Deliver() {
  WAVEHDR* h = m_queue.front();
  m_queue.pop_front();
  const std::size_t n = std::min<std::size_t>(h->dwBufferLength, m_tone.size() * 2);
  std::memcpy(h->lpData, m_tone.data(), n);
  h->dwBytesRecorded = static_cast<std::uint32_t>(n);
  const bool lastFast = m_nFastBlocks == 1;
  if (m_nFastBlocks > 0) --m_nFastBlocks;
  HandBack(h);
  // Posted behind every fast block: a test waits for this, not for a time.
  if (lastFast) Diagnostic("capture: the fast start is handed back");
}

void CSteadyToneWaveIn::HandBack(WAVEHDR* header) {
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  PostMessage(m_pTarget, MM_WIM_DATA, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(header));
}

MMRESULT CSteadyToneWaveIn::Reset() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  m_bStarted = false;
  m_timer.stop();
  while (!m_queue.empty()) {
    WAVEHDR* h = m_queue.front();
    m_queue.pop_front();
    h->dwBytesRecorded = 0;
    HandBack(h);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT CSteadyToneWaveIn::UnprepareHeader(WAVEHDR* header) {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT CSteadyToneWaveIn::Close() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (!m_queue.empty()) return WAVERR_STILLPLAYING;
  m_timer.stop();
  m_bOpen = false;
  m_bStarted = false;
  return MMSYSERR_NOERROR;
}

std::unique_ptr<IWaveIn> CreateSteadyToneDeviceIfChosen() {
  if (qgetenv("TOLLISK_CAPTURE").trimmed().toLower() != "simulated") return nullptr;
  bool ok = false;
  const unsigned seconds = qEnvironmentVariable("TOLLISK_CAPTURE_FAST_SECONDS").toUInt(&ok);
  const std::uint32_t fastBlocks = ok && seconds <= 24 * 3600 ? seconds * 4 : 0;
  return std::make_unique<CSteadyToneWaveIn>(fastBlocks);
}
