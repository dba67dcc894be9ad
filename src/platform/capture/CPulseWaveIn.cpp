#include "platform/capture/CPulseWaveIn.h"

#include "res/ApplicationId.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kFirstRetryMs = 100;
constexpr std::uint32_t kLongestRetryMs = 3000;
constexpr pa_usec_t kFragmentUs = 50000;  // how often the server hands us sound

pa_time_event* NewTimer(pa_mainloop_api* api, std::uint32_t ms, pa_time_event_cb_t cb, void* self) {
  // The loop's time events take wall-clock times.
  timeval tv{};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, pa_usec_t{ms} * PA_USEC_PER_MSEC);
  return api->time_new(api, &tv, cb, self);
}

}  // namespace

CPulseWaveIn::CPulseWaveIn() : CPulseWaveIn(Options{}) {}

CPulseWaveIn::CPulseWaveIn(Options options) : m_options(std::move(options)) {}

CPulseWaveIn::~CPulseWaveIn() {
  if (m_pLoop != nullptr) TearDown();
}

// ---- user-interface thread ----

MMRESULT CPulseWaveIn::Open(const WAVEFORMATEX& format, QObject* target) {
  if (m_bOpen) return MMSYSERR_ERROR;
  if (!CCaptureQueue::IsCaptureFormat(format)) return WAVERR_BADFORMAT;
  m_pLoop = pa_threaded_mainloop_new();
  if (m_pLoop == nullptr) return MMSYSERR_NOMEM;
  if (pa_threaded_mainloop_start(m_pLoop) < 0) {
    pa_threaded_mainloop_free(m_pLoop);
    m_pLoop = nullptr;
    return MMSYSERR_NODRIVER;
  }
  m_queue.SetTarget(target);

  pa_threaded_mainloop_lock(m_pLoop);
  m_bOpening = true;
  m_bTimedOut = false;
  m_bCorked = true;
  m_bLost = false;
  m_link = Link::kConnecting;
  m_pTimer = NewTimer(pa_threaded_mainloop_get_api(m_pLoop), static_cast<std::uint32_t>(m_options.connectTimeoutMs),
                      OnOpenTimeout, this);
  bool ok = ConnectLocked();
  while (ok && m_link == Link::kConnecting && !m_bTimedOut) pa_threaded_mainloop_wait(m_pLoop);
  ok = ok && m_link == Link::kReady;
  if (m_pTimer != nullptr) {
    pa_threaded_mainloop_get_api(m_pLoop)->time_free(m_pTimer);
    m_pTimer = nullptr;
  }
  m_bOpening = false;
  pa_threaded_mainloop_unlock(m_pLoop);

  if (!ok) {
    TearDown();
    return MMSYSERR_NODRIVER;
  }
  m_bOpen = true;
  return MMSYSERR_NOERROR;
}

MMRESULT CPulseWaveIn::Start() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  m_queue.Start();
  pa_threaded_mainloop_lock(m_pLoop);
  CorkLocked(false);
  pa_threaded_mainloop_unlock(m_pLoop);
  return MMSYSERR_NOERROR;
}

MMRESULT CPulseWaveIn::Stop() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  m_queue.Stop();
  pa_threaded_mainloop_lock(m_pLoop);
  CorkLocked(true);
  pa_threaded_mainloop_unlock(m_pLoop);
  return MMSYSERR_NOERROR;
}

MMRESULT CPulseWaveIn::Reset() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  m_queue.Reset();
  pa_threaded_mainloop_lock(m_pLoop);
  CorkLocked(true);
  pa_threaded_mainloop_unlock(m_pLoop);
  return MMSYSERR_NOERROR;
}

MMRESULT CPulseWaveIn::Close() {
  if (!m_bOpen) return MMSYSERR_INVALHANDLE;
  if (m_queue.QueuedCount() > 0) return WAVERR_STILLPLAYING;
  TearDown();
  m_bOpen = false;
  return MMSYSERR_NOERROR;
}

void CPulseWaveIn::TearDown() {
  pa_threaded_mainloop_lock(m_pLoop);
  if (m_pTimer != nullptr) {
    pa_threaded_mainloop_get_api(m_pLoop)->time_free(m_pTimer);
    m_pTimer = nullptr;
  }
  DropConnectionLocked();
  pa_threaded_mainloop_unlock(m_pLoop);
  pa_threaded_mainloop_stop(m_pLoop);
  pa_threaded_mainloop_free(m_pLoop);
  m_pLoop = nullptr;
}

// ---- with the loop's lock held ----

bool CPulseWaveIn::ConnectLocked() {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tollisk");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kApplicationId);
  m_pContext = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_pLoop), "Tollisk", props);
  pa_proplist_free(props);
  if (m_pContext == nullptr) return false;
  pa_context_set_state_callback(m_pContext, OnContextState, this);
  const char* server = m_options.server.empty() ? nullptr : m_options.server.c_str();
  return pa_context_connect(m_pContext, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

bool CPulseWaveIn::CreateStreamLocked() {
  const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, kCaptureFormat.nSamplesPerSec,
                            static_cast<std::uint8_t>(kCaptureFormat.nChannels)};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  m_pStream = pa_stream_new_with_proplist(m_pContext, "Capture", &sampleSpec, &map, props);
  pa_proplist_free(props);
  if (m_pStream == nullptr) return false;
  pa_stream_set_state_callback(m_pStream, OnStreamState, this);
  pa_stream_set_read_callback(m_pStream, OnRead, this);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUs, &sampleSpec));
  int flags = PA_STREAM_ADJUST_LATENCY;
  if (m_bCorked) flags |= PA_STREAM_START_CORKED;
  const char* source = m_options.source.empty() ? nullptr : m_options.source.c_str();
  return pa_stream_connect_record(m_pStream, source, &attr, static_cast<pa_stream_flags_t>(flags)) >= 0;
}

void CPulseWaveIn::DropConnectionLocked() {
  if (m_pStream != nullptr) {
    pa_stream_set_state_callback(m_pStream, nullptr, nullptr);
    pa_stream_set_read_callback(m_pStream, nullptr, nullptr);
    if (pa_stream_get_state(m_pStream) == PA_STREAM_READY) pa_stream_disconnect(m_pStream);
    pa_stream_unref(m_pStream);
    m_pStream = nullptr;
  }
  if (m_pContext != nullptr) {
    pa_context_set_state_callback(m_pContext, nullptr, nullptr);
    pa_context_disconnect(m_pContext);
    pa_context_unref(m_pContext);
    m_pContext = nullptr;
  }
}

void CPulseWaveIn::CorkLocked(bool cork) {
  m_bCorked = cork;
  if (m_pStream == nullptr || pa_stream_get_state(m_pStream) != PA_STREAM_READY) return;
  if (pa_operation* op = pa_stream_cork(m_pStream, cork ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
}

// The connection failed or the server went away.
void CPulseWaveIn::LostLocked() {
  m_link = Link::kFailed;
  if (m_bOpening) {
    pa_threaded_mainloop_signal(m_pLoop, 0);
    return;
  }
  if (m_pTimer != nullptr) return;  // a try is already scheduled
  if (!m_bLost) {
    m_bLost = true;
    m_lostAtUs = pa_rtclock_now();
    m_retryDelayMs = kFirstRetryMs;
  }
  ScheduleRetryLocked();
}

void CPulseWaveIn::ScheduleRetryLocked() {
  m_pTimer = NewTimer(pa_threaded_mainloop_get_api(m_pLoop), m_retryDelayMs, OnRetry, this);
  m_retryDelayMs = std::min(m_retryDelayMs * 2, kLongestRetryMs);
}

// ---- callbacks: the loop's thread, lock held ----

void CPulseWaveIn::OnOpenTimeout(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  api->time_free(event);
  me->m_pTimer = nullptr;
  me->m_bTimedOut = true;
  pa_threaded_mainloop_signal(me->m_pLoop, 0);
}

void CPulseWaveIn::OnRetry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  api->time_free(event);
  me->m_pTimer = nullptr;
  me->DropConnectionLocked();
  me->m_link = Link::kConnecting;
  if (!me->ConnectLocked()) me->LostLocked();
}

void CPulseWaveIn::OnContextState(pa_context* context, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      if (!me->CreateStreamLocked()) me->LostLocked();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      me->LostLocked();
      break;
    default:
      break;
  }
}

void CPulseWaveIn::OnStreamState(pa_stream* stream, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      me->m_link = Link::kReady;
      if (me->m_bLost) {
        // Back after the server was gone: the time without sound is lost sound.
        const pa_usec_t gone = pa_rtclock_now() - me->m_lostAtUs;
        me->m_queue.CountLost(gone * kCaptureFormat.nSamplesPerSec / PA_USEC_PER_SEC * kCaptureFormat.nBlockAlign);
        me->m_bLost = false;
        ++me->m_nReconnects;
      }
      pa_threaded_mainloop_signal(me->m_pLoop, 0);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      me->LostLocked();
      break;
    default:
      break;
  }
}

void CPulseWaveIn::OnRead(pa_stream* stream, std::size_t, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    me->m_queue.Deliver(data, bytes);  // null data: a gap, kept as silence and counted
    pa_stream_drop(stream);
  }
}
