// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/CPulseWaveIn.h"

#include "res/ApplicationId.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include "platform/capture/RetryWaits.h"
#include "platform/system/Diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// How often the server hands us sound while the blocks are wanted at once:
// once per capture block, which is as often as the window needs them. Shorter
// fragments only wake the process more.
constexpr pa_usec_t kFragmentUs = 250000;
// While nothing needs the blocks sooner: the ring only has to hold them by the
// time a save or take asks, and the press asks the server for what it holds.
constexpr pa_usec_t kIdleFragmentUs = 2000000;
// The longest a message waits behind the sound heard before it. The press has
// the stream ask for a block's fragment again, so a source that hears as the
// time passes hands its sound on within about a block; one that renders ahead
// of time (a monitor, a generator) reports a latency it has already delivered,
// and the wait ends here.
constexpr std::uint32_t kBehindWaitMs = 600;
// While input is away, how often the time without it is reported.
constexpr std::uint32_t kLossTickMs = 250;

// A time event fires once: its callback must free it or restart it. The caller holds the loop's
// lock, since the loop's thread works on the same events.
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
  // Close and a failed Open leave m_pLoop null, so this runs only when the object dies while still
  // open.
  if (m_pLoop != nullptr) TearDown();
}

// ---- user-interface thread ----

MMRESULT CPulseWaveIn::Open(const WAVEFORMATEX& format, QObject* target) {
  if (m_bOpen) return MMSYSERR_ERROR;
  if (!CCaptureQueue::IsCaptureFormat(format)) return WAVERR_BADFORMAT;
  m_nRate = format.nSamplesPerSec;
  m_pLoop = pa_threaded_mainloop_new();
  if (m_pLoop == nullptr) return MMSYSERR_NOMEM;
  if (pa_threaded_mainloop_start(m_pLoop) < 0) {
    pa_threaded_mainloop_free(m_pLoop);
    m_pLoop = nullptr;
    return MMSYSERR_NODRIVER;
  }
  m_queue.SetTarget(target);
  m_queue.SetRate(format.nSamplesPerSec);

  pa_threaded_mainloop_lock(m_pLoop);
  m_bOpening = true;
  m_bTimedOut = false;
  m_bCorked = true;
  m_bLost = false;
  m_bFallback = false;
  m_link = Link::kConnecting;
  m_bAnswered = false;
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
  const bool answered = m_bAnswered;
  pa_threaded_mainloop_unlock(m_pLoop);

  if (!ok) {
    TearDown();
    // A server that answered and then refused the stream will refuse it
    // again; one that never answered may yet start.
    return answered ? MMSYSERR_NODRIVER : WAVERR_NOSERVER;
  }
  m_bOpen = true;
  return MMSYSERR_NOERROR;
}

void CPulseWaveIn::SetRunning(bool running) {
  pa_threaded_mainloop_lock(m_pLoop);
  CorkLocked(!running);
  // Stopped: the queue has handed back what was heard; nothing more comes.
  if (!running) PostBehindLocked(true);
  pa_threaded_mainloop_unlock(m_pLoop);
}

void CPulseWaveIn::SetPromptDelivery(int prompt) {
  if (m_pLoop == nullptr) {
    m_bPrompt = prompt != 0;
    return;
  }
  pa_threaded_mainloop_lock(m_pLoop);
  m_bPrompt = prompt != 0;
  ApplyFragmentLocked();
  pa_threaded_mainloop_unlock(m_pLoop);
}

// A ready stream that asks for another fragment than delivery wants is told
// the new one; one still connecting is told once it is ready.
void CPulseWaveIn::ApplyFragmentLocked() {
  if (m_bStreamPrompt == m_bPrompt || m_pStream == nullptr || pa_stream_get_state(m_pStream) != PA_STREAM_READY) return;
  const pa_buffer_attr* now = pa_stream_get_buffer_attr(m_pStream);
  if (now == nullptr) return;
  pa_buffer_attr attr = *now;
  attr.fragsize = FragmentBytesLocked();
  m_bStreamPrompt = m_bPrompt;
  if (pa_operation* op = pa_stream_set_buffer_attr(m_pStream, &attr, nullptr, nullptr)) pa_operation_unref(op);
}

int CPulseWaveIn::PostBehindHeard(std::uint32_t message, std::uintptr_t wParam) {
  if (m_pLoop == nullptr) return 0;
  pa_threaded_mainloop_lock(m_pLoop);
  int taken = 0;
  if (m_pStream != nullptr && m_link == Link::kReady && !m_bCorked) {
    // How far the source has heard, as the server counts it; its reply comes
    // after the fragment change asked for before this, when there was one.
    if (pa_operation* op = pa_stream_update_timing_info(m_pStream, OnTimingUpdate, this)) {
      pa_operation_unref(op);
      m_behind.push_back({message, wParam, -1, pa_rtclock_now()});
      if (m_pBehindTimer == nullptr)
        m_pBehindTimer = NewTimer(pa_threaded_mainloop_get_api(m_pLoop), kBehindWaitMs, OnBehindTimeout, this);
      taken = 1;
    }
  }
  pa_threaded_mainloop_unlock(m_pLoop);
  return taken;
}

namespace {

struct SourceList {
  pa_threaded_mainloop* loop;
  std::vector<CaptureSource> sources;
  bool done = false;
};

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* list = static_cast<SourceList*>(data);
  // The last call has a nonzero eol, positive at the end of the list and negative on an error;
  // both end the wait.
  if (eol != 0 || info == nullptr) {
    list->done = true;
    pa_threaded_mainloop_signal(list->loop, 0);
    return;
  }
  // The names are copied because the library's info is valid only during this call.
  list->sources.push_back(
      {info->name != nullptr ? info->name : "", info->description != nullptr ? info->description : ""});
}

}  // namespace

std::vector<CaptureSource> CPulseWaveIn::ListSources() {
  if (!m_bOpen) return {};
  SourceList list{m_pLoop, {}, false};
  pa_threaded_mainloop_lock(m_pLoop);
  if (m_pContext != nullptr && pa_context_get_state(m_pContext) == PA_CONTEXT_READY) {
    if (pa_operation* op = pa_context_get_source_info_list(m_pContext, OnSourceInfo, &list)) {
      // A lost server cancels the operation; LostLocked signals the wait.
      while (!list.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(m_pLoop);
      // The list lives on this stack frame, so a late answer must not reach OnSourceInfo after the
      // return.
      pa_operation_cancel(op);
      pa_operation_unref(op);
    }
  }
  pa_threaded_mainloop_unlock(m_pLoop);
  // A wait cut short may leave part of the list; the caller then gets an empty one.
  if (!list.done) list.sources.clear();
  return list.sources;
}

int CPulseWaveIn::SetSource(const std::string& name) {
  if (!m_bOpen) {
    m_options.source = name;
    return 1;
  }
  pa_threaded_mainloop_lock(m_pLoop);
  // Both members are overwritten next, so the old state is read first.
  const bool wasFallback = m_bFallback && !m_options.source.empty();
  m_options.source = name;
  m_bFallback = false;
  // The window hears of the new choice from its own Options; a notice of the
  // old choice's absence must not outlive it.
  if (wasFallback) m_queue.PostSourceState(false);
  // Without a ready link the name is only stored, for the next CreateStreamLocked.
  if (m_pStream != nullptr && m_link == Link::kReady) {
    // A new stream on the same connection: what the switch takes is counted.
    BeginLossLocked();
    DropStreamLocked();
    m_link = Link::kConnecting;
    if (!CreateStreamLocked()) LostLocked();
  }
  pa_threaded_mainloop_unlock(m_pLoop);
  return 1;
}

void CPulseWaveIn::TearDown() {
  pa_threaded_mainloop_lock(m_pLoop);
  PostBehindLocked(true);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_pLoop);
  if (m_pTimer != nullptr) {
    api->time_free(m_pTimer);
    m_pTimer = nullptr;
  }
  if (m_pLossTimer != nullptr) {
    api->time_free(m_pLossTimer);
    m_pLossTimer = nullptr;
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
  // This only starts the attempt; the outcome arrives in OnContextState. Without autospawn, an
  // absent server is a failed try and is not launched.
  return pa_context_connect(m_pContext, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

namespace {

// What the stream carries: 16-bit stereo at the rate capture runs at.
pa_sample_spec SampleFormat(std::uint32_t rate) {
  return pa_sample_spec{PA_SAMPLE_S16LE, rate, static_cast<std::uint8_t>(kCaptureFormat.nChannels)};
}

}  // namespace

bool CPulseWaveIn::CreateStreamLocked() {
  const pa_sample_spec sampleFormat = SampleFormat(m_nRate);
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  m_pStream = pa_stream_new_with_proplist(m_pContext, "Capture", &sampleFormat, &map, props);
  pa_proplist_free(props);
  if (m_pStream == nullptr) return false;
  pa_stream_set_state_callback(m_pStream, OnStreamState, this);
  pa_stream_set_read_callback(m_pStream, OnRead, this);
  pa_stream_set_moved_callback(m_pStream, OnMoved, this);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = FragmentBytesLocked();
  m_bStreamPrompt = m_bPrompt;
  m_nReadBytes = 0;
  int flags = PA_STREAM_ADJUST_LATENCY;
  if (m_bCorked) flags |= PA_STREAM_START_CORKED;
  const char* source = m_options.source.empty() || m_bFallback ? nullptr : m_options.source.c_str();
  return pa_stream_connect_record(m_pStream, source, &attr, static_cast<pa_stream_flags_t>(flags)) >= 0;
}

std::uint32_t CPulseWaveIn::FragmentBytesLocked() const {
  const pa_usec_t us = m_bPrompt ? kFragmentUs : kIdleFragmentUs;
  char text[64];
  std::snprintf(text, sizeof text, "capture: fragments of %llu ms", static_cast<unsigned long long>(us / 1000));
  Diagnostic(text);
  const pa_sample_spec sampleFormat = SampleFormat(m_nRate);
  return static_cast<std::uint32_t>(pa_usec_to_bytes(us, &sampleFormat));
}

void CPulseWaveIn::PostBehindLocked(bool all) {
  while (!m_behind.empty()) {
    const BehindHeard& b = m_behind.front();
    if (!all && (b.until < 0 || m_nReadBytes < b.until)) break;
    char text[100];
    std::snprintf(text, sizeof text, "capture: the sound heard before the request came in %.0f ms",
                  static_cast<double>(pa_rtclock_now() - b.askedUs) / 1000.0);
    Diagnostic(text);
    m_queue.PostInOrder(b.message, b.wParam);
    m_behind.erase(m_behind.begin());
  }
  if (m_behind.empty() && m_pBehindTimer != nullptr) {
    pa_threaded_mainloop_get_api(m_pLoop)->time_free(m_pBehindTimer);
    m_pBehindTimer = nullptr;
  }
}

void CPulseWaveIn::DropStreamLocked() {
  if (m_pStream == nullptr) return;
  // What was heard on this stream has come, or never will.
  PostBehindLocked(true);
  pa_stream_set_state_callback(m_pStream, nullptr, nullptr);
  pa_stream_set_read_callback(m_pStream, nullptr, nullptr);
  pa_stream_set_moved_callback(m_pStream, nullptr, nullptr);
  if (pa_stream_get_state(m_pStream) == PA_STREAM_READY) pa_stream_disconnect(m_pStream);
  pa_stream_unref(m_pStream);
  m_pStream = nullptr;
}

void CPulseWaveIn::DropConnectionLocked() {
  DropStreamLocked();
  if (m_pContext != nullptr) {
    pa_context_set_state_callback(m_pContext, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_pContext, nullptr, nullptr);
    pa_context_disconnect(m_pContext);
    pa_context_unref(m_pContext);
    m_pContext = nullptr;
  }
}

void CPulseWaveIn::CorkLocked(bool cork) {
  // Kept even when no stream is ready, so that one created after a loss starts paused or running
  // as last asked.
  m_bCorked = cork;
  if (m_pStream == nullptr || pa_stream_get_state(m_pStream) != PA_STREAM_READY) return;
  // Dropping the reference does not cancel the request; it only means nobody waits for the result.
  if (pa_operation* op = pa_stream_cork(m_pStream, cork ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
}

// The connection failed or the server went away.
void CPulseWaveIn::LostLocked() {
  m_link = Link::kFailed;
  // Wakes Open, and ListSources waiting on an answer that will not come.
  pa_threaded_mainloop_signal(m_pLoop, 0);
  if (m_bOpening) return;
  if (m_pTimer != nullptr) return;  // a try is already scheduled
  // Only the first report of a loss resets the delay. Failed retries arrive with m_bLost still set
  // and keep the grown one.
  if (!m_bLost) {
    m_bLost = true;
    m_retryDelayMs = kFirstRetryMs;
    Diagnostic("capture: the sound server is gone; trying again");
    BeginLossLocked();
  }
  ScheduleRetryLocked();
}

void CPulseWaveIn::BeginLossLocked() {
  // A loss in progress keeps its first start time; FallBackLocked, for one, may begin it and then
  // fail into LostLocked.
  if (m_queue.InLoss()) return;
  m_queue.BeginLoss(pa_rtclock_now());
  if (m_pLossTimer == nullptr)
    m_pLossTimer = NewTimer(pa_threaded_mainloop_get_api(m_pLoop), kLossTickMs, OnLossTick, this);
}

// A stream is ready again: the time since the loss began is what was lost.
void CPulseWaveIn::EndLossLocked() {
  if (m_pLossTimer != nullptr) {
    pa_threaded_mainloop_get_api(m_pLoop)->time_free(m_pLossTimer);
    m_pLossTimer = nullptr;
  }
  // The first stream of an ordinary Open has no loss to end.
  if (!m_queue.InLoss()) return;
  const std::uint64_t frames = m_queue.EndLoss(pa_rtclock_now());
  char text[120];
  // At 48000 Hz, 72000 frames print as 1.50 s.
  std::snprintf(text, sizeof text, "capture: input back, %.2f s lost (%llu frames)",
                static_cast<double>(frames) / m_nRate, static_cast<unsigned long long>(frames));
  Diagnostic(text);
}

// The stream is ready or was moved: is it on the chosen source?
void CPulseWaveIn::CheckDeviceLocked() {
  if (m_pStream == nullptr || m_options.source.empty()) return;
  const char* device = pa_stream_get_device_name(m_pStream);
  const bool onChosen = device != nullptr && m_options.source == device;
  // Only a change is announced, so repeated checks on the same device post nothing.
  if (!onChosen && !m_bFallback) {
    m_bFallback = true;
    Diagnostic("capture: the chosen source is gone; recording from the default");
    m_queue.PostSourceState(true);
  } else if (onChosen && m_bFallback) {
    m_bFallback = false;
    Diagnostic("capture: back on the chosen source");
    m_queue.PostSourceState(false);
  }
}

// The stream on the chosen source failed while the server is there: the
// source is gone, so record from the default until it comes back.
void CPulseWaveIn::FallBackLocked() {
  // Set before the stream is created, because CreateStreamLocked then passes no source name and
  // the server picks its default.
  m_bFallback = true;
  Diagnostic("capture: the chosen source is gone; recording from the default");
  m_queue.PostSourceState(true);
  BeginLossLocked();
  DropStreamLocked();
  m_link = Link::kConnecting;
  if (!CreateStreamLocked()) LostLocked();
}

void CPulseWaveIn::ScheduleRetryLocked() {
  m_pTimer = NewTimer(pa_threaded_mainloop_get_api(m_pLoop), m_retryDelayMs, OnRetry, this);
  m_retryDelayMs = NextRetryMs(m_retryDelayMs);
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
  // Cleared before reconnecting: if that fails, LostLocked would take the old pointer for a
  // pending retry and schedule none.
  me->m_pTimer = nullptr;
  me->DropConnectionLocked();
  me->m_link = Link::kConnecting;
  if (!me->ConnectLocked()) me->LostLocked();
}

void CPulseWaveIn::OnLossTick(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  me->m_queue.TakeLoss(pa_rtclock_now());
  timeval tv{};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, pa_usec_t{kLossTickMs} * PA_USEC_PER_MSEC);
  // Restarting the same event keeps m_pLossTimer valid until EndLossLocked or TearDown frees it.
  api->time_restart(event, &tv);
}

void CPulseWaveIn::OnMoved(pa_stream*, void* self) { static_cast<CPulseWaveIn*>(self)->CheckDeviceLocked(); }

void CPulseWaveIn::OnSubscription(pa_context* context, int type, std::uint32_t index, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  // The value packs the kind of object and what happened to it into separate bits. Only a new
  // source matters, and only during fallback.
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility != PA_SUBSCRIPTION_EVENT_SOURCE || kind != PA_SUBSCRIPTION_EVENT_NEW || !me->m_bFallback) return;
  if (pa_operation* op = pa_context_get_source_info_by_index(context, index, OnSourceAppeared, self))
    pa_operation_unref(op);
}

// A new source: when it is the chosen one, the stream goes back to it.
void CPulseWaveIn::OnSourceAppeared(pa_context* context, const pa_source_info* info, int eol, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  // This answers lookups by index and by name. Fallback is tested again because it may have ended
  // since the request.
  if (eol != 0 || info == nullptr || info->name == nullptr || !me->m_bFallback) return;
  if (me->m_options.source != info->name || me->m_pStream == nullptr || me->m_link != Link::kReady) return;
  // The stream moves without being rebuilt. OnMoved then runs CheckDeviceLocked, which clears the
  // fallback and tells the window.
  if (pa_operation* op = pa_context_move_source_output_by_name(context, pa_stream_get_index(me->m_pStream), info->name,
                                                               nullptr, nullptr))
    pa_operation_unref(op);
}

void CPulseWaveIn::OnContextState(pa_context* context, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      me->m_bAnswered = true;
      pa_context_set_subscribe_callback(
          context,
          [](pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
            OnSubscription(c, static_cast<int>(type), index, data);
          },
          self);
      if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
        pa_operation_unref(op);
      if (!me->CreateStreamLocked()) me->LostLocked();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: me->LostLocked(); break;
    default: break;
  }
}

void CPulseWaveIn::OnStreamState(pa_stream* stream, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      me->m_link = Link::kReady;
      // Back after the server was gone or the stream was rebuilt: the time
      // without sound is lost sound.
      me->EndLossLocked();
      if (me->m_bLost) {
        me->m_bLost = false;
        ++me->m_nReconnects;
      }
      me->CheckDeviceLocked();
      me->ApplyFragmentLocked();
      // On the default after a reconnect: the chosen source may be there again.
      if (me->m_bFallback && me->m_pContext != nullptr) {
        if (pa_operation* op =
                pa_context_get_source_info_by_name(me->m_pContext, me->m_options.source.c_str(), OnSourceAppeared, me))
          pa_operation_unref(op);
      }
      pa_threaded_mainloop_signal(me->m_pLoop, 0);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
      const bool serverThere = me->m_pContext != nullptr && pa_context_get_state(me->m_pContext) == PA_CONTEXT_READY;
      if (serverThere && !me->m_options.source.empty() && !me->m_bFallback)
        me->FallBackLocked();
      else
        me->LostLocked();
      break;
    }
    default: break;
  }
}

void CPulseWaveIn::OnRead(pa_stream* stream, std::size_t, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
    me->m_queue.Deliver(data, bytes);  // null data: a hole, reported as lost
    pa_stream_drop(stream);
    me->m_nReadBytes += static_cast<std::int64_t>(bytes);
  }
  if (!me->m_behind.empty()) me->PostBehindLocked(false);
}

// The server's count of what the source has heard: the sound it has taken
// into the stream (write index), and what the source holds that it has not
// handed on yet. A monitor's sink renders ahead of what it plays; that much
// of the stream lies after the moment asked about.
void CPulseWaveIn::OnTimingUpdate(pa_stream* stream, int success, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  if (stream != me->m_pStream) return;  // a stream since dropped, which posted its own
  auto waiting = std::find_if(me->m_behind.begin(), me->m_behind.end(), [](const BehindHeard& b) { return b.until < 0; });
  if (waiting == me->m_behind.end()) return;
  waiting->until = 0;  // without an answer: post it behind what has come
  const pa_timing_info* info = success != 0 ? pa_stream_get_timing_info(stream) : nullptr;
  if (info != nullptr && info->write_index_corrupt == 0) {
    const pa_usec_t held = info->source_usec > info->sink_usec ? info->source_usec - info->sink_usec : 0;
    const pa_sample_spec* sampleFormat = pa_stream_get_sample_spec(stream);
    waiting->until = info->write_index + static_cast<std::int64_t>(pa_usec_to_bytes(held, sampleFormat));
  }
  me->PostBehindLocked(false);
}

void CPulseWaveIn::OnBehindTimeout(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
  auto* me = static_cast<CPulseWaveIn*>(self);
  api->time_free(event);
  me->m_pBehindTimer = nullptr;
  Diagnostic("capture: the sound heard before a request did not come; it goes ahead");
  me->PostBehindLocked(true);
}
