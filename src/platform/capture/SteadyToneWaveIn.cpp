// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/SteadyToneWaveIn.h"

#include "platform/system/Diagnostics.h"

#include <QByteArray>
#include <cmath>

namespace {

constexpr int kBlockMs = 250;
constexpr double kToneHz = 440.0;
constexpr double kAmplitude = 12000.0;

}  // namespace

CSteadyToneWaveIn::CSteadyToneWaveIn(std::uint32_t fastBlocks) : m_nFastBlocks(fastBlocks) {
  MakeTone(kCaptureFormat.nSamplesPerSec);
  m_timer.setTimerType(Qt::PreciseTimer);
  m_timer.setInterval(kBlockMs);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { DeliverBlock(); });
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
  if (!CCaptureQueue::IsCaptureFormat(format)) return WAVERR_BADFORMAT;
  MakeTone(format.nSamplesPerSec);
  m_queue.SetTarget(target);
  m_queue.SetRate(format.nSamplesPerSec);
  m_bOpen = true;
  return MMSYSERR_NOERROR;
}

void CSteadyToneWaveIn::SetRunning(bool running) {
  if (!running) {
    m_timer.stop();
    return;
  }
  while (m_nFastBlocks > 0 && m_queue.QueuedCount() > 0) DeliverBlock();
  m_timer.start();
}

void CSteadyToneWaveIn::TearDown() { m_timer.stop(); }

// The fast start fills each buffer the moment the window queues it again;
// it never runs into the holding area.
void CSteadyToneWaveIn::BufferAdded() {
  if (m_nFastBlocks > 0 && m_queue.IsStarted() && m_queue.QueuedCount() > 0) DeliverBlock();
}

void CSteadyToneWaveIn::DeliverBlock() {
  m_queue.Deliver(m_tone.data(), m_tone.size() * sizeof m_tone[0]);
  if (m_nFastBlocks == 0) return;
  if (--m_nFastBlocks > 0) return;
  // Every fast block is posted before this line, even those a batch would
  // still keep: a test waits for it, not for a time.
  (void)m_queue.HandBackWaiting();
  Diagnostic("capture: the fast start is handed back");
}

std::unique_ptr<IWaveIn> CreateSteadyToneDeviceIfChosen() {
  if (qgetenv("TOLLISK_CAPTURE").trimmed().toLower() != "simulated") return nullptr;
  bool ok = false;
  const unsigned seconds = qEnvironmentVariable("TOLLISK_CAPTURE_FAST_SECONDS").toUInt(&ok);
  const std::uint32_t fastBlocks = ok && seconds <= 24 * 3600 ? seconds * 4 : 0;
  return std::make_unique<CSteadyToneWaveIn>(fastBlocks);
}
