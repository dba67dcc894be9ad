// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/CAlsaWaveIn.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/capture/RetryWaits.h"
#include "platform/system/Diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// One period per capture block, as often as the window needs sound; the
// buffer holds four, so a late wake-up of the capture thread loses nothing.
constexpr unsigned kPeriodUs = 250000;
constexpr unsigned kBufferUs = 1000000;
// While the device refuses to come back, the waits between tries grow
// (RetryWaits.h); the time without input is reported every tick.
constexpr std::uint32_t kLossTickMs = 250;

// Sets the capture format on the PCM; returns the period in frames, or 0.
snd_pcm_uframes_t Configure(snd_pcm_t* pcm, unsigned rate) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned period = kPeriodUs;
  unsigned buffer = kBufferUs;
  int dir = 0;
  if (snd_pcm_hw_params_any(pcm, hw) < 0 || snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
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
  m_nRate = format.nSamplesPerSec;
  const snd_pcm_uframes_t period = Configure(m_pPcm, m_nRate);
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
  m_queue.SetRate(format.nSamplesPerSec);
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

void CAlsaWaveIn::SetRunning(bool running) {
  m_bRunning = running;
  Wake();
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
  if (m_pPcm != nullptr) snd_pcm_close(m_pPcm);
  m_pPcm = nullptr;
  close(m_wakeFd);
  m_wakeFd = -1;
  m_bOpen = false;
}

namespace {

std::uint64_t NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void Report(const char* what, int error) {
  char text[160];
  std::snprintf(text, sizeof text, "capture: ALSA %s (%s); opening the device again", what, snd_strerror(error));
  Diagnostic(text);
}

// Logs a stretch of input that never reached a buffer, in seconds and frames.
void ReportLoss(const char* what, std::uint64_t frames, std::uint32_t rate) {
  char text[120];
  std::snprintf(text, sizeof text, "capture: %s, %.2f s lost (%llu frames)", what, static_cast<double>(frames) / rate,
                static_cast<unsigned long long>(frames));
  Diagnostic(text);
}

}  // namespace

bool CAlsaWaveIn::Reopen() {
  if (m_pPcm != nullptr) snd_pcm_close(m_pPcm);
  m_pPcm = nullptr;
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, m_device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return false;
  const snd_pcm_uframes_t period = Configure(pcm, m_nRate);
  if (period == 0 || period > 0xFFFFFFu) {
    snd_pcm_close(pcm);
    return false;
  }
  m_pPcm = pcm;
  m_nPeriodFrames = static_cast<std::uint32_t>(period);
  return true;
}

void CAlsaWaveIn::Run() {
  std::vector<pollfd> fds;
  std::vector<char> scratch;
  bool running = false;
  // The device failed: it is closed and opened again, with waits growing from
  // 100 ms to 3 s, while the time without input is reported as it passes.
  bool broken = false;
  std::uint32_t retryMs = kFirstRetryMs;
  std::uint64_t nextTryUs = 0;
  // Everything captured after the last read that emptied the device is lost
  // when it fails or overruns: what it held is thrown away with it.
  std::uint64_t lastReadUs = NowUs();
  // Opened again, but no sound read yet: the loss ends where the first sound
  // read after it begins, which may be well after the device opened.
  bool awaitingSound = false;

  const auto fail = [&](const char* what, int error) {
    Report(what, error);
    broken = true;
    m_queue.BeginLoss(lastReadUs);
    if (m_pPcm != nullptr) snd_pcm_close(m_pPcm);
    m_pPcm = nullptr;
    retryMs = kFirstRetryMs;
    nextTryUs = NowUs() + std::uint64_t{retryMs} * 1000u;
  };
  const auto begin = [&]() -> bool {
    if (snd_pcm_state(m_pPcm) != SND_PCM_STATE_PREPARED) snd_pcm_prepare(m_pPcm);
    const int r = snd_pcm_start(m_pPcm);
    if (r < 0) fail("could not start", r);
    return r >= 0;
  };

  while (!m_bQuit.load()) {
    const bool want = m_bRunning.load();
    if (want != running) {
      running = want;
      if (running) {
        lastReadUs = NowUs();
        if (!broken) begin();
      } else if (!broken) {
        snd_pcm_drop(m_pPcm);
        snd_pcm_prepare(m_pPcm);
      }
    }
    const int count = m_pPcm != nullptr ? snd_pcm_poll_descriptors_count(m_pPcm) : 0;
    fds.resize(1 + static_cast<std::size_t>(count > 0 ? count : 0));
    fds[0] = {m_wakeFd, POLLIN, 0};
    nfds_t n = 1;
    if (running && !broken && count > 0) {
      snd_pcm_poll_descriptors(m_pPcm, &fds[1], static_cast<unsigned>(count));
      n += static_cast<nfds_t>(count);
    }
    int timeoutMs = -1;
    if (running && broken) timeoutMs = static_cast<int>(std::min<std::uint32_t>(retryMs, kLossTickMs));
    if (running && awaitingSound) timeoutMs = static_cast<int>(kLossTickMs);
    const int ready = poll(fds.data(), n, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      std::uint64_t value = 0;
      [[maybe_unused]] const ssize_t r = read(m_wakeFd, &value, sizeof value);
    }
    if (!running || m_bQuit.load()) continue;
    if (ready < 0) {
      if (!broken) fail("poll failed", -errno);
      continue;
    }
    if (broken) {
      const std::uint64_t now = NowUs();
      m_queue.TakeLoss(now);
      if (now < nextTryUs) continue;
      if (Reopen() && begin()) {
        broken = false;
        awaitingSound = true;
        Diagnostic("capture: ALSA device open again");
      } else {
        broken = true;  // begin() may have failed after a good open
        retryMs = NextRetryMs(retryMs);
        nextTryUs = NowUs() + std::uint64_t{retryMs} * 1000u;
      }
      continue;
    }
    if (ready == 0 && awaitingSound) m_queue.TakeLoss(NowUs());
    if (ready == 0 || n == 1) continue;
    unsigned short revents = 0;
    if (snd_pcm_poll_descriptors_revents(m_pPcm, &fds[1], static_cast<unsigned>(count), &revents) < 0 ||
        (revents & (POLLHUP | POLLNVAL))) {
      fail("device failed", -ENODEV);
      continue;
    }
    if (!(revents & (POLLIN | POLLERR))) continue;
    scratch.resize(static_cast<std::size_t>(m_nPeriodFrames) * kCaptureFormat.nBlockAlign);
    std::uint64_t delivered = 0;  // frames
    for (;;) {
      const snd_pcm_sframes_t got = snd_pcm_readi(m_pPcm, scratch.data(), m_nPeriodFrames);
      if (got > 0) {
        if (awaitingSound && delivered == 0) m_queue.TakeLoss(NowUs());
        m_queue.Deliver(scratch.data(), static_cast<std::size_t>(got) * kCaptureFormat.nBlockAlign);
        delivered += static_cast<std::uint64_t>(got);
        continue;
      }
      if (got == -EAGAIN || got == 0) {
        // Sound up to now has been read; a wake-up that brought none says nothing.
        if (delivered == 0) break;
        lastReadUs = NowUs();
        if (awaitingSound) {
          awaitingSound = false;
          // What was just read began this long ago; the loss ended there.
          const std::uint64_t span = delivered * 1000000u / m_nRate;
          const std::uint64_t frames = m_queue.EndLoss(lastReadUs > span ? lastReadUs - span : 0);
          ReportLoss("input back", frames, m_nRate);
        }
        break;
      }
      if (got == -EPIPE || got == -ESTRPIPE) {
        // An overrun (or a suspend): what the device held and the time until
        // it runs again are lost.
        ++m_nOverruns;
        if (snd_pcm_recover(m_pPcm, static_cast<int>(got), 1) < 0) {
          fail("could not recover", static_cast<int>(got));
          break;
        }
        if (!begin()) break;
        const std::uint64_t now = NowUs();
        const std::uint64_t frames = (now - lastReadUs) * m_nRate / 1000000u;
        lastReadUs = now;
        m_queue.LoseFrames(frames);
        ReportLoss("ALSA overrun", frames, m_nRate);
        break;
      }
      fail("read failed", static_cast<int>(got));
      break;
    }
  }
  if (m_pPcm != nullptr) snd_pcm_drop(m_pPcm);
}
