#include "platform/capture/CAlsaWaveIn.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr unsigned kPeriodUs = 50000;
constexpr unsigned kBufferUs = 500000;
// While the device refuses to come back, how often the thread tries again.
constexpr int kRetryMs = 500;

// Sets the capture format on the PCM; returns the period in frames, or 0.
snd_pcm_uframes_t Configure(snd_pcm_t* pcm) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = kCaptureFormat.nSamplesPerSec;
  unsigned period = kPeriodUs;
  unsigned buffer = kBufferUs;
  int dir = 0;
  if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
      snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, kCaptureFormat.nChannels) < 0 ||
      snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) < 0 ||
      snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, &dir) < 0 ||
      snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, &dir) < 0 || snd_pcm_hw_params(pcm, hw) < 0)
    return 0;
  snd_pcm_uframes_t frames = 0;
  if (snd_pcm_hw_params_get_period_size(hw, &frames, &dir) < 0) return 0;
  return frames;
}

}  // namespace

CAlsaWaveIn::CAlsaWaveIn(std::string device) : m_device(std::move(device)) {}

CAlsaWaveIn::~CAlsaWaveIn() {
  if (m_bOpen) TearDown();
}

MMRESULT CAlsaWaveIn::Open(const WAVEFORMATEX& format, QObject* target) {
  if (m_bOpen) return MMSYSERR_ERROR;
  if (!CCaptureQueue::IsCaptureFormat(format)) return WAVERR_BADFORMAT;
  // Non-blocking from the start: a busy device fails the open instead of hanging it.
  if (snd_pcm_open(&m_pPcm, m_device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
    m_pPcm = nullptr;
    return MMSYSERR_NODRIVER;
  }
  const snd_pcm_uframes_t period = Configure(m_pPcm);
  m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (period == 0 || period > 0xFFFFFFu || m_wakeFd < 0) {
    if (m_wakeFd >= 0) close(m_wakeFd);
    m_wakeFd = -1;
    snd_pcm_close(m_pPcm);
    m_pPcm = nullptr;
    return period == 0 ? WAVERR_BADFORMAT : MMSYSERR_ERROR;
  }
  m_nPeriodFrames = static_cast<std::uint32_t>(period);
  m_queue.SetTarget(target);
  m_bQuit = false;
  m_bRunning = false;
  try {
    m_thread = std::thread(&CAlsaWaveIn::Run, this);
  } catch (...) {
    close(m_wakeFd);
    m_wakeFd = -1;
    snd_pcm_close(m_pPcm);
    m_pPcm = nullptr;
    return MMSYSERR_NOMEM;
  }
  m_bOpen = true;
  return MMSYSERR_NOERROR;
}

MMRESULT CAlsaWaveIn::Start() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  m_queue.Start();
  m_bRunning = true;
  Wake();
  return MMSYSERR_NOERROR;
}

MMRESULT CAlsaWaveIn::Stop() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  m_queue.Stop();
  m_bRunning = false;
  Wake();
  return MMSYSERR_NOERROR;
}

MMRESULT CAlsaWaveIn::Reset() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  m_queue.Reset();
  m_bRunning = false;
  Wake();
  return MMSYSERR_NOERROR;
}

MMRESULT CAlsaWaveIn::Close() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (m_queue.QueuedCount() > 0) return WAVERR_STILLPLAYING;
  TearDown();
  return MMSYSERR_NOERROR;
}

void CAlsaWaveIn::Wake() {
  const std::uint64_t one = 1;
  // A full counter already wakes the thread; nothing to do when the write fails.
  [[maybe_unused]] const ssize_t n = write(m_wakeFd, &one, sizeof one);
}

void CAlsaWaveIn::TearDown() {
  m_bQuit = true;
  Wake();
  if (m_thread.joinable()) m_thread.join();
  snd_pcm_close(m_pPcm);
  m_pPcm = nullptr;
  close(m_wakeFd);
  m_wakeFd = -1;
  m_bOpen = false;
}

void CAlsaWaveIn::Run() {
  snd_pcm_t* pcm = m_pPcm;
  const int count = snd_pcm_poll_descriptors_count(pcm);
  std::vector<pollfd> fds(1 + static_cast<std::size_t>(count > 0 ? count : 0));
  std::vector<char> scratch(static_cast<std::size_t>(m_nPeriodFrames) * kCaptureFormat.nBlockAlign);
  bool running = false;
  bool broken = false;  // the device failed and would not recover: try again later

  auto begin = [&] {
    if (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED) snd_pcm_prepare(pcm);
    broken = snd_pcm_start(pcm) < 0;
  };

  while (!m_bQuit.load()) {
    const bool want = m_bRunning.load();
    if (want != running) {
      running = want;
      if (running) {
        begin();
      } else {
        snd_pcm_drop(pcm);
        snd_pcm_prepare(pcm);
        broken = false;
      }
    }
    fds[0] = {m_wakeFd, POLLIN, 0};
    nfds_t n = 1;
    if (running && !broken && count > 0) {
      snd_pcm_poll_descriptors(pcm, &fds[1], static_cast<unsigned>(count));
      n += static_cast<nfds_t>(count);
    }
    const int ready = poll(fds.data(), n, broken ? kRetryMs : -1);
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      std::uint64_t value = 0;
      [[maybe_unused]] const ssize_t r = read(m_wakeFd, &value, sizeof value);
    }
    if (!running || m_bQuit.load()) continue;
    if (broken) {
      begin();
      continue;
    }
    if (ready <= 0 || n == 1) continue;
    unsigned short revents = 0;
    snd_pcm_poll_descriptors_revents(pcm, &fds[1], static_cast<unsigned>(count), &revents);
    if (!(revents & (POLLIN | POLLERR))) continue;
    for (;;) {
      const snd_pcm_sframes_t got = snd_pcm_readi(pcm, scratch.data(), m_nPeriodFrames);
      if (got > 0) {
        m_queue.Deliver(scratch.data(), static_cast<std::size_t>(got) * kCaptureFormat.nBlockAlign);
        continue;
      }
      if (got == -EAGAIN || got == 0) break;
      // An overrun (or a suspend): recover, count it, and start reading again.
      if (got == -EPIPE || got == -ESTRPIPE) ++m_nOverruns;
      if (snd_pcm_recover(pcm, static_cast<int>(got), 1) < 0) {
        broken = true;
        break;
      }
      begin();
      break;
    }
  }
  snd_pcm_drop(pcm);
}
