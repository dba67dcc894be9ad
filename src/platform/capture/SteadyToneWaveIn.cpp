// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/SteadyToneWaveIn.h"

#include "platform/system/Diagnostics.h"

#include <QByteArray>
#include <QList>
#include <cmath>
#include <string>

namespace {

constexpr double kAmplitude = 12000.0;
constexpr std::size_t kBlocksPerSecond = 4;

}  // namespace

CSteadyToneWaveIn::CSteadyToneWaveIn(std::uint32_t fastBlocks, std::uint32_t toneHz, int blockMs)
    : m_nFastBlocks(fastBlocks), m_nToneHz(toneHz) {
  MakeTone(kCaptureFormat.nSamplesPerSec);
  m_timer.setTimerType(Qt::PreciseTimer);
  m_timer.setInterval(blockMs);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { DeliverBlock(); });
}

// One second of the tone at rate; the sample's phase is reduced to a whole
// period first, so the last sample of the second leads into the first.
void CSteadyToneWaveIn::MakeTone(std::uint32_t rate) {
  m_tone.resize(std::size_t{rate} * 2);
  for (std::size_t i = 0; i < rate; ++i) {
    const double phase = static_cast<double>((i * m_nToneHz) % rate) / rate;
    const auto v = static_cast<std::int16_t>(std::lround(kAmplitude * std::sin(2.0 * M_PI * phase)));
    m_tone[2 * i] = v;
    m_tone[2 * i + 1] = v;
  }
  m_nNextBlock = 0;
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

void CSteadyToneWaveIn::SetBursts(std::uint32_t onBlocks, std::uint32_t everyBlocks) {
  m_nBurstBlocks = onBlocks;
  m_nBurstEvery = onBlocks < everyBlocks ? everyBlocks : 0;
}

void CSteadyToneWaveIn::DeliverBlock() {
  const std::size_t samples = m_tone.size() / kBlocksPerSecond;
  const std::uint64_t n = m_nDelivered++;
  if (m_nBurstEvery > 0 && n % m_nBurstEvery >= m_nBurstBlocks) {
    m_silence.assign(samples, 0);
    m_queue.Deliver(m_silence.data(), samples * sizeof m_silence[0]);
  } else {
    if (m_nBurstEvery > 0 && n % m_nBurstEvery == 0) {
      const std::string line = "capture: a burst begins with block " + std::to_string(n);
      Diagnostic(line.c_str());
    }
    m_queue.Deliver(m_tone.data() + m_nNextBlock * samples, samples * sizeof m_tone[0]);
  }
  m_nNextBlock = (m_nNextBlock + 1) % kBlocksPerSecond;
  // Each whole second of sound handed over at its pace (not in the fast
  // start), for a test that waits for sound heard up to a moment rather than
  // for a time.
  if (m_nFastBlocks == 0 && m_nDelivered % kBlocksPerSecond == 0 && DiagnosticsEnabled()) {
    const std::string line = "capture: " + std::to_string(m_nDelivered / kBlocksPerSecond) + " s delivered";
    Diagnostic(line.c_str());
  }
  if (m_nFastBlocks == 0) return;
  if (--m_nFastBlocks > 0) return;
  // Every fast block is posted before this line, even those a batch would
  // still keep: a test waits for it, not for a time.
  (void)m_queue.HandBackWaiting();
  Diagnostic("capture: the fast start is handed back");
}

namespace {

// A whole number from the environment within lowest..highest, else `otherwise`.
unsigned EnvironmentNumber(const char* name, unsigned lowest, unsigned highest, unsigned otherwise) {
  bool ok = false;
  const unsigned value = qEnvironmentVariable(name).toUInt(&ok);
  return ok && value >= lowest && value <= highest ? value : otherwise;
}

}  // namespace

std::unique_ptr<IWaveIn> CreateSteadyToneDeviceIfChosen() {
  if (qgetenv("TOLLISK_CAPTURE").trimmed().toLower() != "simulated") return nullptr;
  const std::uint32_t fastBlocks = EnvironmentNumber("TOLLISK_CAPTURE_FAST_SECONDS", 0, 24 * 3600, 0) * 4;
  // Below half the lowest rate, so the tone is a tone and not its alias.
  const std::uint32_t toneHz = EnvironmentNumber("TOLLISK_CAPTURE_TONE_HZ", 1, 20000, 440);
  const int blockMs = static_cast<int>(EnvironmentNumber("TOLLISK_CAPTURE_BLOCK_MS", 1, 250, 250));
  auto device = std::make_unique<CSteadyToneWaveIn>(fastBlocks, toneHz, blockMs);
  const QList<QByteArray> bursts = qgetenv("TOLLISK_CAPTURE_BURSTS").split(',');
  if (bursts.size() == 2) {
    bool onOk = false, everyOk = false;
    const unsigned on = bursts[0].trimmed().toUInt(&onOk), every = bursts[1].trimmed().toUInt(&everyOk);
    if (onOk && everyOk && on > 0 && on < every && every <= 3600) device->SetBursts(on * 4, every * 4);
  }
  return device;
}
